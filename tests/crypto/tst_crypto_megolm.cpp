// Megolm sessions, replay protection, rotation and how undecryptable events are shown.
#include "matrix/crypto/DecryptionFailure.h"
#include "matrix/crypto/GroupSession.h"
#include "matrix/crypto/ReplayGuard.h"
#include "matrix/crypto/Rotation.h"
#include "matrix/crypto/Secure.h"

#include <QTest>

using namespace quillo::matrix::crypto;

// Tests the Megolm parts on their own, with no engine, server or store. Group sessions come in
// pairs: the receiving side is built from the sender's sessionKey(), so the point at which that
// key is taken decides which messages it can read. Replay protection, rotation and the text for
// unreadable messages are fed plain values, times included, so no test has to wait for a clock.
// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
// row.
class TstCryptoMegolm : public QObject {
    Q_OBJECT
private slots:
    void groupSessionRoundTrip();
    void laterKeyCannotReadEarlierMessages();
    void replayIsRefused();
    void rotation_data();
    void rotation();
    void rotationPolicyFromRoomState_data();
    void rotationPolicyFromRoomState();
    void undecryptedView_data();
    void undecryptedView();
    void withheldCodes_data();
    void withheldCodes();
};

void TstCryptoMegolm::groupSessionRoundTrip()
{
    OutboundGroupSession out = OutboundGroupSession::create();
    QCOMPARE(out.messageIndex(), 0u);
    // The session key captures the ratchet where it stands now, at index 0, so this receiver can
    // read whatever the sender encrypts from here on.
    auto in = InboundGroupSession::create(out.sessionKey());
    QVERIFY(in.ok());
    QCOMPARE(in->id(), out.id());
    // The ratchet takes one step per message: the indexes are 0, 1 and 2, and the sender stands at
    // 3 afterwards, which the reload below checks.
    for (quint32 i = 0; i < 3; ++i) {
        const QByteArray c = out.encrypt("message " + QByteArray::number(i));
        auto d = in->decrypt(c);
        QVERIFY(d.ok());
        QCOMPARE(d->index, i);
        QCOMPARE(d->plaintext, "message " + QByteArray::number(i));
        // libolm would consume a shared buffer: the ciphertext must still be intact.
        QVERIFY(in->decrypt(c).ok());
    }

    const QByteArray key = randomBytes(32);
    auto restoredOut = OutboundGroupSession::unpickle(out.pickle(key), key);
    QVERIFY(restoredOut.ok());
    // The position has to survive the reload. A session that fell back to 0 would encrypt new text
    // with message keys it has already used.
    QCOMPARE(restoredOut->messageIndex(), 3u);
    auto restoredIn = InboundGroupSession::unpickle(in->pickle(key), key);
    QVERIFY(restoredIn.ok());
    QCOMPARE(
        restoredIn->decrypt(restoredOut->encrypt("after reload"))->plaintext, QByteArray("after reload"));
    // A pickle opened with the wrong key has to fail instead of giving a session with useless
    // contents.
    QVERIFY(!InboundGroupSession::unpickle(in->pickle(key), randomBytes(32)).ok());

    // Malformed input, whether a ciphertext or a session key, comes back as a failed result that
    // the caller can check.
    QVERIFY(!in->decrypt("not a megolm message").ok());
    QVERIFY(!InboundGroupSession::create("bogus").ok());
}

void TstCryptoMegolm::laterKeyCannotReadEarlierMessages()
{
    OutboundGroupSession out = OutboundGroupSession::create();
    // Encrypting moves the sender from 0 to 1 before its key is taken. The ratchet cannot be
    // turned back, so the receiver never gets index 0.
    const QByteArray early = out.encrypt("before");
    auto in = InboundGroupSession::create(out.sessionKey()); // shared at index 1
    QVERIFY(in.ok());
    QCOMPARE(in->firstKnownIndex(), 1u);
    const auto failed = in->decrypt(early);
    QVERIFY(!failed.ok());
    // This is libolm's name for the case, and it tells a key that starts too late from a damaged
    // message.
    QCOMPARE(failed.error(), "UNKNOWN_MESSAGE_INDEX");
    QCOMPARE(in->decrypt(out.encrypt("after"))->plaintext, QByteArray("after"));

    // An exported key at index 1 cannot reach index 0 either.
    auto imported = InboundGroupSession::import(in->exportAt(1));
    QVERIFY(imported.ok());
    QCOMPARE(imported->firstKnownIndex(), 1u);
    QVERIFY(!imported->decrypt(early).ok());
}

