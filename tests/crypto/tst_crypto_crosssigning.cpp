// Cross-signing as the engine reads it: device signatures checked against the accepted identity,
// what they mean for a message's trust, and room keys asked of and forwarded by our own
// verified devices.
#include "BareEngine.h"
#include "RogueDevice.h"
#include "matrix/crypto/DecryptionFailure.h"
#include "matrix/crypto/PkSigning.h"
#include "matrix/crypto/engine/DeviceTracker.h"
#include "support/FakeHomeserver.h"
#include "support/Waits.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace quillo::test;
using namespace quillo::matrix;
using namespace quillo::matrix::crypto;

namespace {

// Each test drives one engine under test, alice's, through BareEngine and plays the other devices
// with RogueDevice, whose keys, Olm events and room messages the test makes by hand. Identity puts
// signing keys and device signatures on the fake homeserver, and the engine picks them up at
// refreshDevices. So keys are uploaded, published and signed first, then refreshed, and trust is
// asserted last. What the engine concludes is read from its DeviceTracker, its store and the trust
// value of each decryption.
const QString kRoom = "!room:localhost";

// A user's master and self-signing keys, published and signing the given devices.
struct Identity {
    // Identity objects are default-constructed, and the tests count on each one holding key pairs
    // of its own, since "first" and "second" must be two identities of one user.
    PkSigning master;
    PkSigning selfSigning;

    QJsonObject key(const QString &userId, const PkSigning &k, const QString &usage) const
    {
        // The name of a cross-signing key repeats the public key after "ed25519:", where a device
        // key would have the device ID.
        return { { "user_id", userId }, { "usage", QJsonArray { usage } },
            { "keys", QJsonObject { { "ed25519:" + k.publicKey(), k.publicKey() } } } };
    }

    int publish(FakeHomeserver &hs, const FakeAccount &who, bool replacing = false) const
    {
        // The master key signs the self-signing key, which later signs devices. Without this link
        // a device signature could not be traced back to the identity.
        QJsonObject body { { "master_key", key(who.userId, master, "master") },
            { "self_signing_key",
                master.signJson(key(who.userId, selfSigning, "self_signing"), who.userId) } };
        // Replacing keys that already exist asks for the account password; the first upload in
        // each test goes without it.
        if (replacing)
            body.insert("auth",
                QJsonObject { { "type", "m.login.password" },
                    { "identifier", QJsonObject { { "type", "m.id.user" }, { "user", who.userId } } },
                    { "password", FakeHomeserver::defaultPassword() } });
        return hs.request("POST", "/_matrix/client/v3/keys/device_signing/upload", who.accessToken, body)
            .status;
    }

    int signDevice(FakeHomeserver &hs, const RogueDevice &device) const
    {
        const QString user = device.account().userId;
        QJsonObject keys = device.deviceKeys();
        // The device's own signatures are dropped, so the upload carries just the one made by the
        // self-signing key.
        keys.remove("signatures");
        // This endpoint can answer 200 and still list a refused signature in its body, so the
        // isCrossSigned checks in the tests are what prove that the signature counts.
        return hs
            .request("POST", "/_matrix/client/v3/keys/signatures/upload", device.account().accessToken,
                { { user, QJsonObject { { device.account().deviceId, selfSigning.signJson(keys, user) } } } })
            .status;
    }
};

} // namespace

class TstCryptoCrossSigning : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deviceSignaturesFollowTheAcceptedIdentity();
    void ownVerifiedDeviceAnswersOurKeyRequest();

