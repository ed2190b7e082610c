#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillo::core {
class Host;
}

namespace quillo::app {

// Reads the release-information file once per start and offers a newer version in a banner.
// Any failure (network, size, JSON, version, address) shows nothing.
class UpdateCheck : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    UpdateCheck(QUrl source, QString currentVersion, core::Host &host, QObject *parent = nullptr);

    bool visible() const { return m_visible; }
    QString version() const { return m_version; }
    QString url() const { return m_url; }
    QString text() const;

    // Fetches once; later calls do nothing.
    Q_INVOKABLE void start();
    Q_INVOKABLE void download();
    Q_INVOKABLE void dismiss();

    // Whether a release file's content offers an update; fills version and url if so.
    static bool offersUpdate(
        const QByteArray &json, const QString &currentVersion, QString *version, QString *url);

signals:
    void changed();
    void finished();

private:
    void onReply(QNetworkReply *reply);

    QUrl m_source;
    QString m_current;
    core::Host &m_host;
    QNetworkAccessManager *m_network = nullptr;
    bool m_started = false;
    bool m_visible = false;
    QString m_version;
    QString m_url;
};

} // namespace quillo::app
