/*
 * Talks to the desktop's notification service over D-Bus without blocking the caller. query asks
 * for the server's capabilities, answers with a permission word and remembers whether bodies are
 * read as markup; show uses that to decide on escaping. Each call is followed by a watcher that
 * deletes itself once the reply or error is in.
 */
#include "shell/host/FreedesktopNotifier.h"

#include "core/Logging.h"
#include "shell/Identity.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

namespace quillo::shell {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, int timeoutMs, QObject *parent)
    : NotificationBackend(parent)
    , m_bus(std::move(bus))
    , m_timeoutMs(timeoutMs)
{
}

void FreedesktopNotifier::query()
{
    if (!m_bus.isConnected()) {
        // Queued so that the answer arrives after query() has returned, just as a reply from the
        // bus would.
        QMetaObject::invokeMethod(this, [this] { emit answered(QStringLiteral("unsupported")); }, Qt::QueuedConnection);
        return;
    }
    const auto call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    // With `this` as parent and context, a reply still pending when the notifier is destroyed
    // calls nothing.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            qCInfo(lcShell) << "no notification service answers:" << reply.error().name();
            emit answered(QStringLiteral("default"));
            return;
        }
        // Until this reply is in, show() escapes the body.
        m_markup = reply.value().contains(QLatin1String("body-markup"));
        emit answered(QStringLiteral("granted"));
    });
}

QString FreedesktopNotifier::bodyFor(const QString &body, bool serverReadsMarkup)
{
    return serverReadsMarkup ? body.toHtmlEscaped() : body;
}

void FreedesktopNotifier::show(const QString &title, const QString &body)
{
    if (!m_bus.isConnected())
        return;
    auto call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QString identifier = QString::fromLatin1(Identity::identifier);
    const QVariantMap hints{{QStringLiteral("desktop-entry"), identifier}};
    // The service's signature fixes the order and the integer types. The 0 asks for a new
    // notification instead of replacing one, and -1 leaves the display time to the server;
    // m_timeoutMs limits only the wait for the reply.
    call << QString::fromLatin1(Identity::productName) << uint(0) << identifier << title
         << bodyFor(body, m_markup) << QStringList() << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher] {
        watcher->deleteLater();
        if (watcher->isError())
            qCInfo(lcShell) << "a notification was not shown:" << watcher->error().name();
    });
}

} // namespace quillo::shell