private:
    std::unique_ptr<FakeHomeserver> m_hs;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstCryptoCrossSigning::init()
{
    m_hs = std::make_unique<FakeHomeserver>();
    // When init fails, Qt Test skips the test function, so the tests can rely on a running server.
    QVERIFY2(m_hs->start(), qPrintable(m_hs->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
}

void TstCryptoCrossSigning::cleanup()
{
    // The engines are locals of the test functions and are gone by now, so nothing uses the server
    // or the directory any more.
    m_hs.reset();
    m_dir.reset();
}

void TstCryptoCrossSigning::deviceSignaturesFollowTheAcceptedIdentity()
{
    BareEngine alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    QVERIFY(alice.start());
    RogueDevice phone(*m_hs, m_hs->createUser("bob"));
    // Logging in again gives the same user a second device; createUser would have made another
    // user.
    RogueDevice laptop(*m_hs, m_hs->login("bob"));
    QCOMPARE(phone.upload(), 200);
    QCOMPARE(laptop.upload(), 200);
    const QString bob = phone.account().userId;
    Identity first;
    QCOMPARE(first.publish(*m_hs, phone.account()), 200);
    QCOMPARE(first.signDevice(*m_hs, phone), 200);
    // Bob's keys, identity and signature are all on the server before he becomes a room member
    // here, so one refresh brings in the whole state checked below.
    alice.engine().setRoomMembers(kRoom, { alice.account().userId, bob }, {});
    QVERIFY(alice.refreshDevices());
    DeviceTracker &devices = *alice.engine().devices();
    QVERIFY(devices.isCrossSigned(bob, phone.account().deviceId));
    QVERIFY(!devices.isCrossSigned(bob, laptop.account().deviceId));
    QVERIFY(!devices.isVerified(bob, phone.account().deviceId)); // nobody compared emoji

    // A message from the signed device is authentic; one from the unsigned device warns.
    for (RogueDevice *d : { &phone, &laptop }) {
        // roomKey and groupEvent take no session ID and work on the device's current session, so
        // the session has to be made first.
        d->newGroupSession();
        alice.deliver({ d->olmEvent(alice.party(), "m.room_key", d->roomKey(kRoom)) });
    }
    const DecryptionResult fromPhone = alice.engine().decrypt(kRoom, phone.groupEvent(kRoom, "$p", "signed"));
    const DecryptionResult fromLaptop
        = alice.engine().decrypt(kRoom, laptop.groupEvent(kRoom, "$l", "unsigned"));
    // Trust is reported beside the result and does not block it: the unsigned laptop's message
    // still opens.
    QVERIFY(fromPhone.ok && fromLaptop.ok);
    QCOMPARE(fromPhone.trust, SenderTrust::Authentic);
    QCOMPARE(fromLaptop.trust, SenderTrust::UnsignedDevice);
    QVERIFY(describeSenderTrust(fromLaptop.trust).contains("not verified by its owner"));

    // A new identity signs the laptop: until it is accepted, signatures count only against the old one.
    Identity second;
    QCOMPARE(second.publish(*m_hs, phone.account(), true), 200);
    // The phone keeps its signature from the old self-signing key, so accepting the new identity
    // must swap the two answers.
    QCOMPARE(second.signDevice(*m_hs, laptop), 200);
    // Bob is named as a user whose keys changed, which gives the next refresh a reason to query
    // him again.
    alice.deliver({}, { bob });
    QVERIFY(alice.refreshDevices());
    QVERIFY(alice.engine().identityNeedsApproval(bob));
    QVERIFY(!devices.isCrossSigned(bob, laptop.account().deviceId));
    // The listener may be empty. No refresh follows, so the signatures already fetched must be
    // judged anew against the accepted key.
    QVERIFY(alice.engine().acceptChangedIdentity(bob, {}));
    QVERIFY(devices.isCrossSigned(bob, laptop.account().deviceId));
    QVERIFY(!devices.isCrossSigned(bob, phone.account().deviceId));
}

void TstCryptoCrossSigning::ownVerifiedDeviceAnswersOurKeyRequest()
{
    BareEngine alice(*m_hs, m_hs->createUser("alice"), m_dir->path());
    QVERIFY(alice.start());
    RogueDevice other(*m_hs, m_hs->login("alice")); // Alice's other device
    QCOMPARE(other.upload(), 200);
    Identity identity;
    QCOMPARE(identity.publish(*m_hs, other.account()), 200);
    QCOMPARE(identity.signDevice(*m_hs, other), 200);
    RogueDevice bob(*m_hs, m_hs->createUser("bob"));
    QCOMPARE(bob.upload(), 200);
    const QString a = alice.account().userId;
    alice.engine().setRoomMembers(kRoom, { a, bob.account().userId }, {});
    // The other device, the identity and the signature were uploaded after alice started, so her
    // own user has to be marked as changed too.
    alice.deliver({}, { a });
    QVERIFY(alice.refreshDevices());
    QVERIFY(alice.engine().devices()->isCrossSigned(a, other.account().deviceId));
    QVERIFY(alice.engine().devices()->setIdentityVerified(a)); // as an emoji comparison would
    // A verified identity plus a device signed by it makes the device verified, with no mark on
    // the device itself.
    QVERIFY(alice.engine().devices()->isVerified(a, other.account().deviceId));

    // Bob's key never reached this device: it asks the verified one.
    const QString session = bob.newGroupSession();
    // Both forms of the key are taken before groupEvent encrypts. A key exported afterwards would
    // start at a later index and could not open this event.
    const QJsonObject direct = bob.roomKey(kRoom);
    const QJsonObject forwarded = bob.forwardedKey(kRoom, bob.curve(), bob.ed25519());
    const QJsonObject event = bob.groupEvent(kRoom, "$b", "for alice");
    // The failed decryption is what sets off the request, so it has to come before the look into
    // the store.
    QCOMPARE(alice.engine().decrypt(kRoom, event).failure, QString(reason::UnknownSession));
    QVERIFY(alice.engine().store()->keyRequest(kRoom, bob.curve(), session));
    const auto pending = [&] {
        // Missing JSON entries read as 0 here, so the count can be polled while the request is
        // still on its way.
        const QJsonObject info = m_hs->control("GET", "/users/" + QUrl::toPercentEncoding(a)).body;
        return info["devices"][other.account().deviceId]["pending_to_device"].toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(pending(), 1, kSlowMs);

    alice.deliver({ other.olmEvent(alice.party(), "m.forwarded_room_key", forwarded) });
    DecryptionResult r = alice.engine().decrypt(kRoom, event);
    QVERIFY2(r.ok, qPrintable(r.failure));
    // The forwarder vouches for the key, but nothing proves that Bob's device made it. The message
    // opens, yet stays unauthenticated even though the forwarding device is verified.
    QCOMPARE(r.trust, SenderTrust::Unauthenticated);

    // The same key straight from Bob replaces the second-hand copy.
    alice.deliver({ bob.olmEvent(alice.party(), "m.room_key", direct) });
    r = alice.engine().decrypt(kRoom, event);
    QVERIFY(r.ok);
    // Bob has published no identity, so there is no owner's signature for his device to lack.
    // UnsignedDevice in the test above concerns a user who does have one.
    QCOMPARE(r.trust, SenderTrust::Authentic);

    // Once answered, a second forward of another session is not taken.
    const QString unasked = bob.newGroupSession();
    alice.deliver({ other.olmEvent(
        alice.party(), "m.forwarded_room_key", bob.forwardedKey(kRoom, bob.curve(), bob.ed25519())) });
    QVERIFY(!alice.engine().store()->inboundGroupSession(bob.curve(), unasked));
}

QTEST_GUILESS_MAIN(TstCryptoCrossSigning)
#include "tst_crypto_crosssigning.moc"
