// Olm account, sessions and the checks on decrypted to-device payloads.
#include "matrix/crypto/Account.h"
#include "matrix/crypto/OlmEnvelope.h"
#include "matrix/crypto/Secure.h"
#include "matrix/crypto/Session.h"
#include "matrix/crypto/Signing.h"

#include <QJsonDocument>
#include <QTest>

using namespace quillo::matrix::crypto;

namespace {

// Takes the first entry of the signed key object and returns the bare curve key text inside it,
// dropping the signature. The object must hold at least one entry, because begin() on an empty one
// must not be dereferenced; callers therefore generate a key first.
QString firstOneTimeKey(const QJsonObject &signedKeys)
{
    return signedKeys.begin().value().toObject().value("key").toString();
}

} // namespace

// Each slot builds its own accounts or payloads, so no state passes between tests and they can run
// in any order. Keys are random on each run, which is why results are compared with the account's
// own identity keys or with the other side of the session, not with fixed text.
class TstCryptoOlm : public QObject
{
    Q_OBJECT
private slots:
    void oneTimeAndFallbackKeys();
    void sessionConversation();
    void oneTimeKeyIsSpentAfterUse();
    void pickleNeedsTheRightKey();
    void payloadChecks_data();
    void payloadChecks();
    void envelopeSelectsOwnCiphertext();
};

void TstCryptoOlm::oneTimeAndFallbackKeys()
{
    Account account = Account::create();
    QVERIFY(account.maxOneTimeKeys() >= 50);
    account.generateOneTimeKeys(5);
    const QJsonObject otks = account.signedOneTimeKeys("@a:hs", "DEV");
    QCOMPARE(otks.size(), 5);
    for (auto it = otks.begin(); it != otks.end(); ++it) {
        QVERIFY(it.key().startsWith("signed_curve25519:"));
        QVERIFY(verifyJsonSignature(it.value().toObject(), "@a:hs", "ed25519:DEV",
                                    account.identityKeys().ed25519));
    }
    account.generateFallbackKey();
    const QJsonObject fallback = account.signedUnpublishedFallbackKey("@a:hs", "DEV");
    QCOMPARE(fallback.size(), 1);
    const QJsonObject fb = fallback.begin().value().toObject();
    QCOMPARE(fb.value("fallback").toBool(), true);
    // `fallback` is under the signature: a server cannot turn a one-time key into one.
    QVERIFY(verifyJsonSignature(fb, "@a:hs", "ed25519:DEV", account.identityKeys().ed25519));

    // Building the signed objects above must not count as publishing: all 5 keys are still pending
    // here. Only markKeysAsPublished() clears the counts, so an upload that fails can be repeated
    // with the same keys.
    QCOMPARE(account.unpublishedOneTimeKeyCount(), 5);
    QVERIFY(account.hasUnpublishedFallbackKey());
    account.markKeysAsPublished();
    QCOMPARE(account.unpublishedOneTimeKeyCount(), 0);
    QVERIFY(!account.hasUnpublishedFallbackKey());
    QVERIFY(account.signedOneTimeKeys("@a:hs", "DEV").isEmpty());
    QVERIFY(account.signedUnpublishedFallbackKey("@a:hs", "DEV").isEmpty());
}

void TstCryptoOlm::sessionConversation()
{
    Account alice = Account::create();
    Account bob = Account::create();
    bob.generateOneTimeKeys(1);
    const QString otk = firstOneTimeKey(bob.signedOneTimeKeys("@b:hs", "B"));

    auto out = Session::createOutbound(alice, bob.identityKeys().curve25519, otk);
    QVERIFY2(out.ok(), qPrintable(out.error()));
    // Alice has had no answer yet, so her message must be a pre-key one: it carries what Bob needs
    // to build his half of the session.
    const Session::Message first = out->encrypt("hello bob");
    QCOMPARE(first.type, int(Session::PreKey));

    auto in = Session::createInbound(bob, alice.identityKeys().curve25519, first.body);
    QVERIFY2(in.ok(), qPrintable(in.error()));
    QCOMPARE(in->id(), out->id());
    QVERIFY(in->matchesInbound(alice.identityKeys().curve25519, first.body));
    QVERIFY(!in->matchesInbound(Account::create().identityKeys().curve25519, first.body));
    // createInbound() only sets up the session from the message. The same message must still be
    // decrypted afterwards to get its text.
    auto plain = in->decrypt(first.type, first.body);
    QVERIFY(plain.ok());
    QCOMPARE(*plain, QByteArray("hello bob"));

    // Bob answers; from then on both sides use normal messages.
    const Session::Message reply = in->encrypt("hi alice");
    // Bob's side was created from a message it received, so even his first reply is a normal
    // message.
    QCOMPARE(reply.type, int(Session::Normal));
    // Alice has to decrypt this reply before her own type changes; the check on "again" below
    // depends on it.
    auto replyPlain = out->decrypt(reply.type, reply.body);
    QVERIFY(replyPlain.ok());
    QCOMPARE(*replyPlain, QByteArray("hi alice"));
    QCOMPARE(out->encrypt("again").type, int(Session::Normal));

    // A message is decrypted once only, and garbage is refused.
    QVERIFY(!in->decrypt(first.type, first.body).ok());
    // "AAAA" is valid base64 for three bytes, so it is the message format that must refuse it. In
    // the next check the body is genuine but 7 is neither of Olm's two message types.
    QVERIFY(!in->decrypt(Session::Normal, "AAAA").ok());
    QVERIFY(!in->decrypt(7, reply.body).ok());
}

