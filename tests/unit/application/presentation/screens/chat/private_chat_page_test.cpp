// The private chat page's state: the menu by capability, the card and its presence, clearing,
// reporting and what the thread is given.
#include "application/presentation/screens/chat/conversation_thread.h"
#include "application/presentation/screens/chat/private_chat_page.h"
#include "core/cache/screen_cache.h"
#include "core/members/members_neighbours.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/live_event_notifier.h"
#include "core/policy/app_permissions.h"
#include "core/time/clock.h"

#include "../../../../core/chat/chat_store_fixture.h"
#include "recording_socket_holder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// The process-wide toasts keep the clock they were first made with: make them on the real one,
// not on a test's clock that ends with the test.
inline void toastsOnTheRealClock(zelmor::Clock &testClock)
{
    // The order matters: the test's clock is taken away, the toasts are made while it is gone, and
    // then it is put back. Once the toasts exist, the middle step only fetches them.
    zelmor::Clock::setInstance(nullptr);
    zelmor::AppNotifications::instance();
    zelmor::Clock::setInstance(&testClock);
}

// Finds nobody: each search ends at once with no result, so the page has its directory without any
// request being made.
class NoDirectory final : public MembersNeighbours
{
public:
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString) override { co_return std::nullopt; }
};

// Stands in for everything the page reaches outside itself and writes down what it was asked: the
// thread configs, the number of card requests and the clearings. Tests set answer and clearWorks
// to choose what comes back.
class PrivateChatPageTest : public ChatStoreFixture
{
protected:
    void SetUp() override
    {
        ChatStoreFixture::SetUp();
        // The base's clock is named in full because this class has a clock member of its own,
        // which hides it. The page is given this class's one.
        toastsOnTheRealClock(PrefsFixture::clock);
        // The profile cache, the viewing marks and the toasts last for the whole process, so they
        // are emptied before and after each test; otherwise a card kept by one test could give the
        // next page a presence line too early.
        PeerProfileCache::instance().clear();
        ChatViewingMarks::instance().readAloudHolds = 0;
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        PeerProfileCache::instance().clear();
        ChatViewingMarks::instance().readAloudHolds = 0;
        AppNotifications::instance().clear();
        // The toasts outlive the fixture, so the overlay put in for the test is taken out again.
        AppNotifications::instance().setOverlay(nullptr);
        ChatStoreFixture::TearDown();
    }
    // Writes the whole set of capabilities as JSON under the key the permissions are stored at. It
    // is one value, so a key left out of a later call is gone, not kept.
    void allow(const QVariantMap &capabilities)
    {
        setString(AppPermissions::prefsKey, QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(capabilities)).toJson()));
    }
    // The dependencies are filled by position, so their order must match the struct. The functions
    // hold this fixture's pointer, so a page must not outlive the test that made it.
    std::unique_ptr<PrivateChatPageController> page()
    {
        PrivateChatPageController::Dependencies deps {
            std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}),
            &clock,
            std::make_shared<NoDirectory>(),
            [this](ChatThreadConfig config, QObject *) -> ChatThreadPort * {
                // The config is kept for the test to look at and no thread is handed back, so the
                // page has to work without one.
                threads.push_back(std::move(config));
                return nullptr;
            },
            [this](qint64) -> QCoro::Task<std::optional<PeerCard>> {
                ++fetches;
                // A copy: the member keeps its value for the next request.
                co_return decltype(answer)(answer);
            },
            [this](bool bothSides, qint64 userId) -> QCoro::Task<bool> {
                // Noted before the outcome is known, so a clearing that fails is listed too.
                cleared << QStringLiteral("%1 %2").arg(bothSides ? QStringLiteral("both") : QStringLiteral("own")).arg(userId);
                co_return clearWorks;
            },
            [](qint64 id) { return QStringLiteral("https://panel.test/avatar/") + QString::number(id); },
            {},
            [](QObject *) { return false; },
        };
        auto controller = std::make_unique<PrivateChatPageController>(std::move(deps));
        // These values come back in the thread's config: canSend false as canWrite false, and
        // unreadWhenOpened 3 as unreadAtOpen 3.
        controller->setInputs({ { QStringLiteral("userId"), 12 }, { QStringLiteral("displayName"), QStringLiteral("Ana") },
            { QStringLiteral("canRead"), true }, { QStringLiteral("canSend"), false }, { QStringLiteral("unreadWhenOpened"), 3 } });
        return controller;
    }
    static QStringList keysOf(const QVariantList &menu)
    {
        QStringList keys;
        for (const QVariant &entry : menu)
            keys << entry.toMap().value(QStringLiteral("key")).toString();
        return keys;
    }
    [[nodiscard]] QStringList toasts() const { return toastTexts(AppNotifications::instance()); }

    VirtualClock clock;
    std::vector<ChatThreadConfig> threads;
    // Empty means the request brought no card.
    std::optional<PeerCard> answer;
    QStringList cleared;
    bool clearWorks = true;
    int fetches = 0;
};

} // namespace

