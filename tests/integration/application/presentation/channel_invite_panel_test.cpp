// An invitation from another member reaches the invitee's watch, opens the invitation screen, and
// its Join hands the channel to the talk screen, against the simulated panel.
#include "application/presentation/screens/channels/channel_invite_screen_controller.h"
#include "application/presentation/screens/channels/channel_invite_watch.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/pending_channel_join.h"
#include "core/services/audio/audio_player_helper.h"

#include "../../core/live_state/signed_in_panel.h"
#include "recording_socket_holder.h"

namespace zelmor {
namespace {

using testing::PanelFixture;
using testing::runUntilDone;

// Answers as a signed-in member whatever the store holds. The test changes accounts midway, and
// the router's decisions should not depend on that.
class SignedInGuard final : public RouteGuard
{
public:
    bool hasTrustedActiveBootstrap() const override { return true; }
    bool hasRoutableSignedInAccount() const override { return true; }
    bool hasRecoverableCustomerSession() const override { return false; }
    bool isStoredGuestVisit() const override { return false; }
    bool mustChangePassword() const override { return false; }
    void clearStaleSignIn(bool) override { }
};

class ChannelInvitePanelTest : public testing::SignedInPanel
{
protected:
    // The pending join is a process-wide value, so it is emptied before and after each test. The
    // sound store is attached once the base has prepared the preferences and detached before the
    // base tears them down.
    void SetUp() override
    {
        SignedInPanel::SetUp();
        AudioPlayerHelper::attachStore(prefs);
        runUntilDone(prefs->setBoolValue(AudioPlayerHelper::soundsKey, false));
        PendingChannelJoin::instance().set(std::nullopt);
        router.setGuard(std::make_shared<SignedInGuard>());
        router.go(QStringLiteral("/ptt"));
    }
    void TearDown() override
    {
        PendingChannelJoin::instance().set(std::nullopt);
        AudioPlayerHelper::attachStore(nullptr);
        SignedInPanel::TearDown();
    }
    // Adds a member whose one listed channel is the lobby, so an invitation to dispatch is for a
    // channel outside that list. A reply without a user id gives 0, which the test rejects before
    // inviting.
    static qint64 createVisitor()
    {
        const auto account = runUntilDone(PanelFixture::upsertAccount({ { "login", "visitor" }, { "password", "visitor-pass-1" },
            { "display_name", "Vic Visitor" }, { "branch", QJsonValue() }, { "channels", QJsonArray { "ch-lobby" } } }));
        return account.value("user_id").toInteger();
    }

    // Dereferences the preferences while the fixture is being constructed, so the base class must
    // have created them by then, before SetUp runs.
    std::shared_ptr<ChannelInvitesService> invites = std::make_shared<ChannelInvitesService>(*prefs);
    AppRouter router { nullptr };
    AppNotifications toasts { std::make_unique<testing::PresentToastOverlay>(), clock, nullptr };
};

TEST_F(ChannelInvitePanelTest, TheWatchOpensTheInvitationAndJoinHandsTheChannelToTheTalkScreen)
{
    const qint64 visitor = createVisitor();
    ASSERT_GT(visitor, 0);
    const auto sent = runUntilDone(invites->invite(QStringLiteral("ch-dispatch"), visitor));
    ASSERT_TRUE(sent.invite);

    // The service is not rebuilt for the visitor: the same object that sent the invitation now
    // looks for it under the new sign-in.
    signIn(QStringLiteral("visitor"), QStringLiteral("visitor-pass-1"));
    ChannelInviteWatch watch({ invites, &router, &clock, [] { return true; }, &toasts });
    // Started as the program starts it: it follows the router, so it sees its screen close when
    // the page goes, not when the page's deferred delete happens to run.
    watch.start();
    runUntilDone(watch.checkInvitations());
    // Two pages deep means the talk route with the invitation page on top.
    ASSERT_EQ(router.depth(), 2);
    auto *page = qobject_cast<RoutePage *>(router.top());
    ASSERT_EQ(page->name(), QStringLiteral("channel_invite"));
    // Copied out because joining pops the page, and the second controller below needs the same
    // invitation.
    const QVariant shown = page->extra();

    ChannelInviteScreenController screen({ invites, &toasts, &clock });
    // Stands in for the screen's own wiring: a successful join asks to be closed, which takes the
    // depth from 2 to 1 and lets the watch notice.
    QObject::connect(&screen, &ChannelInviteScreenController::closeRequested, &router, [this] { router.pop(); });
    screen.start(shown);
    EXPECT_EQ(screen.channelLine(), QStringLiteral("Dispatch"));
    EXPECT_GT(screen.secondsLeft(), 0);
    runUntilDone(screen.joinAsync());
    EXPECT_EQ(PendingChannelJoin::instance().value(), QStringLiteral("ch-dispatch"));
    EXPECT_EQ(router.depth(), 1);
    EXPECT_FALSE(watch.screenOpen());
    EXPECT_TRUE(testing::toastTexts(toasts).isEmpty());

    // The panel has it as accepted: a second Join says it has ended.
    PendingChannelJoin::instance().set(std::nullopt);
    // The pending channel was emptied just before, so a value found after this attempt could have
    // come from the second join alone.
    ChannelInviteScreenController again({ invites, &toasts, &clock });
    again.start(shown);
    runUntilDone(again.joinAsync());
    EXPECT_FALSE(PendingChannelJoin::instance().value().has_value());
    EXPECT_EQ(testing::toastTexts(toasts), QStringList { ChannelInviteScreenController::goneText });

    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    // Sent invitations are listed for the account signed in, so the sender signs in again to see
    // the visitor's answer.
    ASSERT_EQ(runUntilDone(invites->sent()).size(), 1);
    EXPECT_EQ(runUntilDone(invites->sent()).first().status, QStringLiteral("accepted"));
}

} // namespace
} // namespace zelmor
