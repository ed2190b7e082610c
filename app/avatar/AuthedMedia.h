#pragma once

#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace quillo::matrix {
class Client;
}

namespace quillo::app {

// Keeps a local address for a changing media address: each new `source` is loaded with the
// account's token (decrypted when `encrypted` holds an attachment's `file` object) and `url`
// follows with the local address, or "" while loading and on failure. Addresses that are
// already local (data:, image:, qrc:) are used as they are.
class AuthedMedia : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QVariant encrypted READ encrypted WRITE setEncrypted NOTIFY encryptedChanged)
    Q_PROPERTY(QString url READ url NOTIFY urlChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    using ClientSource = std::function<matrix::Client *()>;

    explicit AuthedMedia(QObject *parent = nullptr);

    // Where loads find the running client (the chat client's); without one nothing loads.
    static void setClientSource(ClientSource source);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    QVariant encrypted() const { return m_encrypted; }
    void setEncrypted(const QVariant &encrypted);
    QString url() const { return m_url; }
    bool loading() const { return m_loading; }

signals:
    void sourceChanged();
    void encryptedChanged();
    void urlChanged();
    void loadingChanged();

private:
    void reload();
    void setUrl(const QString &url);
    void setLoading(bool loading);

    QString m_source;
    QVariant m_encrypted;
    QString m_url;
    bool m_loading = false;
    quint64 m_ticket = 0;
};

} // namespace quillo::app
