#pragma once

#include "client/rooms/SidebarPrefs.h"
#include "matrix/Async.h"
#include "matrix/Result.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

namespace quillo::state {

// The store's copy of the sidebar preferences and its saving: every local change bumps the
// local generation and (re)starts a 400 ms timer; saves run one at a time, in order; a record
// that arrives by sync replaces the copy only once every local change has been saved, so an
// echo of an older state never undoes a change still on its way.
class SidebarPrefsSync : public QObject {
    Q_OBJECT
public:
    using Save = std::function<void(const client::SidebarPrefs &, matrix::Callback<matrix::VoidResult>)>;
    static constexpr int kSaveDelayMs = 400;

    explicit SidebarPrefsSync(Save save, QObject *parent = nullptr);

    const client::SidebarPrefs &prefs() const { return m_prefs; }
    quint64 localGeneration() const { return m_local; }
    quint64 savedGeneration() const { return m_saved; }
    // The 400 ms wait before a save is running.
    bool saveScheduled() const { return m_timer.isActive(); }

    // Applies a local change (answers whether it changed anything) and schedules the save.
    bool change(const std::function<bool(client::SidebarPrefs &)> &edit);
    // From the server: the account's record at start or a sync event.
    void receive(const client::SidebarPrefs &prefs);
    // Back to the defaults, nothing pending (reset).
    void clear();

signals:
    void changed();

private:
    void flush();
    void runNext();

    Save m_save;
    client::SidebarPrefs m_prefs;
    quint64 m_local = 0;
    quint64 m_saved = 0;
    QTimer m_timer;
    std::deque<std::pair<client::SidebarPrefs, quint64>> m_queue;
    bool m_saving = false;
    quint64 m_epoch = 0; // a clear() makes answers of earlier saves stale
};

} // namespace quillo::state
