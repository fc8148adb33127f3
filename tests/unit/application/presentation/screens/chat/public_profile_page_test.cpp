// The profile page's state with a scripted card source, block answers and pictures.
#include "application/presentation/screens/chat/public_profile_page.h"
#include "core/cache/screen_cache.h"
#include "core/chat/blocked_users.h"
#include "core/members/members_neighbours.h"
#include "core/notifications/app_notifications.h"

#include "../../../../core/chat/chat_store_fixture.h"
#include "recording_socket_holder.h"

#include <QSignalSpy>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// The process-wide toasts keep the clock they were first made with: make them on the real one,
// not on a test's clock that ends with the test.
inline void toastsOnTheRealClock(zelmor::Clock &testClock)
{
    // The order of these three steps matters: the toasts are built by the first call to
    // instance(), so the test clock has to be out of the way by then and back in place before the
    // code under test runs. On later calls the toasts already exist and only the clock is swapped
    // out and back.
    zelmor::Clock::setInstance(nullptr);
    zelmor::AppNotifications::instance();
    zelmor::Clock::setInstance(&testClock);
}

// Stands in for the block list at its two protected hooks, so the page goes through the real
// BlockedUsers code and only the requests are scripted.
class ScriptedBlocks final : public BlockedUsers
{
public:
    // The first flag means the request succeeded. When it is false, the second tells a refusal
    // (true, with a reason) from a request that got no answer (false).
    BlockOutcome outcome { true };
    // Requests in the order they were made, written like "block 12". Each test has its own fixture
    // object, so the list starts empty.
    QStringList asked;

protected:
    QCoro::Task<std::optional<QList<PeerCard>>> fetch(std::shared_ptr<SharedPrefsStorageService>) override { co_return std::nullopt; }
    QCoro::Task<BlockOutcome> send(std::shared_ptr<SharedPrefsStorageService>, qint64 userId, bool block) override
    {
        // Noted before the answer is given, so a request that is refused or fails is on record
        // too.
        asked << (block ? QStringLiteral("block %1") : QStringLiteral("unblock %1")).arg(userId);
        co_return outcome;
    }
};

class NoDirectory final : public MembersNeighbours
{
public:
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString) override { co_return std::nullopt; }
};

// Goes through the same fromJson parsing as real card data, so a test names only the fields it
// cares about and the others take the parser's defaults.
PeerCard cardOf(const char *json)
{
    return PeerCard::fromJson(jsonObject(json));
}

// The pages made here hold bare references to the fixture's members. Each test keeps its page in a
// local variable, so the page is gone before TearDown and before those members are.
class PublicProfilePageTest : public ChatStoreFixture
{
protected:
    void SetUp() override
    {
        ChatStoreFixture::SetUp();
        toastsOnTheRealClock(PrefsFixture::clock);
        // The cache outlives a single test. A card left under "12" would show at once in the next
        // test, and a load that should fail would find something to show.
        PeerProfileCache::instance().clear();
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        // The process-wide objects are emptied while the base fixture is still up; its own
        // TearDown comes last, mirroring SetUp.
        PeerProfileCache::instance().clear();
        AppNotifications::instance().clear();
        // Drops the overlay that SetUp handed over, so the next test begins with a fresh one.
        AppNotifications::instance().setOverlay(nullptr);
        ChatStoreFixture::TearDown();
    }
    // Builds a page for one user without loading anything; the test decides when by calling
    // start() or load(). The callbacks read the fixture's members when they are called, so
    // changing answer or pictures takes effect at the next request, without a new page.
    std::unique_ptr<PublicProfilePageController> page(qint64 userId = 12)
    {
        // The prefs belong to the fixture, so their shared pointer has a deleter that does
        // nothing; the default one would delete a member object. The block list is passed as a
        // plain pointer for the same reason.
        PublicProfilePageController::Dependencies deps {
            std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {}),
            &blocks,
            std::make_shared<NoDirectory>(),
            [this](qint64) -> QCoro::Task<std::optional<PeerCard>> {
                // Counted before the answer is looked at, so a fetch that fails counts as well.
                ++fetches;
                // A copy: the member keeps its value for the next request.
                co_return decltype(answer)(answer);
            },
            [this](qint64) -> QCoro::Task<QStringList> { co_return QStringList(pictures); },
            [this](qint64 id) { return avatarBase.isEmpty() ? QString() : avatarBase + QString::number(id); },
        };
        auto controller = std::make_unique<PublicProfilePageController>(std::move(deps));
        // The id has to be set before anything is loaded: it goes into the request, and its text
        // form is the key in the profile cache.
        controller->setUserId(userId);
        return controller;
    }
    [[nodiscard]] QStringList toasts() const { return toastTexts(AppNotifications::instance()); }

    ScriptedBlocks blocks;
    // Unset until a test assigns it, and unset means the card request failed.
    std::optional<PeerCard> answer;
    QStringList pictures;
    // The user's id is appended to this, so user 12 gets an address ending in "avatar/12".
    QString avatarBase = QStringLiteral("https://panel.test/api/customer/v1/profile/avatar/");
    int fetches = 0;
};

} // namespace

