#include "app/auth/ServerAddress.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace quillo::app {

namespace {

bool isShortname(const QString &text)
{
    // A dot or colon does not match, so "example.org" and "host:8008" count as addresses; empty
    // text fails too, as "+" needs one character.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+$"));
    return pattern.match(text).hasMatch();
}

} // namespace

QString resolveHomeserver(const QString &typed, const QString &workspaceDomain)
{
    QString server = typed.trimmed();
    if (isShortname(server) && server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("https://") + server.toLower() + QLatin1Char('.') + workspaceDomain;
    if (!server.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !server.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        server.prepend(QStringLiteral("https://"));
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

QString displayServer(const QString &server, const QString &workspaceDomain)
{
    const QRegularExpression hosted(QStringLiteral("^(?:https?://)?([A-Za-z0-9-]+)\\.%1/?$")
                                        .arg(QRegularExpression::escape(workspaceDomain)),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = hosted.match(server);
    return match.hasMatch() ? match.captured(1).toLower() : server;
}

QString systemName(const QString &kernelType, const QString &productType)
{
    const QString kernel = kernelType.toLower();
    const QString product = productType.toLower();
    // The kernel is tested by prefix because "darwin" also contains "win".
    if (kernel.startsWith(QLatin1String("win")) || product.contains(QLatin1String("windows")))
        return QStringLiteral("Windows");
    // Android runs on a Linux kernel and iOS on Darwin, so both products must be tested before
    // those kernels.
    if (product.contains(QLatin1String("android")))
        return QStringLiteral("Android");
    if (product == QLatin1String("ios"))
        return QStringLiteral("iOS");
    if (kernel == QLatin1String("darwin") || product == QLatin1String("macos")
        || product == QLatin1String("osx"))
        return QStringLiteral("macOS");
    if (kernel == QLatin1String("linux"))
        return QStringLiteral("Linux");
    return QStringLiteral("Unknown");
}

QString deviceDisplayName()
{
    return QStringLiteral("Quillo Chat ") + systemName(QSysInfo::kernelType(), QSysInfo::productType());
}

} // namespace quillo::app
