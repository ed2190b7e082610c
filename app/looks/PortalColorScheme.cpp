/*
 * Tracks whether the desktop asks for a light look, over D-Bus. The constructor subscribes to
 * changes and then reads the present value once, blocking; later signals go through
 * onSettingChanged to setLight. Both ways decode the value with isLightValue, and a failed first
 * read leaves m_light at false.
 */
#include "app/looks/PortalColorScheme.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>

namespace quillo::app {

namespace {
const QString SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString INTERFACE = QStringLiteral("org.freedesktop.portal.Settings");
const QString NAMESPACE = QStringLiteral("org.freedesktop.appearance");
const QString KEY = QStringLiteral("color-scheme");
} // namespace

PortalColorScheme::PortalColorScheme(QObject *parent, int readTimeoutMs)
    : ColorSchemeSource(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot's argument type must be known by name before the bus can match it.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing before the read keeps a change made between the two from being missed; if it
    // fails, the read is still tried.
    if (!bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("SettingChanged"), this,
            SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        qCWarning(lcApp) << "cannot follow the desktop colour scheme:" << bus.lastError().message();
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Read"));
    call << NAMESPACE << KEY;
    const QDBusMessage reply = bus.call(call, QDBus::Block, readTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcApp) << "no desktop colour scheme:" << reply.errorName();
        return;
    }
    // Set directly, without changed, as nothing can be connected to this object yet.
    m_light = isLightValue(reply.arguments().constFirst());
}

bool PortalColorScheme::isLightValue(const QVariant &value)
{
    QVariant v = value;
    // Read answers v(v(u)); the signal carries v(u).
    for (int depth = 0;
         depth < 3 && v.canConvert<QDBusVariant>() && v.typeId() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    // A doubly wrapped 2 is unwrapped twice and gives true; 0, 1 or text that is no number gives
    // false.
    return ok && scheme == 2;
}

void PortalColorScheme::onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    if (ns == NAMESPACE && key == KEY)
        setLight(isLightValue(value.variant()));
}

void PortalColorScheme::setLight(bool light)
{
    // Moving from 0 to 1 stays not light, so no signal goes out.
    if (light == m_light)
        return;
    m_light = light;
    emit changed();
}

} // namespace quillo::app
