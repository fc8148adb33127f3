// Message pictures from the simulated panel through the chat picture store: shared downloads,
// the bounded memory, protection and refusals, the token kept to the API's own origin, the clear
// of a sign-out, and bad pictures.
#include "core/chat/chat_media_store.h"
#include "core/network/customer_api_client.h"
#include "trust/trust.h"

#include "chat_panel.h"
#include "test_https_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace zelmor::testing {

// Reads message pictures from the simulated panel through one picture store and checks the answer,
// what the store still holds and how many requests reached the panel. A test has the panel make a
// picture with pictureAt, passes it to store.read with a size name and runs the result to its end
// with runUntilDone. readsOf then counts the downloads in the panel's log, which the base set-up
// has cleared. The store is a member of the fixture, so each test starts with a new one.
class ChatPictures : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        store.attach(prefs);
    }
    // A picture the panel serves, as a message carries it.
    static ChatMedia pictureAt(qint64 id, QJsonObject facts = {})
    {
        // Inserted last, so the argument replaces an "id" that the facts may carry.
        facts.insert(QStringLiteral("id"), id);
        const QJsonValue answer = runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/media"), facts));
        return *ChatMedia::fromJson(answer.toObject().value(QStringLiteral("media")).toVariant());
    }
    // Counts by path alone: the read of 7401 with ?size=thumb is counted under /chat/media/7401,
    // so different sizes of one picture add up here.
    static int readsOf(qint64 id) { return int(requestsTo(QStringLiteral("/chat/media/%1").arg(id)).size()); }

    ChatMediaStore store;
};

TEST_F(ChatPictures, ReadersShareOneDownloadAndTheSixtyFirstPictureEvictsTheFirst)
{
    const ChatMedia first = pictureAt(7001);
    // Both reads are asked for before either is waited on. Waiting for the first one here would
    // test the held copy instead of the shared download.
    auto a = store.read(first, QStringLiteral("thumb"));
    auto b = store.read(first, QStringLiteral("thumb"));
    const MediaAnswer one = runUntilDone(std::move(a));
    const MediaAnswer two = runUntilDone(std::move(b));
    ASSERT_TRUE(one.bytes);
    EXPECT_TRUE(one.bytes->startsWith("\x89PNG"));
    EXPECT_EQ(one, two);
    EXPECT_EQ(readsOf(7001), 1) << "two readers, one request";
    // The log masks the token, so this shows that a bearer header was sent, not which token was in
    // it.
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/media/7001"))
                  .first()
                  .value(QStringLiteral("headers"))
                  .toObject()
                  .value(QStringLiteral("authorization")),
        QStringLiteral("Bearer ***"));
    EXPECT_EQ(runUntilDone(store.read(first, QStringLiteral("thumb"))), one);
    EXPECT_EQ(readsOf(7001), 1) << "held";

    // 7002 to 7060 are 59 pictures, which with 7001 fill the store to its bound of 60. 7061 is
    // then the sixty-first and pushes out 7001, while the count stays at 60.
    for (qint64 id = 7002; id <= 7060; ++id)
        ASSERT_TRUE(runUntilDone(store.read(pictureAt(id), QStringLiteral("thumb"))).bytes);
    EXPECT_EQ(store.heldCount(), 60);
    EXPECT_TRUE(store.holds(first, QStringLiteral("thumb")));
    ASSERT_TRUE(runUntilDone(store.read(pictureAt(7061), QStringLiteral("thumb"))).bytes);
    EXPECT_EQ(store.heldCount(), 60);
    EXPECT_FALSE(store.holds(first, QStringLiteral("thumb"))) << "stored earliest, read a moment ago";
    // pictureAt makes a new object here and the store still finds it, so a held picture is known
    // by its values, not by the object that was read.
    EXPECT_TRUE(store.holds(pictureAt(7002), QStringLiteral("thumb")));
}

TEST_F(ChatPictures, ProtectedPicturesAreNeverHeldAndRefusalsAreWorded)
{
    // The first read is served but not kept, so the second has to go to the panel again and is
    // told that the picture was already opened. That makes two requests.
    const ChatMedia once = pictureAt(7100, { { "protection", "view_once" } });
    EXPECT_TRUE(runUntilDone(store.read(once, QStringLiteral("thumb"))).bytes);
    EXPECT_FALSE(store.holds(once, QStringLiteral("thumb")));
    EXPECT_EQ(runUntilDone(store.read(once, QStringLiteral("thumb"))), MediaAnswer::refused(MediaRefusal::alreadyOpened));
    EXPECT_EQ(readsOf(7100), 2);

    // The refusal in the allow_save row is not compared: that picture is served, and the loop
    // checks only that it is not held.
    for (const auto &[facts, refusal] : std::initializer_list<std::pair<QJsonObject, MediaRefusal>> {
             { { { "allow_save", false } }, MediaRefusal::couldNotLoad },
             { { { "expired", true } }, MediaRefusal::expired },
             { { { "gone", true } }, MediaRefusal::gone },
             { { { "mobile_only", true } }, MediaRefusal::notOnWeb },
             { { { "body", "empty" } }, MediaRefusal::gone },
         }) {
        // Static, so it goes on counting between the rows: they get 7201 to 7205, and no row meets
        // a picture of another.
        static qint64 id = 7200;
        const ChatMedia media = pictureAt(++id, facts);
        const MediaAnswer answer = runUntilDone(store.read(media, QStringLiteral("original")));
        if (facts.contains(QStringLiteral("allow_save"))) {
            EXPECT_TRUE(answer.bytes) << "served, but not held";
            EXPECT_FALSE(store.holds(media, QStringLiteral("original")));
            continue;
        }
        EXPECT_EQ(answer, MediaAnswer::refused(refusal)) << QJsonDocument(facts).toJson().toStdString();
    }

    // A poster without its own address is the thumb, held under the poster's key.
    ChatMedia video = pictureAt(7300);
    video.kind = QStringLiteral("video");
    EXPECT_FALSE(store.held(video)) << "held never downloads";
    EXPECT_TRUE(runUntilDone(store.read(video, QStringLiteral("poster"))).bytes);
    EXPECT_TRUE(store.held(video));

    ChatMedia nowhere = pictureAt(7301);
    // The panel does know 7301, so the refusal comes from the missing address, before a request is
    // made.
    nowhere.thumbUrl.clear();
    EXPECT_EQ(runUntilDone(store.read(nowhere, QStringLiteral("thumb"))), MediaAnswer::refused(MediaRefusal::gone));
    EXPECT_EQ(readsOf(7301), 0);

    // The error code says gone but the status is 503, and the answer has to be couldNotLoad. The
    // queued answer serves one request, so the last read below gets the real picture.
    runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "GET" }, { "path", "/api/customer/v1/chat/media/7302" } } },
            { "status", 503 }, { "error", QJsonObject { { "code", "customer_chat_media_gone" } } } }));
    EXPECT_EQ(runUntilDone(store.read(pictureAt(7302), QStringLiteral("thumb"))), MediaAnswer::refused(MediaRefusal::couldNotLoad));
    EXPECT_FALSE(store.holds(pictureAt(7302), QStringLiteral("thumb"))) << "a refusal is never remembered";
    EXPECT_TRUE(runUntilDone(store.read(pictureAt(7302), QStringLiteral("thumb"))).bytes) << "asked again";
}