// The capabilities are read when the page is made, so each case sets them first and makes a new
// page. A change afterwards must not alter a menu that may already be open.
TEST_F(PrivateChatPageTest, TheMenuFollowsTheCapabilitiesOfWhenThePageWasMade)
{
    // The fixed entries are search, profile and report. Shared media goes in after search, and the
    // divider comes only with a clear entry below it, so a menu without clearing does not end in a
    // line.
    const struct
    {
        QVariantMap allowed;
        QStringList keys;
    } cases[] = {
        { { { QStringLiteral("chat_clear_own"), false }, { QStringLiteral("chat_clear_both"), false },
              { QStringLiteral("chat_shared_media"), false } },
            { QStringLiteral("search"), QStringLiteral("profile"), QStringLiteral("report") } },
        { { { QStringLiteral("chat_clear_own"), true }, { QStringLiteral("chat_clear_both"), false },
              { QStringLiteral("chat_shared_media"), true } },
            { QStringLiteral("search"), QStringLiteral("media"), QStringLiteral("profile"), QStringLiteral("report"),
                QStringLiteral("divider"), QStringLiteral("clear") } },
        { { { QStringLiteral("chat_clear_own"), true }, { QStringLiteral("chat_clear_both"), true },
              { QStringLiteral("chat_shared_media"), false } },
            { QStringLiteral("search"), QStringLiteral("profile"), QStringLiteral("report"), QStringLiteral("divider"),
                QStringLiteral("clear"), QStringLiteral("clear-both") } },
    };
    for (const auto &c : cases) {
        allow(c.allowed);
        auto made = page();
        EXPECT_EQ(keysOf(made->menu()), c.keys) << c.keys.join(u',').toStdString();
        // Turns the own-side clearing the other way and leaves the other two keys out, so a menu
        // read afresh would differ from the first one.
        allow({ { QStringLiteral("chat_clear_own"), !c.allowed.value(QStringLiteral("chat_clear_own")).toBool() } });
        EXPECT_EQ(keysOf(made->menu()), c.keys);
    }
}

