#pragma once

#include "support/FakeHomeserver.h"

#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace quillo::test {

// The reference homeserver of ../shared/realhs (a real server of an older release: v1.2, legacy
// media, refresh at /_matrix/client/v1/refresh), for what only a real server can tell. Its start
// script comes from $QUILLO_REALHS (set by ctest); a checkout without it skips these tests.
// One server per test program: starting one takes long on a busy machine. It runs in a
// temporary folder and is stopped on destruction, or by a watchdog when the program is killed.
class RealHomeserver {
public:
    RealHomeserver() = default;
    ~RealHomeserver();
    RealHomeserver(const RealHomeserver &) = delete;
    RealHomeserver &operator=(const RealHomeserver &) = delete;

    // The start script; empty, with the reason in *why, when this checkout has none.
    static QString startScript(QString *why);

    bool start(int timeoutMs = 600000);
    void stop();
    QString errorString() const { return m_error; }
    QUrl baseUrl() const { return m_baseUrl; }
    QString userId(const QString &localpart) const { return QStringLiteral("@%1:localhost").arg(localpart); }

    // Registers through the open registration (the dummy interactive-auth step), answering the
    // signed-in account; with `refreshable` it asks for a refresh token.
    FakeAccount registerUser(const QString &localpart, bool refreshable = false);
    FakeReply request(const QByteArray &method, const QString &path, const QString &accessToken,
        const QJsonObject &body = {});
    QString createRoom(const FakeAccount &who, const QJsonObject &body = {});
    bool join(const FakeAccount &who, const QString &roomId);
    QString sendMessage(const FakeAccount &who, const QString &roomId, const QString &text);

    static QString password() { return QStringLiteral("correct-horse-42"); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QUrl m_baseUrl;
    QString m_error;
    int m_txn = 0;
};

} // namespace quillo::test
