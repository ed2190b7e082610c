#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QLocalServer;
class QLocalSocket;

namespace quillo::app {

// Keeps one running instance per user in charge. Every running instance listens on a local
// socket in a per-user folder; messages {type, id} go to all of them: "hello" when starting,
// "present" in answer from the active one, "takeover" from "Use Quillo here", "bye" when the
// active one quits. A later instance waits as the duplicate until it takes over or the active
// one leaves.
class InstanceGuard : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool isDuplicate READ isDuplicate NOTIFY changed)
    Q_PROPERTY(QString instanceId READ instanceId CONSTANT)
public:
    // `dir` empty: the per-user runtime folder.
    explicit InstanceGuard(QString dir = {}, QObject *parent = nullptr);
    ~InstanceGuard() override;

    bool active() const { return m_active; }
    bool isDuplicate() const { return m_duplicate; }
    QString instanceId() const { return m_id; }
    QString directory() const { return m_dir; }

    // Opens this instance's socket and says hello. Without a usable folder the guard stays
    // inactive-free: this instance simply runs.
    Q_INVOKABLE void start();
    // Takes over from the active instance.
    Q_INVOKABLE void useHere();
    // Says goodbye (if active) and closes the socket; also done on quit.
    Q_INVOKABLE void stop();

    // Milliseconds since 1970 in base 36, "-", six random base-36 characters.
    static QString newInstanceId();
    static QString defaultDirectory();

    // How long a waiting instance listens for "present" before taking over.
    static constexpr int PROBE_MS = 350;

signals:
    void changed();

private:
    void onConnection();
    void onMessage(const QByteArray &line);
    void broadcast(const char *type);
    void setState(bool active, bool duplicate);
    void probe();

    QString m_dir;
    QString m_id;
    QLocalServer *m_server = nullptr;
    QTimer m_probeTimer;
    bool m_active = true;
    bool m_duplicate = false;
    bool m_running = false;
};

} // namespace quillo::app
