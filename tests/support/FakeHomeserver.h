#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillo::test {

// A signed-in account on the fake homeserver.
struct FakeAccount
{
    QString userId;
    QString deviceId;
    QString accessToken;
    QString refreshToken;
};

// A synchronous answer from the fake homeserver; status 0 means no answer at all.
struct FakeReply
{
    int status = 0;
    QJsonObject body;
    QString errcode() const { return body.value(QStringLiteral("errcode")).toString(); }
};

// One request over a plain socket ("Connection: close"), blocking without spinning the event
// loop; `path` is sent as given. Status 0 when no answer came within `timeoutMs`.
FakeReply blockingHttp(const QUrl &base, const QByteArray &method, const QString &path,
    const QByteArray &body, const QString &accessToken, int timeoutMs = 30000);

// Runs tests/fakehs/server.py (path from $QUILLO_FAKEHS) on a free port for one test and
// kills it on destruction. Every helper blocks on a plain socket without spinning the
// event loop, so it never re-enters the code under test.
//
//     FakeHomeserver hs;
//     QVERIFY2(hs.start(), qPrintable(hs.errorString()));
//     const FakeAccount alice = hs.createUser(QStringLiteral("alice"));
class FakeHomeserver
{
public:
    // Drop: the request is never handled. DropAfter: it is handled and its answer lost (a
    // retry must not store it twice). Hang: handled and answered after `millis`. HangAfter:
    // handled at once, answered after `millis`. Garbage: a 200 whose body is not JSON.
    enum class Fault { RateLimit, ServerError, Drop, Hang, DropAfter, Garbage, HangAfter };

    FakeHomeserver();
    ~FakeHomeserver();
    FakeHomeserver(const FakeHomeserver &) = delete;
    FakeHomeserver &operator=(const FakeHomeserver &) = delete;

    // `arguments` go to the server as well (for example "--demo").
    bool start(int timeoutMs = 15000, const QStringList &arguments = {});
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    QUrl baseUrl() const { return m_baseUrl; }
    QString serverName() const { return QStringLiteral("localhost"); }
    QString userId(const QString &localpart) const;

    // Test control (no access token needed).
    FakeAccount createUser(const QString &localpart, const QString &password = defaultPassword(),
                           bool refreshable = false);
    bool injectFault(const QString &pathRegex, Fault kind, int count = 1, int millis = 1000,
                     const QString &method = {});
    // The next `count` requests matching the path answer 302 to `location` ("{path}" and
    // "{query}" in it stand for the request's own).
    bool injectRedirect(const QString &pathRegex, const QString &location, int count = 1);
    bool clearFaults();
    bool expireTokens(const QString &userId);
    // std::nullopt makes refreshable tokens last forever.
    bool setTokenLifetime(std::optional<qint64> millis);
    bool reset();
    // How many stored events carry this transaction id (-1 on failure).
    int txnCount(const QString &txnId, const QString &roomId = {});
    FakeReply control(const QByteArray &method, const QString &path, const QJsonObject &body = {});

    // Plain client-server calls for setting up a scene; `path` is sent as given, so
    // percent-encode ids in it (QUrl::toPercentEncoding).
    FakeAccount login(const QString &localpart, const QString &password = defaultPassword(),
                      bool refreshable = false);
    FakeReply request(const QByteArray &method, const QString &path, const QString &accessToken,
                      const QJsonObject &body = {});
    QString createRoom(const FakeAccount &who, const QJsonObject &body = {});
    bool join(const FakeAccount &who, const QString &roomIdOrAlias);
    // An encrypted direct conversation of the two, joined by both; "" when that failed.
    QString createEncryptedDirect(const FakeAccount &who, const FakeAccount &partner);
    QString sendMessage(const FakeAccount &who, const QString &roomId, const QString &text);

    static QString defaultPassword() { return QStringLiteral("correct-horse-42"); }

private:
    FakeReply http(const QByteArray &method, const QString &path, const QByteArray &body,
                   const QString &accessToken);

    QProcess m_process;
    QUrl m_baseUrl;
    QString m_error;
    int m_txn = 0;
};

} // namespace quillo::test