TEST(PublicProfileRulesTest, RolesRowsAndPresence)
{
    // Underscores become spaces and only the first letter is raised; the rest keeps its case, so
    // "eRT_member" gives "ERT member" and not "Ert member". A role made only of blanks and
    // underscores falls back to "Member".
    for (const auto &[role, pretty] : std::vector<std::pair<const char *, const char *>> { { "shift_lead", "Shift lead" },
             { " _ __ ", "Member" }, { "", "Member" }, { "operator", "Operator" }, { "eRT_member", "ERT member" } })
        EXPECT_EQ(PublicProfilePageController::prettyRole(QString::fromUtf8(role)), QString::fromUtf8(pretty)) << role;

    // Flattens each row to "label=value", so one comparison covers the texts, the order and the
    // absence of further rows.
    auto labels = [](const QVariantList &rows) {
        QStringList out;
        for (const QVariant &row : rows)
            out << row.toMap().value(QStringLiteral("label")).toString() + u'=' + row.toMap().value(QStringLiteral("value")).toString();
        return out;
    };
    // Ranks are shown out of ten and capped there: a team rank of 14 reads "10 of 10", while 3
    // stays "3 of 10".
    EXPECT_EQ(labels(PublicProfilePageController::rowsOf(cardOf(R"({"role": "field_agent", "team": "Red", "team_rank": 14, "rank": 3})"))),
        (QStringList { QStringLiteral("Role=Field agent"), QStringLiteral("Team=Red"), QStringLiteral("Team rank=10 of 10"),
            QStringLiteral("Rank=3 of 10") }));
    // Rank 0 means no rank and gives no row, and a missing team gives none either. The role row
    // stays, with its fallback.
    EXPECT_EQ(labels(PublicProfilePageController::rowsOf(cardOf(R"({"rank": 0})"))), QStringList { QStringLiteral("Role=Member") });

    // Being online wins over a last-seen text when the card has both.
    EXPECT_EQ(PublicProfilePageController::presenceOf(cardOf(R"({"online": true, "last_seen": "today"})")), QStringLiteral("Online"));
    EXPECT_EQ(PublicProfilePageController::presenceOf(cardOf(R"({"last_seen": "today 09:12"})")), QStringLiteral("Last seen today 09:12"));
    EXPECT_EQ(PublicProfilePageController::presenceOf(cardOf(R"({"last_seen": ""})")), QStringLiteral("Offline"));
}

