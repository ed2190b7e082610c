/*
 * Settles which running instance is in charge by sending small JSON lines over local sockets, one
 * socket file per instance, named by its id. The folder listing is the only register of peers, and
 * broadcast reads it anew for each message. start opens the socket and announces itself; incoming
 * lines pass from onConnection to onMessage, which answers, probes or changes the state through
 * setState. An instance counts as active from construction and steps back only when another one
 * answers or takes over.
 */
#include "app/guard/InstanceGuard.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <unistd.h>

namespace quillo::app {

namespace {
constexpr int CONNECT_TIMEOUT_MS = 200;
// A message is a few dozen bytes; a peer that sends more is not one of ours.
constexpr qsizetype MAX_INCOMING = 4096;

QString base36(quint64 n)
{
    return QString::number(n, 36);
}

// Keeps broadcast from contacting or deleting unrelated files in the folder. Upper case is
// refused, which fits the lower-case digits that base36 gives.
bool isInstanceId(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-z]{1,13}-[0-9a-z]{6}$"));
    return pattern.match(name).hasMatch();
}

bool isMessageType(const QString &type)
{
    return type == QLatin1String("hello") || type == QLatin1String("present")
        || type == QLatin1String("takeover") || type == QLatin1String("bye");
}
} // namespace

InstanceGuard::InstanceGuard(QString dir, QObject *parent)
    : QObject(parent)
    , m_dir(dir.isEmpty() ? defaultDirectory() : std::move(dir))
    , m_id(newInstanceId())
{
    m_probeTimer.setSingleShot(true);
    m_probeTimer.setInterval(PROBE_MS);
    // Firing means no present or takeover came within PROBE_MS, as either one stops the timer.
    connect(&m_probeTimer, &QTimer::timeout, this, [this] { setState(true, false); });
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &InstanceGuard::stop);
}

InstanceGuard::~InstanceGuard()
{
    stop();
}

QString InstanceGuard::newInstanceId()
{
    QString suffix;
    // Each draw is 0 to 35 and so gives one character. The time 1700000000000 gives loyw3v28
    // before the dash.
    for (int i = 0; i < 6; ++i)
        suffix += base36(QRandomGenerator::global()->bounded(36));
    return base36(quint64(QDateTime::currentMSecsSinceEpoch())) + u'-' + suffix;
}

QString InstanceGuard::defaultDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/quillo-%1").arg(getuid());
    return base + QStringLiteral("/quillo-tab-guard");
}

// Both failure paths leave m_running false and the state untouched, so the program works on
// without peers.
void InstanceGuard::start()
{
    if (m_running)
        return;
    if (!QDir().mkpath(m_dir)) {
        qCWarning(lcApp) << "instance guard folder unavailable; running without it:" << m_dir;
        return;
    }
    // Only this user may reach the sockets.
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(QDir(m_dir).filePath(m_id))) {
        qCWarning(lcApp) << "instance guard cannot listen; running without it:" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::onConnection);
    m_running = true;
    // The answer arrives as a new connection to this instance's own socket, so listening must come
    // first, and m_running must be set or onMessage drops it.
    broadcast("hello");
}

void InstanceGuard::stop()
{
    if (!m_running)
        return;
    // Waiting instances react to the loss of the active one; a duplicate leaves silently.
    if (m_active)
        broadcast("bye");
    m_running = false;
    m_probeTimer.stop();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

void InstanceGuard::useHere()
{
    m_probeTimer.stop();
    setState(true, false);
    broadcast("takeover");
}

void InstanceGuard::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        auto drain = [this, socket] {
            while (socket->canReadLine())
                onMessage(socket->readLine(MAX_INCOMING));
            // What is left has no line end yet; past 4096 bytes the connection is cut so that the
            // buffer cannot keep growing.
            if (socket->bytesAvailable() > MAX_INCOMING)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
            // The sender hangs up right after writing, so its line may still be unread here.
            drain();
            socket->deleteLater();
        });
        // Bytes that came before readyRead was connected would otherwise wait for a signal that
        // may not come.
        drain();
    }
}

void InstanceGuard::onMessage(const QByteArray &line)
{
    // Malformed JSON gives an empty object, whose empty type is rejected below.
    const QJsonObject msg = QJsonDocument::fromJson(line.trimmed()).object();
    const QString type = msg.value(QStringLiteral("type")).toString();
    const QString from = msg.value(QStringLiteral("id")).toString();
    if (!m_running || !isMessageType(type) || from.isEmpty() || from == m_id)
        return;
    if (type == QLatin1String("hello")) {
        if (m_active)
            broadcast("present");
    } else if (type == QLatin1String("present") || type == QLatin1String("takeover")) {
        m_probeTimer.stop();
        setState(false, true);
    } else if (type == QLatin1String("bye")) {
        if (m_duplicate)
            probe();
    }
}

void InstanceGuard::probe()
{
    broadcast("hello");
    // Started after the blocking sends, so peers get the full wait to answer.
    m_probeTimer.start();
}

void InstanceGuard::broadcast(const char *type)
{
    const QByteArray payload = QJsonDocument(QJsonObject { { QStringLiteral("type"), QLatin1String(type) },
                                                 { QStringLiteral("id"), m_id } })
                                   .toJson(QJsonDocument::Compact)
        + '\n';
    const QDir dir(m_dir);
    // Socket files are listed only with the System filter.
    const QStringList names = dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == m_id || !isInstanceId(name))
            continue;
        QLocalSocket socket;
        socket.connectToServer(dir.filePath(name));
        if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) {
            // Left behind by an instance that died without closing: nobody listens any more.
            const auto error = socket.error();
            // After a timeout the file stays, since a busy instance may still own it.
            if (error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::ServerNotFoundError)
                QFile::remove(dir.filePath(name));
            continue;
        }
        socket.write(payload);
        // The socket is destroyed at the end of this pass, so the bytes must be pushed out now.
        socket.waitForBytesWritten(CONNECT_TIMEOUT_MS);
        socket.disconnectFromServer();
    }
}

void InstanceGuard::setState(bool active, bool duplicate)
{
    if (active == m_active && duplicate == m_duplicate)
        return;
    m_active = active;
    m_duplicate = duplicate;
    emit changed();
}

} // namespace quillo::app
