/*
 * A scriptable D-Bus object that answers notification calls as its public fields dictate and
 * records what it was asked to show. A test sets the fields, exports the slots on a bus
 * connection, waits for the signal and then reads the recorded list.
 */
#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace quillo::test {

// Stands in for the desktop's notification daemon on a test bus.
class FakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    enum class Mode { Answer, Refuse, Silent };

    Mode mode = Mode::Answer;
    QStringList capabilities{QStringLiteral("body")};
    struct Shown
    {
        QString appName, summary, body;
        QVariantMap hints;
    };
    QList<Shown> shown;

public slots:
    QStringList GetCapabilities()
    {
        // In both of these modes QtDBus sends no automatic reply, so the value returned below is
        // dropped.
        if (mode == Mode::Refuse)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not for you"));
        else if (mode == Mode::Silent)
            setDelayedReply(true); // and never answer
        return capabilities;
    }

    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int)
    {
        shown.append({appName, summary, body, hints});
        emit notified();
        // The id is the new list length, so the first is 1; the protocol never uses 0.
        return uint(shown.size());
    }

signals:
    void notified();
};

} // namespace quillo::test