void TstCryptoMegolm::replayIsRefused()
{
    // The first use ties a session and index to an event ID and timestamp. Later calls for that
    // index pass only if both are the same.
    ReplayGuard guard;
    QVERIFY(guard.admit("s1", 0, "$a", 100));
    QVERIFY(guard.admit("s1", 0, "$a", 100)); // the same event again (re-sync)
    QVERIFY(!guard.admit("s1", 0, "$b", 100)); // another event reusing the index
    QVERIFY(!guard.admit("s1", 0, "$a", 200)); // the same id with another timestamp
    // "$b" was refused at index 0, but that does not count against it at an index nobody has used.
    QVERIFY(guard.admit("s1", 1, "$b", 100));
    QVERIFY(guard.admit("s2", 0, "$b", 100)); // indexes are per session

    ReplayGuard reloaded;
    // A use recorded in an earlier run is put back before anything is admitted. Without it "$evil"
    // would be the first to claim index 0 and would pass.
    reloaded.restore("s1", 0, { "$a", 100 });
    QVERIFY(!reloaded.admit("s1", 0, "$evil", 100));
    QVERIFY(reloaded.admit("s1", 0, "$a", 100));

    // Memory holds the most recent uses only; the owner restores older ones from its store.
    ReplayGuard bounded(3);
    // Ten uses go into a guard with room for three. None is turned away for lack of space; the
    // older ones make way.
    for (quint32 i = 0; i < 10; ++i)
        QVERIFY(bounded.admit("s1", i, "$e" + QString::number(i), i));
    QCOMPARE(bounded.size(), 3);
    QVERIFY(bounded.contains("s1", 9));
    // An index that is no longer held looks unused to admit, so the owner has to ask contains and
    // restore the stored use first, or a replay of it would pass.
    QVERIFY(!bounded.contains("s1", 0));
}

void TstCryptoMegolm::rotation_data()
{
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<qint64>("messages");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<bool>("rotate");
    // Each entry joins user, device and key, so a device that changes its key turns into a
    // different entry.
    const QStringList both { "@a|A|ka", "@b|B|kb" };
    QTest::newRow("fresh") << qint64(0) << qint64(0) << both << false;
    // One short of both limits. The limits themselves already rotate, as the next two rows show
    // with 10 messages and 60000 ms.
    QTest::newRow("below limits") << qint64(59999) << qint64(9) << both << false;
    QTest::newRow("message limit") << qint64(0) << qint64(10) << both << true;
    QTest::newRow("age limit") << qint64(60000) << qint64(0) << both << true;
    // A newcomer only adds to the set. The current session can be shared with it from the present
    // index on, so nothing has to change.
    QTest::newRow("new device joins")
        << qint64(0) << qint64(1) << QStringList { "@a|A|ka", "@b|B|kb", "@c|C|kc" } << false;
    // Rotation follows when someone who has the key is no longer a recipient. In the row after
    // this one "@b|B|kb" is missing in the same way, because the device now appears with "kb2".
    QTest::newRow("member left") << qint64(0) << qint64(1) << QStringList { "@a|A|ka" } << true;
    QTest::newRow("device replaced keys")
        << qint64(0) << qint64(1) << QStringList { "@a|A|ka", "@b|B|kb2" } << true;
}

void TstCryptoMegolm::rotation()
{
    QFETCH(qint64, ageMs);
    QFETCH(qint64, messages);
    QFETCH(QStringList, recipients);
    QFETCH(bool, rotate);
    RotationPolicy policy;
    policy.periodMs = 60000;
    policy.periodMsgs = 10;
    OutboundSessionState state;
    // Age is the distance from this moment: for the age limit row, now is 61000, and 61000 - 1000
    // = 60000 reaches the period.
    state.createdMs = 1000;
    state.messageCount = messages;
    state.sharedWith = { "@a|A|ka", "@b|B|kb" };
    const QSet<QString> current(recipients.begin(), recipients.end());
    QCOMPARE(needsRotation(state, policy, 1000 + ageMs, current), rotate);
}

