/*
 * Carries out one command-line run against a Matrix homeserver. run() gets a session from a token
 * file or a password sign-in, start() finds the key for the crypto store, and startChat() builds
 * the chat client and its hooks. onReady() then picks the command, either at once or when the sync
 * state first becomes PREPARED. Results go to standard output, mostly as tab-separated lines, and
 * errors to standard error. One-shot commands end in finish(), which may put off the exit until
 * device keys are published and room keys are backed up.
 */
#include "Cli.h"

#include "CliCommands.h"
#include "CliCryptoKey.h"
#include "CliSession.h"
#include "SasPrompt.h"
#include "client/messages/StuckUnread.h"
#include "core/CredentialStore.h"
#include "matrix/api/Endpoints.h"
#include "matrix/http/Json.h"
#ifdef QUILLO_HAS_CRYPTO_ENGINE
#include "client/CryptoStart.h"
#include "matrix/crypto/DecryptionFailure.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/engine/CryptoEngine.h"
#include "matrix/crypto/engine/KeyBackup.h"
#endif

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>

namespace quillo::tools {

using namespace Qt::StringLiterals;
using matrix::Callback;

namespace {
QString field(const QString &s)
{
    return cliField(s);
}
} // namespace

Cli::Cli(CliOptions options, QObject *parent) : QObject(parent), m_opt(std::move(options)), m_out(stdout)
{
}

Cli::~Cli() = default;

void Cli::run()
{
    // A timeout of 0 or less means no limit. follow is exempt because it has no end of its own.
    if (m_opt.timeoutMs > 0 && m_opt.command != "follow"_L1)
        QTimer::singleShot(m_opt.timeoutMs, this, [this] { fail(u"timed out"_s); });
    // login skips the token file, so it gets a fresh session even when such a file is given.
    if (!m_opt.tokenFile.isEmpty() && m_opt.command != "login"_L1) {
        QString error;
        const auto session = readTokenFile(m_opt.tokenFile, &error);
        if (!session)
            return fail(error);
        start(*session);
        return;
    }
    signIn();
}

void Cli::signIn()
{
    if (m_opt.homeserver.isEmpty() || m_opt.user.isEmpty())
        return fail(u"--homeserver and --user are needed to sign in (or --token-file)"_s);
    // This client serves the sign-in request alone and is released in its callback; the chat
    // client is made later, in startChat().
    auto *http = new matrix::HttpClient(QUrl(m_opt.homeserver), this);
    QJsonObject body{
        {u"type"_s, u"m.login.password"_s},
        {u"identifier"_s, QJsonObject{{u"type"_s, u"m.id.user"_s}, {u"user"_s, m_opt.user}}},
        {u"password"_s, m_opt.password},
        {u"initial_device_display_name"_s, u"quillo-cli"_s},
    };
    matrix::HttpRequest req = matrix::HttpRequest::json("POST", matrix::api::v3({u"login"_s}), body);
    // There is no access token yet, so the request must go out without one.
    req.authenticated = false;
    http->send(req, Callback<matrix::HttpResponse>(this, [this, http](matrix::HttpResponse r) {
        http->deleteLater();
        if (!r.ok())
            return fail(u"sign-in failed: "_s + r.error->message());
        client::SessionInfo s;
        s.homeserver = m_opt.homeserver;
        s.userId = matrix::json::str(r.json, "user_id"_L1);
        s.deviceId = matrix::json::str(r.json, "device_id"_L1);
        s.accessToken = matrix::json::str(r.json, "access_token"_L1);
        // A missing refresh token stays unset rather than empty, and writeTokenFile() then leaves
        // the field out.
        if (const QString refresh = matrix::json::str(r.json, "refresh_token"_L1); !refresh.isEmpty())
            s.refreshToken = refresh;
        if (s.userId.isEmpty() || s.accessToken.isEmpty())
            return fail(u"sign-in answer without user_id or access_token"_s);
        // Saving comes before the command: if it fails, the run ends with 1 and the command is not
        // tried. For login, a printed line therefore means that the requested file was written.
        if (!m_opt.saveTokenFile.isEmpty()) {
            QString error;
            if (!writeTokenFile(m_opt.saveTokenFile, s, &error))
                return fail(error);
        }
        if (m_opt.command == "login"_L1) {
            m_out << s.userId << '\t' << s.deviceId.value_or(QString()) << Qt::endl;
            return finish(0);
        }
        start(s);
    }));
}

void Cli::start(client::SessionInfo session)
{
#ifdef QUILLO_HAS_CRYPTO_ENGINE
    // Without a device id the command still runs, only with an empty key and so without
    // encryption.
    if (!session.deviceId || session.deviceId->isEmpty()) {
        QTextStream(stderr) << "quillo-cli: encryption is off: the session has no device id" << Qt::endl;
        return startChat(session, {});
    }
    // One crypto store per session, so that several sessions can share a data folder.
    if (!session.cryptoPrefix)
        session.cryptoPrefix = u"quillo-cli-"_s + session.userId + u'|' + *session.deviceId;
    // The two key sources differ on failure. A key file that was asked for but cannot be used ends
    // the run, while a credential store that gives no key only prints a warning and leaves
    // encryption off.
    if (!m_opt.keyFile.isEmpty()) {
        QString error;
        QByteArray key = readOrCreateKeyFile(m_opt.keyFile, &error);
        if (key.isEmpty())
            return fail(error);
        return startChat(session, std::move(key));
    }
    m_credentials = new core::KeychainCredentialStore(QStringLiteral("com.quillo.chat"), this);
    client::storeKeyFromCredentials(*m_credentials, storeKeyEntry(session), this, [this, session](const QByteArray &key, const QString &error) {
        if (key.isEmpty())
            QTextStream(stderr) << "quillo-cli: encryption is off: no credential store for its key (" << error
                                << "); --key-file FILE keeps it in a file instead" << Qt::endl;
        startChat(session, key);
    });
#else
    startChat(session, {});
#endif
}

// An empty storeKey means that env gets no startEncryption, so the session runs without
// encryption. The first-sync work and the hooks have to be in place before the client's own
// startChat() is called, or early events would find no handler.
void Cli::startChat(const client::SessionInfo &session, QByteArray storeKey)
{
    client::ChatClientEnv env;
    env.databaseFolder = m_opt.dataFolder;
#ifdef QUILLO_HAS_CRYPTO_ENGINE
    if (!storeKey.isEmpty()) {
        // No store files yet means that the device is new here and its keys still have to be
        // published, so finish() will hold the exit for them.
        m_awaitKeys = matrix::crypto::CryptoStoreLocation::of(m_opt.dataFolder, session.cryptoPrefix.value_or(QString()))
                          .existingFiles()
                          .isEmpty();
        env.startEncryption = client::makeEncryptionStarter(env, [storeKey](const client::SessionInfo &) { return storeKey; });
        env.wipeCryptoStore = [folder = m_opt.dataFolder](const QString &prefix) {
            return client::wipeCryptoStore(folder, prefix);
        };
    }
    matrix::crypto::wipe(storeKey);
#else
    Q_UNUSED(storeKey);
#endif
    m_chat = new client::ChatClient(std::move(env), this);
    client::FirstSyncWork work;
    work.clearStuckUnread = client::stuckUnreadWork();
    m_chat->setFirstSyncWork(std::move(work));
    client::EventHooks hooks;
    // Only the first PREPARED starts the command, and not even that one when m_started was already
    // set further down for a command that does not wait for the sync.
    hooks.onSync = [this](const QString &state) {
        if (state == "PREPARED"_L1 && !m_started) {
            m_started = true;
            onReady();
        }
    };
    hooks.onSessionExpired = [this] { fail(u"the homeserver ended the session"_s); };
    // Records that arrive before a command has set a watcher are dropped.
    hooks.onVerification = [this](const QVariant &record) {
        if (m_verificationWatcher)
            m_verificationWatcher(record);
    };
    // The next run reads its tokens from this file, so a refreshed pair has to replace the old one
    // there. The other fields come from the captured copy of the session, as only the tokens
    // change.
    hooks.onTokensRefreshed = [this, session](const QString &access, const QString &refresh) {
        if (m_opt.tokenFile.isEmpty())
            return;
        client::SessionInfo s = session;
        s.accessToken = access;
        s.refreshToken = refresh;
        QString error;
        writeTokenFile(m_opt.tokenFile, s, &error);
    };
    m_chat->startChat(session, hooks);
#ifdef QUILLO_HAS_CRYPTO_ENGINE
    // The engine is looked up after startChat(). If there is none, no keysUploaded signal can
    // come, so m_awaitKeys is cleared below; otherwise finish() would wait for nothing.
    auto *engine = m_chat->client() ? qobject_cast<matrix::crypto::CryptoEngine *>(m_chat->client()->encryption()) : nullptr;
    if (engine && m_awaitKeys) {
        connect(engine, &matrix::crypto::CryptoEngine::keysUploaded, this, [this] {
            m_awaitKeys = false;
            // A stored exit code means that the command ended first and was held in finish(); the
            // run now ends with that code. Without one, the command is still running and will end
            // normally.
            if (m_exitCode)
                finish(*m_exitCode);
        });
    } else {
        m_awaitKeys = false;
    }
#endif
    const QString c = m_opt.command;
    // A follower listens before the first answer arrives: after a restart that answer carries
    // what came while it was away.
    if (c == "follow"_L1 && m_chat->client()) {
        // Set before follow() so that a later PREPARED does not call it again; a second call would
        // connect the signals twice and print each message twice.
        m_started = true;
        follow();
        return;
    }
    // Commands that need no synced rooms start at once.
    const CliCommand *extra = findCliCommand(c);
    // Built-in commands have no needsSync flag, so the ones that can start early are named here.
    if (c == "create"_L1 || c == "join"_L1 || c == "invite"_L1 || c == "whoami"_L1 || c == "logout"_L1
        || (extra && !extra->needsSync)) {
        m_started = true;
        onReady();
    }
}

// The branches are tried in order, and each checks its own argument count. A built-in name with
// too few arguments falls through to the registered commands and then to the error: "send ROOM"
// has one argument where two are needed, so it ends as unknown or incomplete.
void Cli::onReady()
{
    matrix::Client *c = m_chat->client();
    if (!c)
        return fail(u"Not connected"_s);
    const QString cmd = m_opt.command;
    const QStringList &a = m_opt.args;
    if (cmd == "rooms"_L1) {
        rooms();
    } else if (cmd == "messages"_L1 && a.size() >= 1) {
        // A count that is not a number becomes 0, for which messages() prints everything loaded.
        messages(a[0], a.value(1, u"20"_s).toInt());
    } else if (cmd == "follow"_L1) {
        follow();
    } else if (cmd == "send"_L1 && a.size() >= 2) {
        // The words of the text arrive as separate arguments and are joined again with single
        // spaces.
        send(a[0], a.mid(1).join(u' '));
    } else if (cmd == "create"_L1 && a.size() >= 1) {
        QJsonObject body{{u"name"_s, a[0]}, {u"preset"_s, u"private_chat"_s}};
        if (m_opt.encrypted) {
            // As part of the initial state, encryption is on before anyone can send a message to
            // the room.
            body.insert(u"initial_state"_s, QJsonArray{QJsonObject{
                {u"type"_s, u"m.room.encryption"_s}, {u"state_key"_s, u""_s},
                {u"content"_s, QJsonObject{{u"algorithm"_s, u"m.megolm.v1.aes-sha2"_s}}}}});
        }
        if (a.size() > 1)
            body.insert(u"invite"_s, QJsonArray::fromStringList(a.mid(1)));
        simple(u"create"_s, [c, body](matrix::api::JsonDone d) { matrix::api::createRoom(c->http(), body, d); }, u"room_id"_s);
    } else if (cmd == "join"_L1 && a.size() >= 1) {
        simple(u"join"_s, [c, a](matrix::api::JsonDone d) { matrix::api::join(c->http(), a[0], d); }, u"room_id"_s);
    } else if (cmd == "invite"_L1 && a.size() >= 2) {
        simple(u"invite"_s, [c, a](matrix::api::JsonDone d) { matrix::api::invite(c->http(), a[0], a[1], d); });
    } else if (cmd == "whoami"_L1) {
        simple(u"whoami"_s, [c](matrix::api::JsonDone d) { matrix::api::whoami(c->http(), d); }, u"user_id"_s);
    } else if (cmd == "logout"_L1) {
        m_chat->logoutDevice(Callback<matrix::VoidResult>(this, [this](matrix::VoidResult r) {
            r.ok() ? finish(0) : fail(r.error->message());
        }));
    } else if (const CliCommand *extra = findCliCommand(cmd); extra && a.size() >= extra->minArgs) {
        // The context is a member because registered commands keep references to it in callbacks
        // that run after run() has returned. The initialisers must follow the field order of
        // CliContext.
        m_context = std::make_unique<CliContext>(CliContext{*m_chat, m_opt, m_out, this,
                                                            [this](int code) { finish(code); },
                                                            [this](const QString &m) { fail(m); },
                                                            [this](std::function<void(const QVariant &)> w) {
                                                                m_verificationWatcher = std::move(w);
                                                            }});
        extra->run(*m_context, a);
    } else {
        fail(u"unknown command or missing arguments: "_s + cmd);
    }
}

// Makes one API call and ends the run with its answer. With a printKey, that string field of the
// answer is printed first; without one, as for invite, success prints nothing.
void Cli::simple(const QString &what, const std::function<void(matrix::api::JsonDone)> &call, const QString &printKey)
{
    call(matrix::api::JsonDone(this, [this, what, printKey](matrix::Result<QJsonObject> r) {
        if (!r.ok())
            return fail(what + u" failed: "_s + r.error->message());
        // The temporary from toLatin1() lives until the end of this statement, so the view into it
        // is valid during the lookup.
        if (!printKey.isEmpty())
            m_out << matrix::json::str(r.value, QLatin1String(printKey.toLatin1())) << Qt::endl;
        finish(0);
    }));
}

void Cli::rooms()
{
    QList<matrix::Room *> list = m_chat->client()->rooms();
    // Sorting by id gives the same order on each run, whatever order the client holds the rooms
    // in.
    std::sort(list.begin(), list.end(), [](auto *a, auto *b) { return a->id() < b->id(); });
    for (const matrix::Room *r : list) {
        m_out << r->id() << '\t' << r->membership() << '\t' << field(r->displayName()) << '\t'
              << r->totalUnread().notificationCount << '\t' << r->totalUnread().highlightCount << Qt::endl;
    }
    finish(0);
}

// A message, or an encrypted event this device cannot read (yet).
static bool isShown(const matrix::RoomEvent &e)
{
    // Redacted events are left out here, so they also do not count towards the number asked for in
    // messages().
    return !e.redacted && (e.type == "m.room.message"_L1 || e.type == "m.room.encrypted"_L1);
}

void Cli::printMessage(const QString &roomId, const matrix::RoomEvent &e)
{
    if (!isShown(e))
        return;
    QString body;
    if (e.type == "m.room.encrypted"_L1) {
#ifdef QUILLO_HAS_CRYPTO_ENGINE
        // The text says why the message cannot be read, based on the recorded failure and the
        // event's age. In a build without the crypto engine the body stays empty.
        body = matrix::crypto::describeUndecrypted(!e.decryptionFailure.isEmpty(), e.decryptionFailure,
                                                   e.originServerTs, QDateTime::currentMSecsSinceEpoch()).body;
#endif
    } else {
        const matrix::Room *room = m_chat->client()->room(roomId);
        // withEdits() needs the room; if it is not known, the event's own content is printed.
        body = matrix::json::str((room ? room->withEdits(e) : e).content, "body"_L1);
    }
    m_out << "MSG\t" << roomId << '\t' << e.eventId << '\t' << e.sender << '\t' << field(body) << Qt::endl;
}

// Prints the last count shown events, fetching older ones first if too few are loaded. Each
// fetched page calls this method again, which looks the room up afresh and recounts. With a count
// of 20 and 12 loaded, one page is fetched; if it brings 30 more, there are 42 and the last 20 are
// printed.
void Cli::messages(const QString &roomId, int count)
{
    matrix::Client *c = m_chat->client();
    const matrix::Room *room = c->room(roomId);
    if (!room)
        return fail(u"unknown room: "_s + roomId);
    int have = 0;
    for (const matrix::RoomEvent &e : room->timeline().events())
        have += isShown(e);
    // Fetch older events until there are enough messages or the room's start is reached.
    if (have < count && !room->timeline().atStart() && !room->timeline().prevBatch().isEmpty()) {
        // A full page is requested rather than just the missing number, because events of other
        // types add nothing to the count.
        c->paginateBack(roomId, 100, Callback<matrix::Result<int>>(this, [this, roomId, count](matrix::Result<int> r) {
            if (!r.ok())
                return fail(u"messages failed: "_s + r.error->message());
            const matrix::Room *again = m_chat->client() ? m_chat->client()->room(roomId) : nullptr;
            // Calling again with a count of 0 is the way out: have < 0 cannot be true, so nothing
            // more is fetched, and the whole loaded list is printed.
            if (r.value == 0 && again && !again->timeline().atStart()) {
                // Nothing new but not at the start: print what there is rather than loop.
                QTimer::singleShot(0, this, [this, roomId] { messages(roomId, 0); });
                return;
            }
            messages(roomId, count);
        }));
        return;
    }
    // The pointers refer to events in the room's timeline, so the list must be used up before
    // anything changes that timeline.
    QList<const matrix::RoomEvent *> msgs;
    for (const matrix::RoomEvent &e : room->timeline().events())
        if (isShown(e))
            msgs.append(&e);
    // With 42 messages and a count of 20 this starts at index 22. With 5 messages the difference
    // is -15, which qMax raises to 0, so all 5 are printed.
    for (const matrix::RoomEvent *e : msgs.mid(count > 0 ? qMax<qsizetype>(0, msgs.size() - count) : 0))
        printMessage(roomId, *e);
    finish(0);
}

// Connects the listeners and returns without calling finish(), so the event loop keeps the run
// alive. READY is printed last; whoever reads it can count on the listeners being connected.
void Cli::follow()
{
    matrix::Client *c = m_chat->client();
    connect(c, &matrix::Client::liveEvent, this, [this](const QString &roomId, const matrix::RoomEvent &e) {
        printMessage(roomId, e);
    });
    // A message printed locked is printed again once its key arrives.
    connect(c, &matrix::Client::eventsDecrypted, this, [this, c](const QString &roomId, const QStringList &ids) {
        const matrix::Room *r = c->room(roomId);
        if (!r)
            return;
        // The new line carries the same event id as the locked one, so a reader can match the two.
        // Events that turn out to be of another type, such as reactions, are passed over.
        for (const matrix::RoomEvent &e : r->timeline().events())
            if (ids.contains(e.eventId) && e.type == "m.room.message"_L1)
                printMessage(roomId, e);
    });
    connect(c, &matrix::Client::ownMembershipChanged, this, [this, c](const QString &roomId) {
        const matrix::Room *r = c->room(roomId);
        if (!r)
            return;
        m_out << "ROOM\t" << roomId << '\t' << r->membership() << Qt::endl;
        // The answer to the join is ignored, so a failed join does not end the follower.
        if (m_opt.autoJoin && r->membership() == "invite"_L1)
            matrix::api::join(c->http(), roomId, matrix::api::JsonDone(this, [](matrix::Result<QJsonObject>) {}));
    });
    // Invitations that came with the first sync are answered too.
    if (m_opt.autoJoin) {
        for (const matrix::Room *r : c->rooms())
            if (r->membership() == "invite"_L1)
                matrix::api::join(c->http(), r->id(), matrix::api::JsonDone(this, [](matrix::Result<QJsonObject>) {}));
    }
    if (m_opt.acceptVerification)
        acceptVerifications();
    m_out << "READY" << Qt::endl;
}

// Every request gets a prompt of its own; the follower keeps running whatever the outcome.
void Cli::acceptVerifications()
{
    // The lambda keeps the current prompt between records, which is why it is mutable. The
    // QPointer becomes null when the prompt is deleted, so a late record cannot reach a dead
    // object.
    m_verificationWatcher = [this, prompt = QPointer<SasPrompt>()](const QVariant &record) mutable {
        const QVariantMap r = record.toMap();
        if (r.value(u"phase"_s) == "requested"_L1 && !r.value(u"initiatedHere"_s).toBool()) {
            // A new request replaces the prompt of the one before it.
            if (prompt)
                prompt->deleteLater();
            // The prompt must exist before acceptVerification() is called, since the records that
            // follow are handed to it.
            prompt = new SasPrompt(*m_chat, m_out, m_opt.confirmSas, this);
            m_out << "REQUEST\t" << r.value(u"otherUserId"_s).toString() << '\t'
                  << r.value(u"otherDeviceId"_s).toString() << Qt::endl;
            m_chat->acceptVerification();
            return;
        }
        if (prompt)
            prompt->onRecord(record);
    };
}

// The event id can arrive in three ways: the local echo becomes "sent", the echo is gone and the
// server's copy is in the timeline, or that copy comes in as a live event. Whichever is first
// prints the id and clears m_pendingTxn, which makes the other handlers ignore the rest.
void Cli::send(const QString &roomId, const QString &text)
{
    matrix::Client *c = m_chat->client();
    connect(c, &matrix::Client::echoChanged, this, [this, c](const QString &room, const QString &txnId) {
        // m_pendingTxn is filled only when c->send() returns, so a change signalled from within
        // that call is passed over.
        if (m_pendingTxn.isEmpty() || txnId != m_pendingTxn)
            return;
        const matrix::LocalEcho *e = c->sendQueue().find(txnId);
        if (!e) {
            // The server's copy arrived before the send's answer: its id is in the timeline.
            const matrix::Room *r = c->room(room);
            const QList<matrix::RoomEvent> none;
            const QList<matrix::RoomEvent> &events = r ? r->timeline().events() : none;
            // The search runs from the newest event, as the copy has only just arrived.
            for (auto it = events.crbegin(); it != events.crend(); ++it) {
                if (it->transactionId == txnId) {
                    m_out << it->eventId << Qt::endl;
                    m_pendingTxn.clear();
                    return finish(0);
                }
            }
            return fail(u"sent, but the server's copy of the message was not found"_s);
        }
        // Any other status leaves the run waiting for a later change, until the timeout if one is
        // set.
        if (e->status == "sent"_L1) {
            m_out << e->eventId << Qt::endl;
            m_pendingTxn.clear();
            finish(0);
        } else if (e->status == "not_sent"_L1) {
            fail(u"send failed: "_s + e->error);
        }
    });
    connect(c, &matrix::Client::liveEvent, this, [this](const QString &, const matrix::RoomEvent &e) {
        if (!m_pendingTxn.isEmpty() && e.transactionId == m_pendingTxn) {
            m_out << e.eventId << Qt::endl;
            m_pendingTxn.clear();
            finish(0);
        }
    });
    m_pendingTxn = c->send(roomId, u"m.room.message"_s, {{u"msgtype"_s, u"m.text"_s}, {u"body"_s, text}});
}

// Goes through finish(), so a failed command also waits for device keys and the key backup.
void Cli::fail(const QString &message)
{
    QTextStream(stderr) << "quillo-cli: " << message << Qt::endl;
    finish(1);
}

// Returns true when the exit has to wait; finish() is then called again with the same code.
// m_backupWaited makes that second call get false here and go on to the exit, so the wait happens
// once at most.
bool Cli::awaitBackupUpload(int code)
{
#ifdef QUILLO_HAS_CRYPTO_ENGINE
    // Room keys this run made or received go to the key backup before the process ends; the
    // next run would send them too, but there may be none.
    auto *engine = m_chat ? m_chat->cryptoEngine() : nullptr;
    if (m_backupWaited || !engine || engine->keyBackup()->activeVersion().isEmpty()
        || engine->store()->pendingBackupCount() == 0)
        return false;
    m_backupWaited = true;
    QPointer<matrix::crypto::CryptoEngine> guard(engine);
    auto done = [this, code] {
        // Both the uploaded signal and the timer can get here, but only the first may end the run.
        if (m_backupDone)
            return;
        m_backupDone = true;
        finish(code);
    };
    // One upload need not cover all waiting keys, so another flush follows until the pending count
    // is 0. If the engine is gone, there is nothing left to wait for.
    connect(engine->keyBackup(), &matrix::crypto::KeyBackup::uploaded, this, [guard, done] {
        if (!guard || guard->store()->pendingBackupCount() == 0)
            return done();
        guard->keyBackup()->flushNow();
    });
    QTimer::singleShot(15000, this, [done] {
        QTextStream(stderr) << "quillo-cli: some room keys could not be backed up yet" << Qt::endl;
        done();
    });
    // Flushed after the connect, so that the uploaded signal cannot be missed.
    engine->keyBackup()->flushNow();
    return true;
#else
    Q_UNUSED(code);
    return false;
#endif
}

// May run more than once before the process ends. If send ends with 0 on a new device, the first
// call stores 0 and returns; keysUploaded clears m_awaitKeys and calls again with 0, which then
// passes the backup wait and exits.
void Cli::finish(int code)
{
    // Others can only write to this device once its keys are on the server; a one-shot command
    // on a new device may be done before that.
    if (m_awaitKeys && !m_exitCode) {
        m_exitCode = code;
        // After 15 seconds the run ends anyway, with the command's own code: unpublished keys do
        // not turn a success into a failure.
        QTimer::singleShot(15000, this, [this] {
            QTextStream(stderr) << "quillo-cli: this device's keys could not be published yet" << Qt::endl;
            m_awaitKeys = false;
            finish(*m_exitCode);
        });
        return;
    }
    // A further call during the wait, such as a timeout, does not replace the code stored first.
    if (m_awaitKeys)
        return;
    if (awaitBackupUpload(code))
        return;
    m_out.flush();
    if (m_chat)
        m_chat->stopChat();
    QCoreApplication::exit(code);
}

} // namespace quillo::tools
