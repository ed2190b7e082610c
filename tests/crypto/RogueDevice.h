#pragma once

#include "matrix/crypto/Account.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/OlmEnvelope.h"
#include "support/FakeHomeserver.h"

#include <QJsonObject>
#include <QString>
#include <map>
#include <optional>

namespace quillo::test {

// A device the test drives by hand with the crypto primitives only: it publishes whatever keys
// the test gives it and sends Olm and Megolm messages our engine would never send, the way a
// hostile member or server could. Every call blocks on the fake homeserver.
class RogueDevice {
public:
    RogueDevice(FakeHomeserver &hs, FakeAccount account);

    const FakeAccount &account() const { return m_fake; }
    matrix::crypto::OlmParty party() const;
    QString curve() const { return m_account.identityKeys().curve25519; }
    QString ed25519() const { return m_account.identityKeys().ed25519; }

    // The device keys, self-signed; `curve` replaces our curve25519 key (claiming another's).
    QJsonObject deviceKeys(const QString &curve = {}) const;
    // Publishes the device keys (and a few signed one-time keys); answers the HTTP status.
    int upload(const QString &curve = {}, bool withOneTimeKeys = true);

    // A to-device "m.room.encrypted" event carrying `type`/`content` over Olm to `to`, as our
    // sync would deliver it. `payloadExtra` overrides fields of the Olm payload.
    QJsonObject olmEvent(const matrix::crypto::OlmParty &to, const QString &type, const QJsonObject &content,
        const QJsonObject &payloadExtra = {});
    // The same, sent through the server.
    bool sendOlm(const matrix::crypto::OlmParty &to, const QString &type, const QJsonObject &content);

    // Starts a new outbound Megolm session; answers its id.
    QString newGroupSession();
    // m.room_key content of the current session for `roomId`.
    QJsonObject roomKey(const QString &roomId) const;
    // m.forwarded_room_key content re-sharing the current session as if `creator` made it.
    QJsonObject forwardedKey(
        const QString &roomId, const QString &creatorCurve, const QString &creatorEd25519) const;
    // A room event encrypted with the current session, as sent by `sender` (ours by default).
    QJsonObject groupEvent(const QString &roomId, const QString &eventId, const QString &body,
        const QString &sender = {}, const QString &senderCurve = {});

private:
    FakeHomeserver &m_hs;
    FakeAccount m_fake;
    matrix::crypto::Account m_account;
    std::map<QString, matrix::crypto::Session> m_sessions; // by recipient curve key
    std::optional<matrix::crypto::OutboundGroupSession> m_group;
};

} // namespace quillo::test
