/*
 * Starts a dbus-daemon from a config file in a temporary folder, reads the address it prints and
 * opens named client connections to it. An early return from the constructor leaves the address
 * empty, which is what isRunning() tests.
 */
#include "PrivateBus.h"

#include <QFile>

namespace quillo::test {

PrivateBus::PrivateBus()
{
    // A bare session bus: no service activation, so no real notification daemon can start.
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)").arg(m_dir.path()).toUtf8());
    // Closing flushes the text, so the daemon reads a complete file.
    file.close();

    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return;
    // Output may arrive in pieces, so wait for a whole line; five seconds without output ends the
    // loop.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections in a global registry until they are closed by name.
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000))
        m_daemon.kill();
}

QDBusConnection PrivateBus::connect(const QString &name) const
{
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace quillo::test
