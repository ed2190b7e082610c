#include "app/avatar/AuthedMedia.h"

#include "client/media/MediaLoad.h"

#include <QJsonValue>

namespace quillo::app {

using namespace Qt::StringLiterals;

namespace {
AuthedMedia::ClientSource &clientSource()
{
    static AuthedMedia::ClientSource source;
    return source;
}

bool isLocal(const QString &address)
{
    return address.startsWith("data:"_L1) || address.startsWith("image:"_L1) || address.startsWith("qrc:"_L1);
}
} // namespace

AuthedMedia::AuthedMedia(QObject *parent)
    : QObject(parent)
{
}

void AuthedMedia::setClientSource(ClientSource source)
{
    clientSource() = std::move(source);
}

void AuthedMedia::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    reload();
}

void AuthedMedia::setEncrypted(const QVariant &encrypted)
{
    if (encrypted == m_encrypted)
        return;
    m_encrypted = encrypted;
    emit encryptedChanged();
    reload();
}

void AuthedMedia::reload()
{
    const quint64 ticket = ++m_ticket;
    if (m_source.isEmpty() || isLocal(m_source)) {
        setLoading(false);
        setUrl(m_source);
        return;
    }
    std::optional<QJsonObject> file;
    const QJsonValue encrypted = QJsonValue::fromVariant(m_encrypted);
    if (encrypted.isObject())
        file = encrypted.toObject();
    matrix::Client *client = clientSource() ? clientSource()() : nullptr;
    setUrl({});
    setLoading(true);
    // An older answer never replaces the one for the current address.
    client::loadAuthedMedia(
        client, m_source, file, matrix::Callback<QString>(this, [this, ticket](QString local) {
            if (ticket != m_ticket)
                return;
            setLoading(false);
            setUrl(local);
        }));
}

void AuthedMedia::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    emit urlChanged();
}

void AuthedMedia::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

} // namespace quillo::app
