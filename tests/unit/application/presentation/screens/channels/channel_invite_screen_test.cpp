/*
 * Drives the controller of the channel invitation screen, and the watch that opens that screen,
 * with a scripted service and a clock moved by hand. A test sets the service's answer, opens a
 * screen or starts the watch, presses or advances the clock, and lets the event loop run before it
 * looks at the result. Results show up in the service's list of calls, the close signal, the
 * toasts, the router and PendingChannelJoin. That last one is process-wide, so the fixture clears
 * it on both sides of a test.
 */
#include "application/presentation/screens/channels/channel_invite_screen_controller.h"
#include "application/presentation/screens/channels/channel_invite_watch.h"

#include "core/navigation/app_router.h"
#include "core/ptt/pending_channel_join.h"
#include "core/services/audio/audio_player_helper.h"

#include "prefs_fixture.h"
#include "recording_socket_holder.h"

#include <QCoroTimer>
#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

// expiresIn counts seconds. The channel's id and name are written differently, so a test can tell
// which of the two reached the talk screen or the channel line.
ChannelInvite invitation(qint64 id, qint64 expiresIn = 60, const QString &status = QStringLiteral("pending"))
{
    ChannelInvite invite;
    invite.invitationId = id;
    invite.channelId = QStringLiteral("ch-dispatch");
    invite.channelName = QStringLiteral("Dispatch");
    invite.inviterName = QStringLiteral("Sam");
    invite.status = status;
    invite.expiresIn = expiresIn;
    return invite;
}

// Answers as the test says, holding an answer back while `hold` is set.
class ScriptedInvites final : public ChannelInvitesService
{
public:
    explicit ScriptedInvites(SharedPrefsStorageService &prefs)
        : ChannelInvitesService(prefs)
    { }
    // Counts every ask, which is how a test shows that the watch kept quiet.
    QCoro::Task<IncomingInvite> incomingOrUnreachable() override
    {
        ++incomingAsked;
        IncomingInvite copy = incoming;
        co_return copy;
    }
    // The call is noted before the hold, so a test can see that the request went out while its
    // answer is still missing. The answer is read after the hold, so what counts is its value at
    // the moment of release.
    QCoro::Task<std::optional<ChannelInvite>> accept(qint64 invitationId) override
    {
        calls << QStringLiteral("accept:%1").arg(invitationId);
        // Sleeps on a real timer and not on the test's clock, so advancing that clock never
        // releases an answer by itself.
        while (hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        std::optional<ChannelInvite> copy = answer;
        co_return copy;
    }
    // The reason follows the second colon, so a decline without one is noted as "decline:7:". The
    // result is empty every time, which lets a test show that closing does not depend on it.
    QCoro::Task<std::optional<ChannelInvite>> decline(qint64 invitationId, QString reason) override
    {
        calls << QStringLiteral("decline:%1:%2").arg(invitationId).arg(reason);
        co_return std::nullopt;
    }
    IncomingInvite incoming;
    int incomingAsked = 0;
    std::optional<ChannelInvite> answer;
    bool hold = false;
    QStringList calls;
};

class ChannelInviteScreenTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The deleter does nothing because prefs belongs to the fixture; an ordinary one would try
        // to delete a member.
        AudioPlayerHelper::attachStore(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {}));
        setBool(AudioPlayerHelper::soundsKey, false);
        PendingChannelJoin::instance().set(std::nullopt);
    }
    void TearDown() override
    {
        // The screen goes while the service, toasts and clock it was given still exist. The
        // player's store is detached last, since it points at prefs, which ends with the fixture.
        screen.reset();
        PendingChannelJoin::instance().set(std::nullopt);
        AudioPlayerHelper::attachStore(nullptr);
    }
    // Each opening makes a new controller and a new spy, so the close count starts at zero again,
    // while the service and toasts carry over. The spy is attached before start, so a close asked
    // for during start would be counted too.
    void open(const ChannelInvite &invite)
    {
        screen = std::make_unique<ChannelInviteScreenController>(
            ChannelInviteScreenController::Dependencies { service, &toasts, &clock, nullptr });
        closes = std::make_unique<QSignalSpy>(screen.get(), &ChannelInviteScreenController::closeRequested);
        screen->start(invite);
    }
    // Moves the clock in one step, in milliseconds, and then lets the work this woke up run.
    void tick(int seconds = 1)
    {
        clock.advance(seconds * 1000);
        settle();
    }
    void settle()
    {
        // The condition never holds, so the wait runs to its limit of 20. That leaves several
        // rounds of the 5 ms hold in accept, enough for a released answer to arrive.
        waitUntil([] { return false; }, 20);
    }

    // These use prefs and clock from the base class, which is built first. They are destroyed in
    // reverse, so the spy and the screen go before the toasts and the service.
    std::shared_ptr<ScriptedInvites> service = std::make_shared<ScriptedInvites>(prefs);
    AppNotifications toasts { std::make_unique<zelmor::testing::PresentToastOverlay>(), clock, nullptr };
    std::unique_ptr<ChannelInviteScreenController> screen;
    std::unique_ptr<QSignalSpy> closes;
};

