// Secure backup from the command line, on the chat client's own operations. Secrets travel on
// standard input and output only: never as arguments, never in a log.
#include "CliCommands.h"
#include "client/ChatClient.h"
#include "matrix/Client.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/KeyBackup.h"

#include <QVariantMap>

namespace quillo::tools {

using namespace Qt::StringLiterals;

namespace {

QString readSecretLine()
{
    return QTextStream(stdin).readLine();
}

// Best effort: the text's own buffer is overwritten before it is let go.
void wipeText(QString &s)
{
    s.fill(u'\0');
    s.clear();
}

// One line per field: name, then true or false.
void security(CliContext &cx, const QStringList &)
{
    cx.chat.getSecurityStatus(
        matrix::Callback<client::SecurityStatus>(cx.owner, [&cx](client::SecurityStatus s) {
            const QVariantMap fields = s.toVariant();
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                cx.out << it.key() << '\t' << (it.value().toBool() ? "true" : "false") << Qt::endl;
            cx.finish(0);
        }));
}

// The account's password (for the cross-signing keys' upload) comes on standard input; the new
// recovery code is printed once, on standard output.
void backupSetup(CliContext &cx, const QStringList &)
{
    QString password = readSecretLine();
    cx.chat.setupSecureBackup(
        password, matrix::Callback<matrix::Result<QString>>(cx.owner, [&cx](matrix::Result<QString> r) {
            if (!r.ok())
                return cx.fail(u"backup-setup failed: "_s + r.error->message());
            cx.out << r.value << Qt::endl;
            wipeText(r.value);
            cx.finish(0);
        }));
    wipeText(password);
}

// Reads the recovery code or passphrase from standard input, then pulls the backed-up keys.
void backupRestore(CliContext &cx, const QStringList &)
{
    QString input = readSecretLine();
    cx.chat.restoreWithRecoveryKey(
        input, matrix::Callback<matrix::VoidResult>(cx.owner, [&cx](matrix::VoidResult r) {
            if (!r.ok())
                return cx.fail(r.error->message());
            cx.chat.recoverHistoryAndRefresh(
                matrix::Callback<matrix::VoidResult>(cx.owner, [&cx](matrix::VoidResult done) {
                    if (!done.ok())
                        return cx.fail(u"backup-restore failed: "_s + done.error->message());
                    cx.out << "RESTORED" << Qt::endl;
                    cx.finish(0);
                }));
        }));
    wipeText(input);
}

// BACKUP version|- trusted|untrusted|none  keys-held-here|-
void backupStatus(CliContext &cx, const QStringList &)
{
    auto *engine = cx.chat.cryptoEngine();
    if (!engine)
        return cx.fail(u"encryption is off on this device"_s);
    QPointer<matrix::crypto::CryptoEngine> guard(engine);
    engine->keyBackup()->checkAndEnable(
        matrix::Callback<matrix::Result<bool>>(cx.owner, [&cx, guard](matrix::Result<bool> r) {
            if (!r.ok())
                return cx.fail(u"backup-status failed: "_s + r.error->message());
            if (!guard)
                return cx.fail(u"Not connected"_s);
            const QString version = guard->keyBackup()->activeVersion();
            cx.out << "BACKUP\t" << (version.isEmpty() ? u"-"_s : version) << '\t'
                   << (r.value ? "active" : "inactive") << '\t'
                   << (guard->keyBackup()->privateKey() ? "key-held" : "-") << Qt::endl;
            cx.finish(0);
        }));
}

const CliCommandRegistration regSecurity { { u"security"_s, 0, true,
    u"security                   prints this account's security status, one field a line"_s, security } };
const CliCommandRegistration regBackupSetup { { u"backup-setup"_s, 0, true,
    u"backup-setup               sets up secure backup (password on standard input); prints the recovery\n"
    "                             code once"_s,
    backupSetup } };
const CliCommandRegistration regBackupRestore { { u"backup-restore"_s, 0, true,
    u"backup-restore             restores keys from the backup (recovery code or passphrase on standard input)"_s,
    backupRestore } };
const CliCommandRegistration regBackupStatus { { u"backup-status"_s, 0, true,
    u"backup-status              prints the backup version in use, whether it is active, and\n"
    "                             whether this device holds its key"_s,
    backupStatus } };

} // namespace

} // namespace quillo::tools