TEST_F(PublicProfilePageTest, ACachedCardShowsAtOnceAndAFailedReloadKeepsIt)
{
    // The cache holds the card's JSON under the id as text, so the entry must be written in that
    // form for the page to find it.
    PeerProfileCache::instance().write(QStringLiteral("12"), cardOf(R"({"user_id": 12, "display_name": "Ana", "blocked": true})").toJson());
    auto shown = page();
    // No answer is scripted, so the reload that start() sets off will fail. The checks right after
    // it run before waiting for anything, which proves that the card came from the cache.
    shown->start();
    EXPECT_FALSE(shown->loading());
    EXPECT_TRUE(shown->blocked());
    EXPECT_EQ(shown->card().value(QStringLiteral("displayName")).toString(), QStringLiteral("Ana"));
    // The counter only shows that the request was made. The extra round of events lets the page
    // deal with the failed answer before the checks that it changed nothing.
    waitUntil([&] { return fetches == 1; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown->failed());
    EXPECT_EQ(shown->card().value(QStringLiteral("displayName")).toString(), QStringLiteral("Ana"));

    // Nothing cached and no answer: the page says it is unavailable; an answer later mends it.
    auto none = page(13);
    // load() is awaited to its end here, so the flags can be read straight away. With no card to
    // fall back on, the failure shows.
    runUntilDone(none->load());
    EXPECT_TRUE(none->failed());
    EXPECT_FALSE(none->loading());
    answer = cardOf(R"({"user_id": 13, "display_name": "Bo", "rank": 4, "team_rank": 2})");
    runUntilDone(none->load());
    EXPECT_FALSE(none->failed());
    // A successful load also writes the cache. The entry keeps the JSON spelling "display_name",
    // while card() offers the same value as "displayName".
    EXPECT_EQ(
        PeerProfileCache::instance().read(QStringLiteral("13"))->value(QStringLiteral("display_name")).toString(), QStringLiteral("Bo"));
}

TEST_F(PublicProfilePageTest, TheActionsFollowTheBlockAndTheRefusal)
{
    answer = cardOf(R"({"user_id": 12, "display_name": "Ana", "can_block": false, "block_refused_because": "team"})");
    auto profile = page();
    // Set by name through Qt's property system. Both are on for the whole test, so the later loss
    // of message and call can only come from the block.
    profile->setProperty("hasMessage", true);
    profile->setProperty("hasCall", true);
    runUntilDone(profile->load());
    EXPECT_TRUE(profile->offersMessage());
    EXPECT_TRUE(profile->offersCall());
    EXPECT_FALSE(profile->offersBlock());
    // The sentence is chosen by the reason in the card: "team" speaks of the team's rank, "person"
    // of the person's own.
    EXPECT_EQ(
        profile->refusal(), QStringLiteral("You can report this person, but you cannot block them: their team is ranked above yours."));

    // Blocked already: "Unblock" stands even though the card says it may not block; no message, no call.
    answer->blocked = true;
    // The page works from the card it last loaded, so the changed answer counts only after another
    // load.
    runUntilDone(profile->load());
    EXPECT_FALSE(profile->offersMessage());
    EXPECT_FALSE(profile->offersCall());
    EXPECT_TRUE(profile->offersBlock());
    EXPECT_TRUE(profile->refusal().isEmpty());
}

TEST_F(PublicProfilePageTest, BlockingSaysWhatHappened)
{
    answer = cardOf(R"({"user_id": 12, "display_name": "Ana", "can_block": true})");
    auto profile = page();
    runUntilDone(profile->load());

    // The card is not blocked, so toggle() asks for a block. Once that succeeds the page fetches
    // the card again: one fetch from load() and one from here make the two expected below.
    runUntilDone(profile->toggle());
    EXPECT_EQ(blocks.asked, QStringList { QStringLiteral("block 12") });
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Blocked") });
    EXPECT_EQ(fetches, 2);

    AppNotifications::instance().clear();
    // Now the server refuses because of the person's rank. The card is changed to agree, so the
    // request and the reload tell the same story.
    blocks.outcome = BlockOutcome { false, true, RankReason::person };
    answer->canBlock = false;
    answer->blockRefusedBecause = RankReason::person;
    answer->blocked = false;
    runUntilDone(profile->load());
    runUntilDone(profile->toggle());
    EXPECT_EQ(toasts(),
        QStringList { QStringLiteral("You can report this person, but you cannot block them: their rank is higher than yours.") });
    EXPECT_FALSE(profile->offersBlock());
    // A refusal must release the busy flag too, not only a success.
    EXPECT_FALSE(profile->busy());

    AppNotifications::instance().clear();
    blocks.outcome = BlockOutcome { false, false, RankReason::neither };
    // Taken here instead of written as a number, because the earlier steps have already fetched
    // several times. After a request that got no answer the page must not reload, so the count
    // stays put.
    const int before = fetches;
    runUntilDone(profile->toggle());
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("That did not reach the server. Try again in a moment.") });
    EXPECT_FALSE(profile->blocked());
    EXPECT_EQ(fetches, before);
}

TEST_F(PublicProfilePageTest, ThePicturesGoToTheViewerOrTheNoticeSaysThereAreNone)
{
    answer = cardOf(R"({"user_id": 12, "display_name": "Ana", "team": " Red ", "has_avatar": true})");
    auto profile = page();
    runUntilDone(profile->load());
    // Attached after the load, so the spy sees only what look() sends.
    QSignalSpy ready(profile.get(), &PublicProfilePageController::picturesReady);

    pictures = { QStringLiteral("https://panel.test/g/1"), QStringLiteral("https://panel.test/g/2") };
    runUntilDone(profile->look());
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready[0][0].toStringList(), pictures);
    // The third argument is the team, trimmed: the card's " Red " arrives as "Red".
    EXPECT_EQ(ready[0][2].toString(), QStringLiteral("Red"));

    // No gallery: the avatar stands in when the card says there is one.
    pictures.clear();
    runUntilDone(profile->look());
    ASSERT_EQ(ready.size(), 2);
    EXPECT_EQ(ready[1][0].toStringList(), QStringList { QStringLiteral("https://panel.test/api/customer/v1/profile/avatar/12") });

    answer->hasAvatar = false;
    // has_avatar is read from the loaded card, so the change needs a reload before look() can see
    // it.
    runUntilDone(profile->load());
    runUntilDone(profile->look());
    EXPECT_EQ(ready.size(), 2);
    // The list holds just this one notice, so the two earlier looks raised none. It uses the
    // display name from the card.
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Ana has no picture yet") });
}