void TstCryptoMegolm::rotationPolicyFromRoomState_data()
{
    QTest::addColumn<QJsonObject>("content");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("msgs");
    const qint64 week = RotationPolicy::kDefaultPeriodMs;
    QTest::newRow("defaults") << QJsonObject { { "algorithm", "m.megolm.v1.aes-sha2" } } << week
                              << qint64(100);
    QTest::newRow("room values") << QJsonObject { { "rotation_period_ms", 3600000 },
        { "rotation_period_msgs", 5 } }
                                 << qint64(3600000) << qint64(5);
    // The longest period allowed is also the default one, a week. For messages the two differ: the
    // cap is 10000 and the default is 100.
    QTest::newRow("capped") << QJsonObject { { "rotation_period_ms", 1e15 }, { "rotation_period_msgs", 1e9 } }
                            << week << qint64(10000);
    // Beyond what a 64-bit integer holds: capped, never converted.
    QTest::newRow("huge") << QJsonObject { { "rotation_period_ms", 1e300 },
        { "rotation_period_msgs", 1e300 } }
                          << week << qint64(10000);
    // A value of the wrong type or below zero is not clamped but ignored, and that field falls
    // back to its default.
    QTest::newRow("nonsense") << QJsonObject { { "rotation_period_ms", "x" }, { "rotation_period_msgs", -3 } }
                              << week << qint64(100);
}

void TstCryptoMegolm::rotationPolicyFromRoomState()
{
    QFETCH(QJsonObject, content);
    QFETCH(qint64, ms);
    QFETCH(qint64, msgs);
    const RotationPolicy p = RotationPolicy::fromEncryptionContent(content);
    QCOMPARE(p.periodMs, ms);
    QCOMPARE(p.periodMsgs, msgs);
}

void TstCryptoMegolm::undecryptedView_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("permanent");
    QTest::addColumn<QString>("body");
    const QString cannot = "🔒 This message can't be decrypted on this device";
    const QString historical = "🔒 Sent before you set up this device — restore your recovery code (Settings "
                               "→ Security) to try to recover it";
    // While no failure is known, the age decides: 30000 ms still counts as waiting, 31000 ms does
    // not. A known failure locks the message at age 0.
    QTest::newRow("waiting") << false << "" << qint64(29000) << false << false << "Decrypting…";
    QTest::newRow("waiting at 30 s") << false << "" << qint64(30000) << false << false << "Decrypting…";
    QTest::newRow("waiting too long") << false << "" << qint64(31000) << true << false << cannot;
    QTest::newRow("failed at once") << true << reason::UnknownSession << qint64(0) << true << false << cannot;
    // Locked and permanent are separate: permanent is set where the text rules out recovery, while
    // a withheld key stays locked without it.
    QTest::newRow("not joined") << true << reason::NotJoined << qint64(0) << true << true
                                << "🔒 Sent before you joined — not available";
    QTest::newRow("working backup") << true << reason::HistoricalWorkingBackup << qint64(0) << true << true
                                    << "🔒 Sent before your recovery key was reset — can't be recovered";
    QTest::newRow("historical") << true << reason::HistoricalNoBackup << qint64(0) << true << false
                                << historical;
    // The lower-case code shows that case does not matter, and that a broken backup gets the same
    // advice as a missing one.
    QTest::newRow("backup, any case")
        << true << "key_backup_broken" << qint64(0) << true << false << historical;
    QTest::newRow("withheld") << true << reason::Withheld << qint64(0) << true << false << cannot;
}

void TstCryptoMegolm::undecryptedView()
{
    QFETCH(bool, failed);
    QFETCH(QString, code);
    QFETCH(qint64, ageMs);
    QFETCH(bool, locked);
    QFETCH(bool, permanent);
    QFETCH(QString, body);
    // The start is a fixed 1000000, so an age of 31000 gives 1031000 as the current time; no real
    // clock is involved.
    const UndecryptedView v = describeUndecrypted(failed, code, 1000000, 1000000 + ageMs);
    QCOMPARE(v.locked, locked);
    QCOMPARE(v.lockedPermanent, permanent);
    QCOMPARE(v.body, body);
}

void TstCryptoMegolm::withheldCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("reasonCode");
    QTest::newRow("unverified") << "m.unverified" << reason::WithheldUnverified;
    // Matrix uses this code for someone not allowed to have the key, for instance because they
    // were not in the room at the time, so it leads to the "before you joined" text.
    QTest::newRow("unauthorised") << "m.unauthorised" << reason::NotJoined;
    QTest::newRow("blacklisted") << "m.blacklisted" << reason::Withheld;
    QTest::newRow("unavailable") << "m.unavailable" << reason::Withheld;
    QTest::newRow("no olm") << "m.no_olm" << reason::Withheld;
    // Codes that are not known fall back to the general reason, so a custom code from another
    // client still gives the message an explanation.
    QTest::newRow("unknown code") << "x.custom" << reason::Withheld;
}

void TstCryptoMegolm::withheldCodes()
{
    QFETCH(QString, code);
    QFETCH(QString, reasonCode);
    QCOMPARE(reasonForWithheldCode(code), reasonCode);
}

QTEST_GUILESS_MAIN(TstCryptoMegolm)
#include "tst_crypto_megolm.moc"