// Says yes to everything: trusted, signed in, nothing pending.
class OpenGuard final : public RouteGuard
{
public:
    bool hasTrustedActiveBootstrap() const override { return true; }
    bool hasRoutableSignedInAccount() const override { return signedIn; }
    bool hasRecoverableCustomerSession() const override { return false; }
    bool isStoredGuestVisit() const override { return false; }
    bool mustChangePassword() const override { return false; }
    void clearStaleSignIn(bool) override { }
    bool signedIn = true;
};

} // namespace

TEST_F(ChannelInviteScreenTest, TheCountdownIsHeldWithinAnHourAndClosesTheScreenAtZeroWithoutASend)
{
    // expires in -> the line at first, seconds left after each of two ticks, closed after them.
    const struct
    {
        // The 5000 row shows how the hour is held. The first line gives the number as it came, the
        // first tick brings it down to 3600 and the second to 3599, so counting goes on from the
        // held value. Counted from the original end, 4998 seconds would be left and the second
        // tick would still show 3600.
        qint64 expiresIn;
        QString first;
        int ticks[2];
        int closed[2];
    } cases[] = {
        { 0, QStringLiteral("This invitation has ended"), { 0, 0 }, { 1, 1 } },
        { 2, QStringLiteral("This invitation ends in 2s"), { 1, 0 }, { 0, 1 } },
        { 5000, QStringLiteral("This invitation ends in 5000s"), { 3600, 3599 }, { 0, 0 } },
    };
    for (const auto &c : cases) {
        open(invitation(7, c.expiresIn));
        EXPECT_EQ(screen->countdownLine(), c.first);
        for (int i = 0; i < 2; ++i) {
            tick();
            EXPECT_EQ(screen->secondsLeft(), c.ticks[i]) << c.expiresIn << " tick " << i;
            EXPECT_EQ(closes->count(), c.closed[i]) << c.expiresIn << " tick " << i;
        }
    }
    // Running out of time is not a decline: after all three rounds the service has heard nothing.
    EXPECT_TRUE(service->calls.isEmpty());
}

TEST_F(ChannelInviteScreenTest, AnAcceptedAnswerHandsTheChannelToTheTalkScreenAndAnyOtherSaysItEnded)
{
    const struct
    {
        std::optional<ChannelInvite> answer;
        bool joins;
    } cases[] = {
        { invitation(7, 30, QStringLiteral("accepted")), true },
        { invitation(7, 30, QStringLiteral("expired")), false },
        { std::nullopt, false },
    };
    for (const auto &c : cases) {
        // Toasts and the pending join outlive a round, so without clearing them the accepted row
        // would colour the two after it.
        toasts.clear();
        PendingChannelJoin::instance().set(std::nullopt);
        service->answer = c.answer;
        open(invitation(7));
        // Waits for the whole join to finish, so the results can be read without a settle.
        runUntilDone(screen->joinAsync());
        EXPECT_EQ(PendingChannelJoin::instance().value(), c.joins ? std::optional<QString>(QStringLiteral("ch-dispatch")) : std::nullopt);
        EXPECT_EQ(zelmor::testing::toastTexts(toasts), c.joins ? QStringList {} : QStringList { ChannelInviteScreenController::goneText });
        EXPECT_EQ(closes->count(), 1);
    }
}

TEST_F(ChannelInviteScreenTest, WhileAnAcceptIsOnItsWayPressesDoNothingAndALateAnswerIsDropped)
{
    service->hold = true;
    service->answer = invitation(7, 30, QStringLiteral("accepted"));
    // Two seconds are left, so a single tick further down can end the invitation while the accept
    // is still held.
    open(invitation(7, 2));
    screen->join();
    // Lets the accept reach the service and stop in its hold before the other presses are tried.
    settle();
    EXPECT_TRUE(screen->busy());
    screen->join();
    screen->decline();
    QSignalSpy sheet(screen.get(), &ChannelInviteScreenController::reasonSheetRequested);
    screen->declineWithAReason();
    settle();
    // One entry shows that the second join and the decline sent nothing.
    EXPECT_EQ(service->calls, QStringList { QStringLiteral("accept:7") });
    EXPECT_EQ(sheet.count(), 0);
    // The countdown runs out first: the screen closes at once and the answer comes to nothing.
    tick(2);
    EXPECT_EQ(closes->count(), 1);
    // The accept wakes within the next settle and does return "accepted", so the checks below look
    // at an answer that came and was ignored, not at one still waiting.
    service->hold = false;
    settle();
    EXPECT_FALSE(PendingChannelJoin::instance().value().has_value());
    EXPECT_TRUE(zelmor::testing::toastTexts(toasts).isEmpty());
}

