/*
 * An edit travels from change() through the restarted timer to flush(), which queues a snapshot
 * with its generation; runNext() then hands the snapshots to m_save, and each answer starts the
 * next one. receive() compares m_saved with m_local to decide whether a server record may replace
 * the copy. clear() opens a new epoch, so answers to saves begun before it are ignored.
 */
#include "state/SidebarPrefsSync.h"

#include "core/Logging.h"

#include <QPointer>

namespace quillo::state {

SidebarPrefsSync::SidebarPrefsSync(Save save, QObject *parent)
    : QObject(parent)
    , m_save(std::move(save))
    , m_prefs(client::normalizeSidebarPrefs(QJsonValue()))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kSaveDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &SidebarPrefsSync::flush);
}

bool SidebarPrefsSync::change(const std::function<bool(client::SidebarPrefs &)> &edit)
{
    client::SidebarPrefs next = m_prefs;
    if (!edit(next) || next == m_prefs)
        return false;
    m_prefs = next;
    ++m_local;
    m_timer.start();
    emit changed();
    return true;
}

void SidebarPrefsSync::receive(const client::SidebarPrefs &prefs)
{
    // With edits 1 and 2 made and only save 1 answered, 1 < 2 and the record is dropped.
    if (m_saved < m_local || prefs == m_prefs)
        return;
    m_prefs = prefs;
    emit changed();
}

void SidebarPrefsSync::clear()
{
    m_timer.stop();
    m_queue.clear();
    m_saving = false;
    ++m_epoch;
    m_local = m_saved = 0;
    const client::SidebarPrefs defaults = client::normalizeSidebarPrefs(QJsonValue());
    if (!(m_prefs == defaults)) {
        m_prefs = defaults;
        emit changed();
    }
}

void SidebarPrefsSync::flush()
{
    m_queue.emplace_back(m_prefs, m_local);
    if (!m_saving)
        runNext();
}

void SidebarPrefsSync::runNext()
{
    if (m_queue.empty()) {
        m_saving = false;
        return;
    }
    // Set before m_save runs, so an immediate answer cannot have its reset to false overwritten.
    m_saving = true;
    auto [prefs, generation] = m_queue.front();
    m_queue.pop_front();
    const quint64 epoch = m_epoch;
    QPointer<SidebarPrefsSync> self(this);
    m_save(prefs, matrix::Callback<matrix::VoidResult>(this, [self, generation, epoch](matrix::VoidResult r) {
        if (!self || self->m_epoch != epoch)
            return;
        if (!r.ok())
            qCWarning(lcChat) << "sidebar preferences not saved:" << r.error->message();
        // A failed save advances this too, otherwise receive() would keep refusing records.
        self->m_saved = qMax(self->m_saved, generation);
        self->runNext();
    }));
}

} // namespace quillo::state