TEST_F(PrivateChatPageTest, TheCardBringsPresenceAndThePictureAndTheThreadItsInputs)
{
    auto made = page();
    EXPECT_FALSE(made->hasCard());
    EXPECT_TRUE(made->presence().isEmpty());
    made->start();
    // Starting the page takes one hold and destroying it gives the hold back, as the last check
    // shows; a hold left behind would outlast the page, because the marks are shared by the
    // process.
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 1);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].scope, ChatScope::private_);
    EXPECT_EQ(threads[0].recipientId, 12);
    EXPECT_EQ(threads[0].peerName, QStringLiteral("Ana"));
    EXPECT_TRUE(threads[0].canRead);
    EXPECT_FALSE(threads[0].canWrite);
    EXPECT_EQ(threads[0].unreadAtOpen, 3);
    // No card: no presence line, no picture, and "Report" opens the general sheet.
    QSignalSpy report(made.get(), &PrivateChatPageController::reportWanted);
    // A first card request goes out without prime() being called. Waiting for it here means it
    // ends with no card and cannot pick up an answer set further down.
    waitUntil([&] { return fetches == 1; });
    made->report();
    ASSERT_EQ(report.size(), 1);
    EXPECT_TRUE(report[0][0].toMap().isEmpty());
    EXPECT_TRUE(made->pictureAddress().isEmpty());

    // Being online wins, an empty last_seen reads as "Offline", and other text is shown as it came
    // after "last seen". The cases run on one page, so each new card must replace the one before.
    const struct
    {
        const char *card;
        const char *presence;
    } cases[] = {
        { R"({"user_id": 12, "online": true})", "Online" },
        { R"({"user_id": 12, "last_seen": ""})", "Offline" },
        { R"({"user_id": 12, "last_seen": "yesterday 18:02", "has_avatar": true})", "last seen yesterday 18:02" },
    };
    for (const auto &c : cases) {
        answer = PeerCard::fromJson(jsonObject(c.card));
        runUntilDone(made->prime());
        EXPECT_EQ(made->presence(), QString::fromUtf8(c.presence)) << c.card;
    }
    // Rests on the last case above, the only one whose card says there is a picture.
    EXPECT_EQ(made->pictureAddress(), QStringLiteral("https://panel.test/avatar/12"));
    answer = PeerCard::fromJson(
        jsonObject(R"({"user_id": 12, "display_name": "Ana", "can_block": false, "block_refused_because": "person"})"));
    runUntilDone(made->prime());
    made->report();
    ASSERT_EQ(report.size(), 2);
    // With a card, the report carries what the card says about blocking, so the sheet can tell why
    // it is refused.
    EXPECT_EQ(report[1][0].toMap().value(QStringLiteral("refusedBecause")).toString(), QStringLiteral("person"));
    EXPECT_FALSE(report[1][0].toMap().value(QStringLiteral("canBlock")).toBool());
    // Destroys the page here, so the hold can be checked while the fixture is still up.
    made.reset();
    EXPECT_EQ(ChatViewingMarks::instance().readAloudHolds, 0);
}

// A clearing is a coroutine that stops at its question: begin() runs it up to there, answerClear()
// lets it go on, and runUntilDone() sees it to its end. The spy therefore has its question before
// any answer is given.
TEST_F(PrivateChatPageTest, ClearingAsksFirstAndSaysHowItWent)
{
    auto made = page();
    QSignalSpy asked(made.get(), &PrivateChatPageController::clearQuestionAsked);

    auto no = begin(made->clearing(true));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0][0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Clear for both of you?"));
    EXPECT_EQ(asked[0][0].toMap().value(QStringLiteral("text")).toString(),
        QStringLiteral("This empties the whole conversation for you AND for Ana. Neither of you can get it back."));
    // A refusal ends the coroutine without a request, so nothing is noted as cleared.
    made->answerClear(false);
    runUntilDone(no);
    EXPECT_TRUE(cleared.isEmpty());

    auto yes = begin(made->clearing(false));
    // The second question is at index 1 because the spy keeps the refused one.
    EXPECT_EQ(asked[1][0].toMap().value(QStringLiteral("text")).toString(),
        QStringLiteral("This empties the conversation on your side. Ana keeps theirs."));
    made->answerClear(true);
    runUntilDone(yes);
    EXPECT_EQ(cleared, QStringList { QStringLiteral("own 12") });
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Cleared") });

    // Empties the toasts, so the list below holds only the failure and not the earlier "Cleared".
    AppNotifications::instance().clear();
    clearWorks = false;
    auto fails = begin(made->clearing(true));
    made->answerClear(true);
    runUntilDone(fails);
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("That could not be cleared.") });

    // The page went off screen while the question was open: nothing is sent.
    auto gone = begin(made->clearing(true));
    // Being on screen is checked after the answer, not only when the question is asked, so even a
    // yes comes too late here.
    made->setOnScreen(false);
    made->answerClear(true);
    runUntilDone(gone);
    // The two are the own-side clearing that worked and the one for both sides that failed; the
    // refused one and this last one never reached the request.
    EXPECT_EQ(cleared.size(), 2);
}