TEST_F(ChannelInviteScreenTest, DecliningSendsExactlyTheChosenReasonAndClosesWhateverTheAnswer)
{
    open(invitation(7));
    screen->decline();
    settle();
    // Replaces the first screen and its spy. The service is shared, so its list holds both
    // declines at the end, while the close count belongs to this second screen alone.
    open(invitation(8));
    QSignalSpy sheet(screen.get(), &ChannelInviteScreenController::reasonSheetRequested);
    screen->declineWithAReason();
    EXPECT_EQ(sheet.count(), 1);
    // Asking for a reason only raises the signal; the decline goes out once a reason is chosen.
    // The whole text is compared below, so reordering or rewording the reasons fails here.
    screen->reasonChosen(ChannelInviteScreenController::reasons().at(2));
    settle();
    EXPECT_EQ(service->calls,
        (QStringList { QStringLiteral("decline:7:"), QStringLiteral("decline:8:I will come to the channel when this call ends.") }));
    EXPECT_EQ(closes->count(), 1);
}

TEST_F(ChannelInviteScreenTest, TheFaceShowsTheFirstWholeCharacterOfTheInviterName)
{
    // The last two names need more than one UTF-16 unit for their first character: a letter with a
    // combining accent, and an emoji made of a surrogate pair. Taking just the first QChar would
    // lose the accent or split the pair.
    const struct
    {
        const char16_t *name;
        const char16_t *face;
    } cases[] = {
        { u"  ", u"?" },
        { u" sam", u"S" },
        { u"e\u0301mile", u"E\u0301" },
        { u"\U0001F600 Joy", u"\U0001F600" },
    };
    for (const auto &c : cases) {
        ChannelInvite invite = invitation(7);
        invite.inviterName = QString::fromUtf16(c.name);
        open(invite);
        EXPECT_EQ(screen->inviterInitial(), QString::fromUtf16(c.face));
    }
    ChannelInvite nameless = invitation(7);
    // Without a name the channel line falls back to the channel's id.
    nameless.channelName.clear();
    open(nameless);
    EXPECT_EQ(screen->channelLine(), QStringLiteral("ch-dispatch"));
}

TEST_F(ChannelInviteScreenTest, TheWatchOpensEachNewPendingInvitationOnceAndOneScreenAtATime)
{
    AppRouter router(nullptr);
    auto guard = std::make_shared<OpenGuard>();
    router.setGuard(guard);
    router.go(QStringLiteral("/ptt"));
    // Captured by reference, so changing it later changes what the running watch sees.
    bool onScreen = true;
    ChannelInviteWatch watch({ service, &router, &clock, [&onScreen] { return onScreen; }, &toasts });
    watch.start();

    service->incoming = { invitation(7), true };
    clock.advance(ChannelInviteWatch::intervalMs);
    settle();
    // Depth 2 is the starting page with the invitation on top. The assert stops the test here,
    // because the top page is dereferenced next.
    ASSERT_EQ(router.depth(), 2);
    auto *page = qobject_cast<RoutePage *>(router.top());
    EXPECT_EQ(page->name(), QStringLiteral("channel_invite"));
    // The invitation travels as JSON in the page's extra, so it is parsed back to see which one
    // was opened.
    EXPECT_EQ(ChannelInvite::fromJson(page->extra())->invitationId, 7);
    EXPECT_TRUE(watch.screenOpen());
    // While it is shown the watch asks nothing.
    const int asked = service->incomingAsked;
    clock.advance(ChannelInviteWatch::intervalMs * 3);
    settle();
    EXPECT_EQ(service->incomingAsked, asked);

    router.pop();
    EXPECT_FALSE(watch.screenOpen());
    // The same invitation is not shown twice; off screen a new one is left to the notice.
    clock.advance(ChannelInviteWatch::intervalMs);
    settle();
    onScreen = false;
    service->incoming = { invitation(8), true };
    clock.advance(ChannelInviteWatch::intervalMs);
    settle();
    // One look covers both steps: showing 7 again or opening 8 would each have made the stack
    // deeper.
    EXPECT_EQ(router.depth(), 1);

    // A press on that notice opens its invitation (the notices write it down in the preferences).
    ChannelInviteNotifications::instance().attach(std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {}));
    // The number after the bar is the invitation's id. onScreen is still false here, so a press
    // opens the page in a state where the watch had left the same invitation alone.
    ChannelInviteNotifications::instance().takePress(QStringLiteral("invite|8"), std::nullopt);
    settle();
    ASSERT_EQ(router.depth(), 2);
    EXPECT_EQ(ChannelInvite::fromJson(qobject_cast<RoutePage *>(router.top())->extra())->invitationId, 8);
}
