/*
 * Downloads a small JSON release file and, when it names a newer version with an https address,
 * offers that version to the interface. start() sends the request, and onReply() passes the body
 * through offersUpdate() and stores what it accepts. finished() is emitted on success, on failure
 * and for an invalid source address alike, while changed() tells of the banner appearing or going
 * away. dismiss() hides the banner but keeps the version and address.
 */
#include "app/update/UpdateCheck.h"

#include "app/update/Version.h"
#include "core/Host.h"
#include "core/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quillo::app {

namespace {
constexpr int TIMEOUT_MS = 15000;
// A release file is a few dozen bytes; anything much larger is not one.
constexpr qint64 MAX_BYTES = 64 * 1024;
} // namespace

UpdateCheck::UpdateCheck(QUrl source, QString currentVersion, core::Host &host, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_current(std::move(currentVersion))
    , m_host(host)
{
}

QString UpdateCheck::text() const
{
    return tr("A new version of Quillo Chat (%1) is available.").arg(m_version);
}

void UpdateCheck::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_source.isValid()) {
        // Emitted before start() returns, so listeners must be connected before the call.
        emit finished();
        return;
    }
    m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_source);
    // Neither reads nor fills the cache, since a stored copy could hide a newer release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setTransferTimeout(TIMEOUT_MS);
    QNetworkReply *reply = m_network->get(request);
    // Aborting makes the reply finish with an error, so an oversized file ends in the failure
    // branch of onReply().
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MAX_BYTES)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReply(reply); });
}

void UpdateCheck::onReply(QNetworkReply *reply)
{
    // Deletion is deferred because this runs inside the reply's own signal.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means the reply carried no HTTP status, so the error code alone decides.
    if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status > 299))) {
        qCDebug(lcApp) << "release information unavailable:" << reply->errorString();
        emit finished();
        return;
    }
    QString version;
    QString url;
    if (offersUpdate(reply->read(MAX_BYTES), m_current, &version, &url)) {
        m_version = version;
        m_url = url;
        m_visible = true;
        emit changed();
    }
    emit finished();
}

bool UpdateCheck::offersUpdate(
    const QByteArray &json, const QString &currentVersion, QString *version, QString *url)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue v = doc.object().value(QStringLiteral("version"));
    const QJsonValue u = doc.object().value(QStringLiteral("url"));
    if (!v.isString() || !u.isString())
        return false;
    if (!isNewerVersion(v.toString(), currentVersion))
        return false;
    // download() hands this address to the host to open, so other schemes are refused. The outputs
    // are written only after every check has passed.
    if (!u.toString().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    *version = v.toString();
    *url = u.toString();
    return true;
}

void UpdateCheck::download()
{
    if (!m_url.isEmpty())
        m_host.openExternal(m_url);
}

void UpdateCheck::dismiss()
{
    if (!m_visible)
        return;
    m_visible = false;
    emit changed();
}

} // namespace quillo::app
