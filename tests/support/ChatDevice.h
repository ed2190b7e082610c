/*
 * Runs a real chat client against the fake homeserver and turns its callback-style calls into
 * blocking ones through answerOf(). start() must succeed before the other methods are used, since
 * they go through the client it creates.
 */
#pragma once

#include "client/ChatClient.h"
#include "client/CryptoStart.h"
#include "support/Answer.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QTemporaryDir>
#include <memory>

namespace quillo::test {

// A chat client signed in as one device of a user, with stores of its own and encryption.
struct ChatDevice {
    // Declared before the client so that it is destroyed after it: the folder must exist as long
    // as the stores in it are open.
    QTemporaryDir dir;
    std::unique_ptr<client::ChatClient> chat;
    QStringList timelines;

    bool start(FakeHomeserver &hs, const FakeAccount &account)
    {
        client::ChatClientEnv env;
        env.databaseFolder = dir.path();
        // The database folder is already set when env is passed on. The key callback returns the
        // same 32 bytes each time.
        env.startEncryption = client::makeEncryptionStarter(
            env, [](const client::SessionInfo &) { return QByteArray(32, 'k'); });
        chat = std::make_unique<client::ChatClient>(env);
        client::EventHooks hooks;
        hooks.onTimeline = [this](const QString &roomId) { timelines << roomId; };
        client::SessionInfo session;
        session.homeserver = hs.baseUrl().toString();
        session.userId = account.userId;
        session.deviceId = account.deviceId;
        session.accessToken = account.accessToken;
        chat->startChat(session, hooks);
        // Being ready is not enough: without a crypto engine the start counts as failed.
        return QTest::qWaitFor([this] { return chat->isReady(); }, kSlowMs) && chat->cryptoEngine();
    }

    client::SecurityStatus status()
    {
        return answerOf<client::SecurityStatus>([this](auto done) {
            chat->getSecurityStatus(done);
        }).value_or(client::SecurityStatus {});
    }

    std::optional<matrix::VoidResult> restore(const QString &input)
    {
        return answerOf<matrix::VoidResult>([&](auto done) { chat->restoreWithRecoveryKey(input, done); });
    }

    // The body of the first message in the room, or the reason it cannot be read.
    QString firstMessage(const QString &roomId)
    {
        const auto *room = chat->client()->room(roomId);
        if (!room)
            return "no room";
        for (const auto &e : room->timeline().events()) {
            // Unencrypted events are skipped, so the result is about the first encrypted one.
            if (!e.encrypted)
                continue;
            return e.decryptionFailure.isEmpty() ? e.content.value("body").toString() : "UTD";
        }
        return "no message";
    }
};

} // namespace quillo::test
