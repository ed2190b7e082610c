#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>

namespace quillo::test {

// A D-Bus daemon of the test's own, so that tests neither need nor touch a desktop session.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A fresh client connection under `name` (each name is a separate peer on the bus).
    QDBusConnection connect(const QString &name) const;

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    mutable QStringList m_connections;
};

} // namespace quillo::test