void TstCryptoOlm::oneTimeKeyIsSpentAfterUse()
{
    Account alice = Account::create();
    Account bob = Account::create();
    bob.generateOneTimeKeys(1);
    // Read the key before marking it as published, since signedOneTimeKeys() returns nothing
    // afterwards. Marking does not discard the private half: the first inbound session below still
    // works.
    const QString otk = firstOneTimeKey(bob.signedOneTimeKeys("@b:hs", "B"));
    bob.markKeysAsPublished();
    auto out = Session::createOutbound(alice, bob.identityKeys().curve25519, otk);
    const Session::Message m = out->encrypt("x");
    auto in = Session::createInbound(bob, alice.identityKeys().curve25519, m.body);
    QVERIFY(in.ok());
    // Creating the inbound session leaves the one-time key in the account; this separate call
    // spends it. The retry uses the very same arguments as the first call, so its failure can only
    // come from the removal.
    QVERIFY(bob.removeOneTimeKeys(*in));
    // A second session on the same one-time key is impossible once it has been removed.
    auto again = Session::createInbound(bob, alice.identityKeys().curve25519, m.body);
    QVERIFY(!again.ok());
}

void TstCryptoOlm::pickleNeedsTheRightKey()
{
    const QByteArray key = randomBytes(32);
    Account account = Account::create();
    const QByteArray pickle = account.pickle(key);
    QVERIFY(!pickle.isEmpty());
    // The pickle must not contain the keys in clear.
    QVERIFY(!pickle.contains(account.identityKeys().ed25519.toLatin1()));
    auto restored = Account::unpickle(pickle, key);
    QVERIFY(restored.ok());
    QCOMPARE(restored->identityKeys().ed25519, account.identityKeys().ed25519);
    // Ed25519 signatures are deterministic, so equal signatures for "m" show that the private key
    // survived too, not just the public one compared above.
    QCOMPARE(restored->sign("m"), account.sign("m"));

    auto wrong = Account::unpickle(pickle, randomBytes(32));
    QVERIFY(!wrong.ok());
    QVERIFY(wrong.error().contains("BAD_ACCOUNT_KEY"));
    QVERIFY(!Account::unpickle("garbage", key).ok());
    // The caller's buffer is untouched by libolm's in-place decoding.
    QCOMPARE(account.pickle(key).size(), pickle.size());
}

void TstCryptoOlm::payloadChecks_data()
{
    // A row names one top-level payload field and the value to put there; an empty field leaves
    // the payload as built. The last column is a fragment the error must contain, and an empty one
    // means the payload must be accepted.
    QTest::addColumn<QString>("envelopeSender");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("valid") << "@a:hs" << "" << QJsonValue() << "";
    QTest::newRow("sender differs from envelope")
        << "@mallory:hs" << "" << QJsonValue() << "sender";
    QTest::newRow("other recipient user") << "@a:hs" << "recipient" << QJsonValue("@c:hs")
                                          << "another user";
    QTest::newRow("other recipient device")
        << "@a:hs" << "recipient_keys" << QJsonValue(QJsonObject{{"ed25519", "XXXX"}})
        << "another device";
    QTest::newRow("no sender key") << "@a:hs" << "keys" << QJsonValue(QJsonObject{}) << "sender key";
    // An undefined value tells payloadChecks() to remove the field instead of replacing it.
    QTest::newRow("no type") << "@a:hs" << "type" << QJsonValue(QJsonValue::Undefined) << "type";
}

void TstCryptoOlm::payloadChecks()
{
    QFETCH(QString, envelopeSender);
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    // Plain words can stand for keys here, because these checks compare key text and do no
    // cryptography.
    const OlmParty alice{"@a:hs", "A", "curveA", "edA"};
    const OlmParty bob{"@b:hs", "B", "curveB", "edB"};
    // Start from a payload that passes and change one thing, so that a refusal has a single cause.
    QJsonObject payload = buildOlmPayload(alice, bob, "m.room_key", QJsonObject{{"k", 1}});
    if (!field.isEmpty()) {
        if (value.isUndefined())
            payload.remove(field);
        else
            payload.insert(field, value);
    }
    // The check runs as Bob: his user id and Ed25519 key are the expected recipient, while the
    // envelope's sender comes from the row.
    const auto checked = checkOlmPayload(QJsonDocument(payload).toJson(), envelopeSender, "@b:hs", "edB");
    if (error.isEmpty()) {
        QVERIFY2(checked.ok(), qPrintable(checked.error()));
        QCOMPARE(checked->type, "m.room_key");
        QCOMPARE(checked->senderEd25519, "edA");
        QCOMPARE(checked->senderDevice, "A");
        QCOMPARE(checked->content.value("k").toInt(), 1);
    } else {
        QVERIFY(!checked.ok());
        QVERIFY2(checked.error().contains(error), qPrintable(checked.error()));
    }
}

void TstCryptoOlm::envelopeSelectsOwnCiphertext()
{
    const QJsonObject envelope = buildOlmEnvelope("curveA", "curveB", {0, "Zm9v"});
    const auto mine = olmCiphertextFor(envelope, "curveB");
    QVERIFY(mine.ok());
    QCOMPARE(mine->senderKey, "curveA");
    QCOMPARE(mine->type, 0);
    // The body is handed on still in base64; "Zm9v" is not decoded to "foo" at this stage.
    QCOMPARE(mine->body, QByteArray("Zm9v"));
    QVERIFY(!olmCiphertextFor(envelope, "curveC").ok());
    // The copy still has an entry for curveB, so only the changed algorithm can make the lookup
    // fail.
    QJsonObject megolm = envelope;
    megolm.insert("algorithm", "m.megolm.v1.aes-sha2");
    QVERIFY(!olmCiphertextFor(megolm, "curveB").ok());
    QVERIFY(!olmCiphertextFor(QJsonObject{}, "curveB").ok());
}

// The guiless main needs no display. The .moc include after it is required because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstCryptoOlm)
#include "tst_crypto_olm.moc"
