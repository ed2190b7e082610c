/*
 * Carries the views' wishes to the desktop through the backends handed in, each of which may be
 * absent. Notification permission arrives later than it is asked for: a query goes to the backend,
 * and onAnswered() stores the answer, announces a change and settles a waiting request. The badge
 * count feeds both the badge backend and the window title.
 */
#include "shell/host/HostServices.h"

#include "core/Logging.h"
#include "shell/Identity.h"

namespace quillo::shell {

HostServices::HostServices(HostBackends backends, QObject *parent)
    : core::Host(parent)
    , m_backends(std::move(backends))
{
    if (m_backends.notifications) {
        // Connected before the first query, so that an answer given at once is not missed.
        connect(m_backends.notifications.get(), &NotificationBackend::answered, this, &HostServices::onAnswered);
        ++m_queriesSent;
        m_backends.notifications->query();
    } else {
        m_permission = QStringLiteral("unsupported");
    }
}

HostServices::~HostServices() = default;

bool HostServices::isOpenableAddress(const QString &address)
{
    // The colon belongs to the match: without it, a scheme that merely begins with these letters,
    // such as httpx:, would pass.
    static const QString schemes[] = {QStringLiteral("http:"), QStringLiteral("https:"), QStringLiteral("mailto:")};
    const bool allowed = std::any_of(std::begin(schemes), std::end(schemes), [&](const QString &scheme) {
        return address.startsWith(scheme, Qt::CaseInsensitive);
    });
    return allowed && QUrl(address, QUrl::StrictMode).isValid();
}

QString HostServices::windowTitle() const
{
    const QString name = QString::fromLatin1(Identity::productName);
    // A badge of 3 puts (3) in front of the product name; 0 gives the name alone.
    return m_badge > 0 ? QStringLiteral("(%1) %2").arg(m_badge).arg(name) : name;
}

void HostServices::queryNotificationPermission()
{
    // Without a backend no answer can come, so the unchanged state is announced at once.
    if (m_backends.notifications)
        m_backends.notifications->query();
    else
        emit notificationPermissionChanged();
}

void HostServices::requestNotificationPermission()
{
    // The desktop has no prompt of its own: asking again is the whole request.
    if (!m_backends.notifications) {
        emit requestFinished(false);
        return;
    }
    m_requestQuery = ++m_queriesSent;
    m_backends.notifications->query();
}

void HostServices::onAnswered(const QString &permission)
{
    if (permission != m_permission) {
        m_permission = permission;
        emit notificationPermissionChanged();
    }
    ++m_answersSeen;
    if (m_requestQuery != 0 && m_answersSeen >= m_requestQuery) {
        m_requestQuery = 0;
        emit requestFinished(permission == QLatin1String("granted"));
    }
}

void HostServices::notify(const QString &title, const QString &body)
{
    if (m_backends.notifications)
        m_backends.notifications->show(title, body);
}

bool HostServices::openExternal(const QString &address)
{
    if (!isOpenableAddress(address) || !m_backends.open)
        return false;
    const bool opened = m_backends.open(QUrl(address, QUrl::StrictMode));
    if (!opened)
        qCInfo(lcShell) << "the system did not open an external address";
    return opened;
}

void HostServices::setBadge(int count)
{
    // Negative counts become 0 before the comparison, so -2 after 0 changes nothing and sends no
    // signal.
    count = std::max(0, count);
    if (count == m_badge)
        return;
    m_badge = count;
    if (m_backends.badge)
        m_backends.badge->setCount(count);
    emit windowTitleChanged();
}

} // namespace quillo::shell
