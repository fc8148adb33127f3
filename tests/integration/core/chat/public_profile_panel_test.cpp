// The profile page, the person's pictures and placing a call, on the production services against
// the simulated panel: the card and its rows, the gallery's addresses fetched with the current
// token, the block refused because the person outranks the user, and a confirmed call started,
// marked busy and shown; a call whose screen went away is ended.
#include "application/presentation/screens/calling/call_launcher.h"
#include "application/presentation/screens/chat/public_profile_page.h"
#include "core/cache/screen_cache.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/customer_call_service.h"
#include "core/chat/blocked_users.h"
#include "core/members/customer_members_service.h"
#include "core/notifications/app_notifications.h"
#include "core/profile/customer_profile_service.h"

#include "chat_panel.h"
#include "recording_socket_holder.h"

#include <QSignalSpy>

namespace zelmor::testing {
namespace {

// Runs the profile page and the call launcher against the simulated panel, with accounts seeded
// before each test and changed through control requests inside it. The picture store, profile
// cache, notifications, call guard and block list are process-wide singletons, so their state
// would leak from one test to the next; set-up and tear-down between them attach, clear or reset
// each. The tests then read results from three places: the controllers, the toasts left in the
// notifications singleton, and the panel's own request log.
class ProfilePanel : public ChatPanel
{
protected:
    void SetUp() override
    {
        // The base goes first because the services and singletons below are handed prefs;
        // tear-down mirrors this and runs the base last.
        ChatPanel::SetUp();
        // Operator's rank 2 lies between field.agent's 1 and chief's 9, which gives the block test
        // one person it may block and one it may not.
        runUntilDone(PanelFixture::upsertAccount({ { "login", "operator" }, { "team", "north" }, { "team_rank", 1 }, { "rank", 2 } }));
        runUntilDone(PanelFixture::upsertAccount({ { "login", "field.agent" }, { "team", "north" }, { "team_rank", 0 }, { "rank", 1 } }));
        runUntilDone(PanelFixture::upsertAccount({ { "login", "chief" }, { "team", "south" }, { "rank", 9 } }));
        sl().registerSingleton<MembersNeighbours>(std::make_shared<CustomerMembersService>(prefs));
        PersonPictureStore::instance().attach(prefs);
        PeerProfileCache::instance().clear();
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        AppNotifications::instance().clear();
        ActiveCallGuard::instance().attach(prefs);
        ActiveCallGuard::instance().reset();
    }
    void TearDown() override
    {
        ActiveCallGuard::instance().reset();
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(nullptr);
        PeerProfileCache::instance().clear();
        // The block test leaves field.agent in this list, and set-up does not empty it.
        BlockedUsers::instance().clear();
        ChatPanel::TearDown();
    }
    static QStringList toasts() { return toastTexts(AppNotifications::instance()); }
};

// The asking screen of a test: says yes and records the calls it was shown.
class YesAsker final : public QObject, public CallAsker
{
public:
    // One entry per call that reached the screen; an empty list means the launcher stopped before
    // showing anything.
    QList<CallState> shown;
    QCoro::Task<bool> confirmCall(QVariantMap) override { co_return true; }
    QCoro::Task<bool> showCall(CallState call) override
    {
        shown << call;
        co_return true;
    }
    // Gives the launcher a QObject whose destruction can be noticed, which the last part of the
    // call test depends on.
    QObject *askerObject() override { return this; }
};

TEST_F(ProfilePanel, TheCardItsRowsAndThePicturesComeFromThePanel)
{
    const qint64 agent = accountId(QStringLiteral("field.agent"));
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/profile/gallery"), { { "login", "field.agent" }, { "count", 3 } }));
    PublicProfilePageController profile;
    profile.setUserId(agent);
    // Set by name, so a misspelling would compile and merely create a dynamic property; the
    // offersCall check below would catch it. Nothing similar is set for messages, hence
    // offersMessage stays false.
    profile.setProperty("hasCall", true);
    profile.start();
    ASSERT_TRUE(waitUntil([&] { return !profile.loading(); }, 5000));
    EXPECT_FALSE(profile.failed());
    EXPECT_TRUE(profile.offersCall());
    EXPECT_FALSE(profile.offersMessage());
    QStringList labels;
    for (const QVariant &row : profile.rows())
        labels << row.toMap().value(QStringLiteral("label")).toString() + u'=' + row.toMap().value(QStringLiteral("value")).toString();
    // Compares order as well as text. Team north and rank 1 are the values seeded in set-up.
    EXPECT_EQ(labels, (QStringList { QStringLiteral("Role=Member"), QStringLiteral("Team=north"), QStringLiteral("Rank=1 of 10") }));

    // The spy must exist before the request, or an early signal would be missed.
    QSignalSpy ready(&profile, &PublicProfilePageController::picturesReady);
    profile.lookAtTheirPicture();
    ASSERT_TRUE(ready.wait(5000));
    const QStringList addresses = ready[0][0].toStringList();
    ASSERT_EQ(addresses.size(), 3);
    for (const QString &address : addresses)
        EXPECT_FALSE(address.contains(QStringLiteral("token"))) << address.toStdString();
    const auto bytes = runUntilDone(PersonPictureStore::instance().read(addresses[1]));
    ASSERT_TRUE(bytes);
    // A PNG file starts with a non-ASCII byte followed by the letters PNG, so the comparison skips
    // byte 0.
    EXPECT_EQ(bytes->mid(1, 3), QByteArray("PNG"));

    // A gallery id of 0 is skipped; none at all and no avatar: the notice.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/profile/gallery"), { { "login", "field.agent" }, { "count", 0 } }));
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/avatars"), { { "login", "field.agent" }, { "kind", "none" } }));
    // Reloads after both panel changes, so that the card no longer reflects the earlier avatar.
    runUntilDone(profile.load());
    runUntilDone(profile.look());
    // The spy still holds the emission from the first look; a count of 2 would mean the empty
    // gallery was announced too.
    EXPECT_EQ(ready.size(), 1);
    EXPECT_EQ(
        toasts(), QStringList { profile.card().value(QStringLiteral("displayName")).toString() + QStringLiteral(" has no picture yet") });
    CustomerProfileService service(*prefs);
    EXPECT_TRUE(runUntilDone(service.theirPictures(0)).isEmpty());
}

TEST_F(ProfilePanel, AnOutrankedBlockIsRefusedWithItsReason)
{
    PublicProfilePageController profile;
    profile.setUserId(accountId(QStringLiteral("chief")));
    runUntilDone(profile.load());
    ASSERT_FALSE(profile.failed());
    EXPECT_FALSE(profile.offersBlock());
    EXPECT_FALSE(profile.refusal().isEmpty());

    PublicProfilePageController agent;
    agent.setUserId(accountId(QStringLiteral("field.agent")));
    runUntilDone(agent.load());
    ASSERT_TRUE(agent.offersBlock());
    runUntilDone(agent.toggle());
    EXPECT_TRUE(BlockedUsers::instance().isBlocked(agent.userId()));
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Blocked") });
}

TEST_F(ProfilePanel, AConfirmedCallIsStartedAndShownAndOneNobodyWillSeeIsEnded)
{
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/calls/bots"), { { "login", "field.agent" }, { "answer", "manual" } }));
    YesAsker asker;
    runUntilDone(CallLauncher::confirmAndCall(asker, prefs, QStringLiteral("Field Agent"), accountId(QStringLiteral("field.agent"))));
    // The toasts are printed on failure because a refused launch explains itself there.
    ASSERT_EQ(asker.shown.size(), 1) << toasts().join(u'|').toStdString();
    EXPECT_TRUE(asker.shown[0].isRinging());
    EXPECT_FALSE(ActiveCallGuard::instance().canStartCall());
    // The guard refuses a second call while the first rings.
    YesAsker again;
    runUntilDone(CallLauncher::confirmAndCall(again, prefs, QStringLiteral("Field Agent"), accountId(QStringLiteral("field.agent"))));
    EXPECT_TRUE(again.shown.isEmpty());
    // The whole list is compared, so this also proves that the first, successful call raised no
    // toast.
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Finish the call you are on first.") });
    // Drops the first start from the log; the counts below cover only what follows.
    clearLog();
    CustomerCallService calls(*prefs);
    // Ending the first call by hand logs one end request, the first of the two counted below.
    runUntilDone(calls.end(asker.shown[0].callId));
    // Without this the guard could still refuse the next launch, and no start would be sent.
    ActiveCallGuard::instance().reset();

    // The screen goes away while the start runs: the call is ended, not left ringing.
    auto gone = std::make_unique<YesAsker>();
    auto launch
        = begin(CallLauncher::confirmAndCall(*gone, prefs, QStringLiteral("Field Agent"), accountId(QStringLiteral("field.agent"))));
    // Destroys the asker while the launch is still pending; its confirmation has no wait of its
    // own, so the launch can already be past it.
    gone.reset();
    // The launch must finish before the log is read, since its end request comes after the start.
    runUntilDone(launch);
    EXPECT_EQ(requestsTo(QStringLiteral("/calls/start")).size(), 1);
    int ends = 0;
    for (const auto &entry : runUntilDone(PanelFixture::requestLog()))
        ends += entry.toObject().value(QStringLiteral("path")).toString().endsWith(QStringLiteral("/end")) ? 1 : 0;
    // One from the manual end above and one sent by the launcher itself: 1 + 1 = 2. A total of 1
    // would mean the abandoned call was left ringing.
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(ActiveCallGuard::instance().canStartCall());
}

} // namespace
} // namespace zelmor::testing
