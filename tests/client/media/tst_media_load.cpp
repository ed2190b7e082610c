// Loading media with the account's token against the fake homeserver: one request per address,
// decryption of attachments, and every way a load can fail.
#include "MediaTestSupport.h"
#include "client/media/LinkPreviews.h"
#include "client/media/MediaCache.h"
#include "client/media/MediaLoad.h"
#include "client/media/MediaUrls.h"
#include "matrix/ScriptedServer.h"
#include "matrix/crypto/Attachment.h"
#include "matrix/http/Redirects.h"
#include "support/Waits.h"

#include <QJsonArray>

using quillo::test::kSlowMs;
using namespace quillo;
using namespace quillo::client;
using namespace quillo::test;
using namespace Qt::StringLiterals;

namespace {

// Collects the answers of asynchronous loads.
struct Answers {
    // Passed as the context of each callback from next(). Being a QObject, it also makes Answers
    // impossible to copy, so the this pointer captured there stays good for as long as the test's
    // local variable lives.
    QObject context;
    // In order of arrival, which need not be the order of the calls when several loads run at
    // once. An empty string stands for a load that failed.
    QStringList got;
    // Each call makes a separate callback that appends to the same list, so the size of got is the
    // number of loads that have answered. A load that answered twice would show up as an extra
    // entry.
    matrix::Callback<QString> next()
    {
        return matrix::Callback<QString>(&context, [this](QString s) { got << s; });
    }
};

QString mediaId(const QString &mxc)
{
    return mxc.section(u'/', -1);
}

} // namespace

// One server, one account and one client serve all tests, and MediaCache::instance() also lives on
// between them. Tests therefore upload their own media and count requests by its id instead of
// relying on an empty cache.
class TstMediaLoad : public QObject {
    Q_OBJECT

    FakeHomeserver hs;
    FakeAccount alice;
    // Declared after the server so that it is destroyed before it.
    std::unique_ptr<matrix::Client> client;

private slots:
    // The order matters: the account is created on the running server, and the client is built
    // from that account.
    void initTestCase()
    {
        QVERIFY2(hs.start(), qPrintable(hs.errorString()));
        alice = hs.createUser(u"alice"_s);
        client = clientFor(hs, alice);
    }
    // Runs before every test function and every data row, so the request counts in a test start
    // from zero.
    void init() { hs.control("DELETE", u"/requests"_s); }

    void loadsEachAddressOnce()
    {
        const QByteArray picture = png(Qt::red);
        const QString mxc = upload(*client, picture, "image/png");
        QVERIFY(!mxc.isEmpty());
        const QString url = downloadUrl(client.get(), mxc);
        Answers a;
        loadAuthedMedia(client.get(), url, a.next());
        // Called before the event loop has run, so the first load cannot have finished: this one
        // has to join it instead of finding a cached entry. The single request counted below
        // proves that.
        loadAuthedMedia(client.get(), url, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 2, kSlowMs);
        QVERIFY(a.got[0].startsWith("image://media/"_L1));
        QCOMPARE(a.got[1], a.got[0]);
        // A cached address answers at once.
        loadAuthedMedia(client.get(), url, a.next());
        // Compared without waiting: the callback must have run inside the call itself.
        QCOMPARE(a.got.size(), 3);
        QCOMPARE(a.got[2], a.got[0]);
        QCOMPARE(requestsTo(hs, mediaId(mxc)), 1);
        // The answer doubles as the cache key, so it leads back to the stored bytes.
        QCOMPARE(MediaCache::instance().item(a.got[0])->bytes, picture);
    }

    void decryptsAnAttachmentOnce()
    {
        const QByteArray secret = "the plans, in full";
        const auto enc = matrix::crypto::encryptAttachment(secret);
        const QString mxc = upload(*client, enc.ciphertext, "application/octet-stream");
        const QString url = downloadUrl(client.get(), mxc);
        // The key data from the encryption, completed with the uploaded address to form the
        // description of an encrypted file.
        QJsonObject file = enc.file;
        file.insert("url"_L1, mxc);
        Answers a;
        loadAuthedMedia(client.get(), url, file, a.next());
        loadAuthedMedia(client.get(), url, file, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 2, kSlowMs);
        QVERIFY(!a.got[0].isEmpty());
        QCOMPARE(a.got[1], a.got[0]);
        loadAuthedMedia(client.get(), url, file, a.next());
        // value() gives an empty string if the third answer is not there yet, so the comparison
        // fails cleanly instead of indexing past the end.
        QCOMPARE(a.got.value(2), a.got[0]);
        // Counted before the plain load below, which makes a request of its own.
        QCOMPARE(requestsTo(hs, mediaId(mxc)), 1);
        QCOMPARE(MediaCache::instance().item(a.got[0])->bytes, secret);

        // The same address without decryption is another entry: the ciphertext as stored.
        loadAuthedMedia(client.get(), url, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 4, kSlowMs);
        QVERIFY(a.got[3] != a.got[0]);
        QCOMPARE(MediaCache::instance().item(a.got[3])->bytes, enc.ciphertext);
    }