TEST_F(ChatPictures, TheTokenGoesOnlyToTheApiOriginAndAClearForgetsEverything)
{
    // A second server records the headers it gets. The client trusts its CA for this read; the
    // customer client is made again so that it takes that trust.
    TestPki::trustTestCa();
    CustomerApiClient::instance().reset();
    TestHttpsServer elsewhere;
    const QByteArray png
        = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC");
    elsewhere.setHandler([png](const TestHttpRequest &) {
        TestHttpReply reply;
        reply.body = png;
        reply.headers << qMakePair(QByteArray("content-type"), QByteArray("image/png"));
        return reply;
    });
    ASSERT_TRUE(elsewhere.start());
    ChatMedia foreign = pictureAt(7400);
    foreign.thumbUrl = elsewhere.origin() + QStringLiteral("/media/7400.png");
    EXPECT_EQ(runUntilDone(store.read(foreign, QStringLiteral("thumb"))).bytes, png);
    // Without a recorded request there would be no headers to look at, and first() needs a list
    // that is not empty.
    ASSERT_EQ(elsewhere.requests().size(), 1);
    EXPECT_FALSE(elsewhere.requests().first().headers.contains("authorization")) << "no token for another host";

    // Back to the panel's trust in the same order as above: the certificates first, then the
    // client, which takes its trust when it is made again.
    PanelFixture::exportTrustEnvironment();
    trust::reloadExtraCaCertificates();
    CustomerApiClient::instance().reset();
    ChatMedia absolute = pictureAt(7401);
    absolute.thumbUrl = PanelFixture::info().apiBase + QStringLiteral("/chat/media/7401?size=thumb");
    EXPECT_TRUE(runUntilDone(store.read(absolute, QStringLiteral("thumb"))).bytes) << "the API's own origin, written out, gets it";

    // Another server's message 7401 must not show this one's picture.
    store.clear();
    EXPECT_EQ(store.heldCount(), 0);
    EXPECT_FALSE(store.holds(absolute, QStringLiteral("thumb")));
    EXPECT_TRUE(runUntilDone(store.read(absolute, QStringLiteral("thumb"))).bytes);
    // One read before the clear and one after it. A copy that outlived the clear would leave this
    // at 1.
    EXPECT_EQ(readsOf(7401), 2);
}

TEST_F(ChatPictures, AClearWhileAPictureIsOnItsWayKeepsItOut)
{
    const ChatMedia media = pictureAt(7500);
    runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "GET" }, { "path", "/api/customer/v1/chat/media/7500" } } },
            { "status", 200 }, { "body", "slow" }, { "delay_ms", 300 } }));
    auto pending = store.read(media, QStringLiteral("thumb"));
    // Called between asking and waiting. The 300 ms delay above keeps the answer from arriving
    // before the clear.
    store.clear();
    runUntilDone(std::move(pending));
    EXPECT_FALSE(store.holds(media, QStringLiteral("thumb"))) << "it belongs to the account that was left";
}

TEST_F(ChatPictures, BadPicturesAndNoTokenAreRefusalsNeverCrashes)
{
    EXPECT_EQ(runUntilDone(store.read(pictureAt(7600, { { "body", "huge" } }), QStringLiteral("original"))),
        MediaAnswer::refused(MediaRefusal::couldNotLoad))
        << "50 MB";
    const MediaAnswer truncated = runUntilDone(store.read(pictureAt(7601, { { "body", "truncated" } }), QStringLiteral("original")));
    ASSERT_TRUE(truncated.bytes) << "the store passes bytes on; the view decodes them off the UI thread";
    runUntilDone(prefs->removeSecureKey(SessionKeys::apiToken));
    // Cleared after the token is gone, so the count below covers just the read without one.
    clearLog();
    EXPECT_EQ(runUntilDone(store.read(pictureAt(7602), QStringLiteral("thumb"))), MediaAnswer::refused(MediaRefusal::couldNotLoad));
    EXPECT_EQ(readsOf(7602), 0) << "no request without a token";
}

} // namespace zelmor::testing
