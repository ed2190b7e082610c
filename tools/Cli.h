#pragma once

#include "client/ChatClient.h"
#include "matrix/api/Endpoints.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>

namespace quillo::core {
class CredentialStore;
}

namespace quillo::tools {

struct CliContext;

struct CliOptions
{
    QString homeserver;
    QString user;
    QString password;
    QString tokenFile;      // read the session from here (only when given)
    QString saveTokenFile;  // write the session here after signing in (only when given)
    QString keyFile;        // the crypto store key lives here instead of the credential store
    QString dataFolder;
    bool autoJoin = false;
    bool encrypted = false; // create: the room is encrypted from the start
    bool confirmSas = false; // verification: the emoji match without asking
    bool acceptVerification = false; // follow: accept verification requests
    int timeoutMs = 60000;  // give up on a one-shot command after this long
    QString command;
    QStringList args;
};

// One run of the driver: signs in or reads the session, starts the chat client, carries out the
// command and quits with 0 on success, 1 on failure (the reason, with its Matrix error code, on
// standard error).
class Cli : public QObject
{
    Q_OBJECT
public:
    explicit Cli(CliOptions options, QObject *parent = nullptr);
    ~Cli() override;
    void run();

private:
    void signIn();
    void start(client::SessionInfo session);
    void startChat(const client::SessionInfo &session, QByteArray storeKey);
    void onReady();
    void rooms();
    void messages(const QString &roomId, int count);
    void follow();
    void acceptVerifications();
    void send(const QString &roomId, const QString &text);
    void simple(const QString &what, const std::function<void(matrix::api::JsonDone)> &call,
                const QString &printKey = {});
    void printMessage(const QString &roomId, const matrix::RoomEvent &e);
    void fail(const QString &message);
    void finish(int code);
    // Holds the end of the run until waiting room keys reached the key backup.
    bool awaitBackupUpload(int code);

    CliOptions m_opt;
    client::ChatClient *m_chat = nullptr;
    core::CredentialStore *m_credentials = nullptr;
    QTextStream m_out;
    bool m_started = false;
    QString m_pendingTxn;
    bool m_awaitKeys = false;   // a new device publishes its keys before the process ends
    std::optional<int> m_exitCode;
    bool m_backupWaited = false;
    bool m_backupDone = false;
    std::unique_ptr<CliContext> m_context;
    std::function<void(const QVariant &)> m_verificationWatcher;
};

} // namespace quillo::tools