    // Each row names a scene, and failuresAnswerEmpty() breaks exactly one thing for it.
    void failuresAnswerEmpty_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("tampered ciphertext hash") << u"hash"_s;
        QTest::newRow("unknown media") << u"404"_s;
        QTest::newRow("refused token") << u"401"_s;
        QTest::newRow("larger than the cap") << u"oversize"_s;
        QTest::newRow("empty address") << u"empty"_s;
        QTest::newRow("no client") << u"noclient"_s;
    }
    void failuresAnswerEmpty()
    {
        QFETCH(QString, scene);
        // Declared outside the branches because c may point into it until the load has answered.
        std::unique_ptr<matrix::Client> other;
        matrix::Client *c = client.get();
        // A good address to begin with, so scenes that change only the client or the token fail
        // for that reason alone.
        QString url = downloadUrl(c, upload(*c, "plain bytes", "text/plain"));
        // Left empty, the load does no decryption; only the hash scene fills it.
        std::optional<QJsonObject> file;
        if (scene == "hash"_L1) {
            const auto enc = matrix::crypto::encryptAttachment("secret");
            QByteArray tampered = enc.ciphertext;
            // Flips the lowest bit of the first byte. The length stays the same, but the data no
            // longer matches the hash recorded in enc.file.
            tampered[0] = char(tampered[0] ^ 1);
            url = downloadUrl(c, upload(*c, tampered, "application/octet-stream"));
            file = enc.file;
        } else if (scene == "404"_L1) {
            url = downloadUrl(c, u"mxc://localhost/nosuchmedia"_s);
        } else if (scene == "401"_L1) {
            // A copy, so the shared account keeps its working token for the other tests.
            FakeAccount bad = alice;
            bad.accessToken = u"revoked"_s;
            other = clientFor(hs, bad);
            c = other.get();
        } else if (scene == "oversize"_L1) {
            // One byte over the cap, the smallest size that must be refused.
            url = downloadUrl(c, generatedMedia(hs, kMaxLoadedMediaBytes + 1, u"image/png"_s));
        } else if (scene == "empty"_L1) {
            url.clear();
        } else if (scene == "noclient"_L1) {
            c = nullptr;
        }
        // Read after the uploads and just before the load, so any growth seen afterwards comes
        // from the failed load.
        const int cached = MediaCache::instance().size();
        Answers a;
        loadAuthedMedia(c, url, file, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 1, 30000);
        QCOMPARE(a.got[0], QString());
        QCOMPARE(MediaCache::instance().size(), cached);
    }

    void failureIsNotCached()
    {
        const QString mxc = upload(*client, png(Qt::blue), "image/png");
        const QString url = downloadUrl(client.get(), mxc);
        // The fault has to be used up by the first load, since the second one is expected to
        // succeed at the same address.
        QVERIFY(hs.injectFault("/download/.*" + mediaId(mxc), FakeHomeserver::Fault::ServerError));
        Answers a;
        loadAuthedMedia(client.get(), url, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 1, kSlowMs);
        QCOMPARE(a.got[0], QString());
        loadAuthedMedia(client.get(), url, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 2, kSlowMs);
        QVERIFY(!a.got[1].isEmpty());
    }

    void tokenNeverLeavesTheHomeserver()
    {
        // Records whatever reaches it; the test passes only if that is nothing.
        ScriptedServer elsewhere([](const ScriptedServer::Request &) { return ScriptedServer::Answer {}; });
        QVERIFY(elsewhere.isListening());
        Answers a;
        // The path looks like a genuine media download and only the origin is foreign, so a check
        // of the path alone would let the token out.
        loadAuthedMedia(
            client.get(), elsewhere.baseUrl() + "/_matrix/client/v1/media/download/localhost/x"_L1, a.next());
        fetchMediaDataUrl(
            client.get(), elsewhere.baseUrl() + "/_matrix/client/v1/media/download/localhost/y"_L1, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 2, kSlowMs);
        QCOMPARE(a.got, QStringList({ QString(), QString() }));
        // Gives a stray request time to arrive before the list is checked, as the empty answers
        // could come before it.
        QTest::qWait(50);
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // Media addresses ask for allow_redirect=true; a redirect is followed to the homeserver's own
    // origin (with the token) or to https elsewhere (without it), never to plain http elsewhere.
    void followsMediaRedirects()
    {
        const QByteArray picture = png(Qt::yellow);
        const QString mxc = upload(*client, picture, "image/png");
        const QString url = downloadUrl(client.get(), mxc);
        // The authenticated path refuses a request without the token: the second try carried it.
        QVERIFY(hs.injectRedirect("/download/.*" + mediaId(mxc), u"{path}?{query}&moved=1"_s));
        Answers a;
        loadAuthedMedia(client.get(), url, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 1, kSlowMs);
        QVERIFY(!a.got[0].isEmpty());
        QCOMPARE(MediaCache::instance().item(a.got[0])->bytes, picture);
        // The redirected request and the one that followed it.
        QCOMPARE(requestsTo(hs, mediaId(mxc)), 2);

        // Plain http on another origin: not followed, and that host hears nothing.
        ScriptedServer elsewhere([&](const ScriptedServer::Request &) {
            // A valid picture, so wrongly following the redirect would also show as a non-empty
            // answer.
            return ScriptedServer::Answer { 200, picture, { { "Content-Type", "image/png" } } };
        });
        QVERIFY(elsewhere.isListening());
        const QString other = upload(*client, png(Qt::cyan), "image/png");
        QVERIFY(hs.injectRedirect("/download/.*" + mediaId(other), elsewhere.baseUrl() + "{path}"_L1));
        loadAuthedMedia(client.get(), downloadUrl(client.get(), other), a.next());
        // A redirect that never ends gives up.
        const QString looping = upload(*client, png(Qt::magenta), "image/png");
        // Redirects the address to itself 50 times. A loader without a limit of its own would get
        // through them all and receive the picture; the bound of 10 requests below shows that it
        // stopped early.
        QVERIFY(hs.injectRedirect("/download/.*" + mediaId(looping), u"{path}?{query}"_s, 50));
        loadAuthedMedia(client.get(), downloadUrl(client.get(), looping), a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 3, kSlowMs);
        // Skips the answer of the first redirect. The other two may arrive in either order, which
        // makes no difference as both are empty.
        QCOMPARE(a.got.mid(1), QStringList({ QString(), QString() }));
        QVERIFY(elsewhere.requests().isEmpty());
        QVERIFY(requestsTo(hs, mediaId(looping)) < 10);
        // Fewer than 10 of the 50 redirects were used, so the rest are removed here.
        QVERIFY(hs.clearFaults());
    }

    // The two results are separate: a target may be followed and still not receive the token. No
    // network is involved, only the two rule functions.
    void redirectRules_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("getsToken");
        QTest::newRow("https elsewhere") << u"https://cdn.example.org/f"_s << true << false;
        QTest::newRow("http elsewhere") << u"http://cdn.example.org/f"_s << false << false;
        QTest::newRow("same origin") << u"https://hs.example.org/_matrix/x"_s << true << true;
        QTest::newRow("same origin, explicit port") << u"https://HS.example.org:443/x"_s << true << true;
        // Port 8448 against the default 443 makes another origin: followed, but without the token.
        QTest::newRow("same host, other port") << u"https://hs.example.org:8448/x"_s << true << false;
        QTest::newRow("downgrade to http") << u"http://hs.example.org/x"_s << false << false;
        // Refused although it is https, because the address carries a name and password.
        QTest::newRow("user info") << u"https://me:pw@cdn.example.org/f"_s << false << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false << false;
    }
    void redirectRules()
    {
        QFETCH(QString, target);
        QFETCH(bool, allowed);
        QFETCH(bool, getsToken);
        const QUrl home(u"https://hs.example.org"_s);
        QCOMPARE(matrix::redirectAllowed(QUrl(target), home), allowed);
        QCOMPARE(matrix::sameOrigin(QUrl(target), home), getsToken);
    }

    // Previews through the homeserver: asked once per address (without its fragment), none for a
    // page with only a site name, and after a 404 from the service nothing more is asked.
    void linkPreviews()
    {
        // Previews and the mark for a missing service outlast a single client call, so the test
        // starts from a clean state.
        forgetLinkPreviews();
        const QString mxc = upload(*client, png(Qt::gray), "image/png");
        // The keys are the addresses the fake knows. The first has no fragment, so asking for
        // page#part finds it only if the fragment is removed before the request.
        QVERIFY(hs.control("POST", u"/config"_s,
                      QJsonObject { { u"url_previews"_s,
                          QJsonObject { { u"https://a.example/page"_s,
                                            QJsonObject { { u"og:title"_s, u"A page"_s },
                                                { u"og:description"_s, u"About it"_s },
                                                { u"og:site_name"_s, u"Example"_s }, { u"og:image"_s, mxc } } },
                              { u"https://b.example/"_s, QJsonObject { { u"og:site_name"_s, u"Only B"_s } } },
                              { u"https://c.example/"_s, QJsonObject { { u"og:title"_s, u"C"_s } } } } } })
                .status
            == 200);
        QList<std::optional<LinkPreviewInfo>> got;
        QObject context;
        auto ask = [&](const QString &url) {
            getLinkPreview(client.get(), url,
                matrix::Callback<std::optional<LinkPreviewInfo>>(
                    &context, [&](std::optional<LinkPreviewInfo> info) { got << info; }));
        };
        ask(u"https://a.example/page#part"_s);
        ask(u"https://a.example/page#part"_s); // joins the first request
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 2, kSlowMs);
        QVERIFY(got[0]);
        // The result keeps the address as asked, fragment included, and its image is already a
        // scaled address instead of the mxc one.
        QCOMPARE(*got[0],
            (LinkPreviewInfo { u"https://a.example/page#part"_s, u"A page"_s, u"About it"_s, u"Example"_s,
                scaledImageUrl(client.get(), mxc, 600, 600) }));
        QCOMPARE(got[1], got[0]);
        ask(u"https://a.example/page#part"_s); // cached
        QCOMPARE(got.size(), 3);
        QCOMPARE(requestsTo(hs, u"preview_url"_s), 1);

        ask(u"https://b.example/"_s);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 4, kSlowMs);
        QVERIFY(!got[3]);

        // The fake answers 404 for an address it does not know: the service counts as missing.
        ask(u"https://unknown.example/"_s);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 5, kSlowMs);
        QVERIFY(!got[4]);
        ask(u"https://c.example/"_s);
        // Answered inside the call and empty, although the fake has a title for this address: the
        // earlier 404 has switched previews off.
        QCOMPARE(got.size(), 6);
        QVERIFY(!got[5]);
        // One each for the a, b and unknown addresses; the repeats and the c address added none.
        QCOMPARE(requestsTo(hs, u"preview_url"_s), 3);
        // Clears the missing-service mark, which would otherwise silence later previews in this
        // process.
        forgetLinkPreviews();
    }

    void clientGoneMidLoadAnswersEmpty()
    {
        // A client of its own, so destroying it leaves the shared one usable.
        auto doomed = clientFor(hs, alice);
        const QString mxc = upload(*doomed, png(Qt::green), "image/png");
        QVERIFY(hs.injectFault("/download/.*" + mediaId(mxc), FakeHomeserver::Fault::Hang, 1, 3000));
        const QString url = downloadUrl(doomed.get(), mxc);
        Answers a;
        loadAuthedMedia(doomed.get(), url, a.next());
        // Runs the event loop so that the request is under way when its client is destroyed.
        QTest::qWait(100);
        doomed.reset();
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 1, kSlowMs);
        QCOMPARE(a.got[0], QString());
        // Nothing is left waiting: the next load of the address fetches again.
        loadAuthedMedia(client.get(), url, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 2, 10000);
        QVERIFY(!a.got[1].isEmpty());
    }

    // The limit is inclusive: 524288 bytes are given and 524289 are refused.
    void dataUrls_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("given");
        QTest::newRow("600 KiB is refused") << qint64(600 * 1024) << false;
        QTest::newRow("just over 512 KiB is refused") << kMaxDataUrlBytes + 1 << false;
        QTest::newRow("512 KiB exactly") << kMaxDataUrlBytes << true;
    }
    void dataUrls()
    {
        QFETCH(qint64, size);
        QFETCH(bool, given);
        const QString url = downloadUrl(client.get(), generatedMedia(hs, size, u"image/png"_s));
        Answers a;
        fetchMediaDataUrl(client.get(), url, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 1, kSlowMs);
        if (!given) {
            QCOMPARE(a.got[0], QString());
            return;
        }
        const QString prefix = u"data:image/png;base64,"_s;
        QVERIFY(a.got[0].startsWith(prefix));
        const QByteArray bytes = QByteArray::fromBase64(a.got[0].mid(prefix.size()).toLatin1());
        QCOMPARE(bytes.size(), size);
        // A byte beyond the first 256, so the content is checked as well as the length.
        QCOMPARE(quint8(bytes[257]), quint8(1));
    }

    void dataUrlIsNotCachedAndKeepsTheTypeSafe()
    {
        const QString url = downloadUrl(client.get(), upload(*client, "<b>x</b>", "text/html;charset=utf-8"));
        Answers a;
        fetchMediaDataUrl(client.get(), url, a.next());
        fetchMediaDataUrl(client.get(), url, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 2, kSlowMs);
        // The charset parameter is dropped: only text/html reaches the data address.
        QCOMPARE(
            a.got[0], u"data:text/html;base64,"_s + QString::fromLatin1(QByteArray("<b>x</b>").toBase64()));
        // Two calls, two requests: neither joined nor cached, unlike loadAuthedMedia(). The query
        // is cut off first so that the id stands alone.
        QCOMPARE(requestsTo(hs, mediaId(url.section(u'?', 0, 0))), 2);

        // In a data address the first comma ends the header, so this type would cut it short and
        // turn the rest into content. The generic type is expected in its place.
        const QString odd = downloadUrl(client.get(), upload(*client, "x", "image/png,text/html"));
        fetchMediaDataUrl(client.get(), odd, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 3, kSlowMs);
        QVERIFY(a.got[2].startsWith("data:application/octet-stream;base64,"_L1));
    }

    void accountPictures()
    {
        const QByteArray picture = png(Qt::yellow);
        const QString mxc = upload(*client, picture, "image/png");
        // The user id is percent-encoded because it goes into the path: @ becomes %40 and :
        // becomes %3A.
        const auto put = hs.request("PUT",
            "/_matrix/client/v3/profile/"_L1 + QUrl::toPercentEncoding(alice.userId) + "/avatar_url"_L1,
            alice.accessToken, QJsonObject { { "avatar_url"_L1, mxc } });
        QCOMPARE(put.status, 200);
        const FakeAccount bob = hs.createUser(u"bob"_s);
        const FakeAccount carol = hs.createUser(u"carol"_s);
        // 600 KiB, over the 512 KiB limit for data addresses.
        const QString big = generatedMedia(hs, 600 * 1024, u"image/png"_s);
        QCOMPARE(
            hs.request("PUT",
                  "/_matrix/client/v3/profile/"_L1 + QUrl::toPercentEncoding(carol.userId) + "/avatar_url"_L1,
                  carol.accessToken, QJsonObject { { "avatar_url"_L1, big } })
                .status,
            200);

        Answers a;
        fetchAccountAvatarDataUrl(client.get(), alice.userId, a.next());
        fetchAccountAvatarDataUrl(client.get(), bob.userId, a.next()); // no picture
        fetchAccountAvatarDataUrl(client.get(), carol.userId, a.next()); // too large
        fetchAccountAvatarDataUrl(client.get(), u"@nobody:localhost"_s, a.next());
        fetchAccountAvatarDataUrl(nullptr, alice.userId, a.next());
        QTRY_COMPARE_WITH_TIMEOUT(a.got.size(), 5, kSlowMs);
        // Four of the five calls yield nothing. The answers are counted and searched, not indexed,
        // because their order of arrival is not fixed.
        QCOMPARE(a.got.count(QString()), 4);
        QVERIFY(a.got.contains(u"data:image/png;base64,"_s + QString::fromLatin1(picture.toBase64())));
        // The picture came through the avatar thumbnail at display size 96.
        QCOMPARE(requestsTo(hs, "/thumbnail/localhost/"_L1 + mediaId(mxc)), 1);
    }
};

// Provides an event loop without needing a display. The moc include below is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstMediaLoad)
#include "tst_media_load.moc"
