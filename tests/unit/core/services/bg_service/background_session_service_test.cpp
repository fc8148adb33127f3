/*
 * Covers the decision whether a session may go on in the background, and the controller that holds
 * such a session. The policy tests start from an input with everything granted, take conditions
 * away and check which reason is reported. The controller tests run against stored preferences:
 * they follow a session from start to stop, rebuild it in a second controller as after a restart,
 * and check that actions arriving before a handler exists are kept for it.
 */
#include "core/ptt/ptt_session_keys.h"
#include "core/services/bg_service/background_service_policy.h"
#include "core/services/bg_service/ptt_session_service_controller.h"

#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// Grants everything, so a case has to change just what it is about. The workload keeps its
// default, which the policy treats as a PTT session.
BackgroundServicePolicyInput ready(ZelmorClientPlatform platform)
{
    BackgroundServicePolicyInput in;
    in.platform = platform;
    in.enabled = true;
    in.featureAllowed = true;
    in.rtcAdmissionPresent = true;
    in.joinedApprovedChannel = true;
    in.microphoneGranted = true;
    in.notificationsGranted = true;
    return in;
}

using PttSessionServiceControllerTest = zelmor::testing::PrefsFixture;

} // namespace

TEST(BackgroundServicePolicy, FirstRefusalWinsAndADesktopStaysInTheForeground)
{
    const BackgroundServicePolicy policy;
    const auto desktop = policy.evaluate(ready(ZelmorClientPlatform::linuxDesktop));
    // An allowed desktop carries a reason too, so a filled reason does not by itself mean a
    // refusal; the first value tells the two apart.
    EXPECT_EQ(desktop,
        (BackgroundWorkDecision {
            true, BackgroundExecutionMode::foregroundOnly, QStringLiteral("foreground_only_ptt_session"), std::nullopt, false, false }));
    EXPECT_EQ(policy.evaluate(ready(ZelmorClientPlatform::windowsDesktop)).reason, QStringLiteral("foreground_only_ptt_session"));

    // Three conditions fail at once, and the user's own switch must be the one reported.
    auto userOff = ready(ZelmorClientPlatform::linuxDesktop);
    userOff.enabled = false;
    userOff.featureAllowed = false;
    userOff.rtcAdmissionPresent = false;
    EXPECT_EQ(policy.evaluate(userOff).reason, QStringLiteral("background_disabled_by_user"));

    // The server's refusal is reported as the server's, not as the user's choice.
    auto featureOff = ready(ZelmorClientPlatform::linuxDesktop);
    featureOff.featureAllowed = false;
    // The refusal text is passed through unchanged as the reason, which the second value below
    // confirms.
    featureOff.featureRefusal = QStringLiteral("background_audio_disabled");
    EXPECT_EQ(policy.evaluate(featureOff),
        (BackgroundWorkDecision {
            false, BackgroundExecutionMode::disabled, QStringLiteral("background_audio_disabled"), std::nullopt, false, false }));
    featureOff.featureRefusal = QStringLiteral("stale_feature_policy");
    EXPECT_EQ(policy.evaluate(featureOff).reason, QStringLiteral("stale_feature_policy"));

    // Taking the microphone away as well, here and in the next case, shows that it is judged after
    // both the admission and the joined channel.
    auto noAdmissionNoMic = ready(ZelmorClientPlatform::linuxDesktop);
    noAdmissionNoMic.rtcAdmissionPresent = false;
    noAdmissionNoMic.microphoneGranted = false;
    EXPECT_EQ(policy.evaluate(noAdmissionNoMic).reason, QStringLiteral("missing_rtc_admission"));
    auto notJoined = ready(ZelmorClientPlatform::linuxDesktop);
    notJoined.joinedApprovedChannel = false;
    notJoined.microphoneGranted = false;
    EXPECT_EQ(policy.evaluate(notJoined).reason, QStringLiteral("not_joined_to_approved_channel"));
    auto noMic = ready(ZelmorClientPlatform::linuxDesktop);
    noMic.microphoneGranted = false;
    EXPECT_EQ(policy.evaluate(noMic).reason, QStringLiteral("microphone_permission_denied"));

    const auto android = policy.evaluate(ready(ZelmorClientPlatform::android));
    EXPECT_EQ(android.mode, BackgroundExecutionMode::androidForegroundService);
    EXPECT_TRUE(android.startsPttService);
    // Android runs a foreground service for the session, and there a missing notification
    // permission is enough to refuse.
    auto androidQuiet = ready(ZelmorClientPlatform::android);
    androidQuiet.notificationsGranted = false;
    EXPECT_EQ(policy.evaluate(androidQuiet).reason, QStringLiteral("notification_permission_denied"));
    EXPECT_EQ(policy.evaluate(ready(ZelmorClientPlatform::ios)).reason, QStringLiteral("ios_os_managed_audio_session_only"));
    // All permissions are still granted, so this refusal comes from the workload itself.
    auto sos = ready(ZelmorClientPlatform::linuxDesktop);
    sos.workload = BackgroundWorkload::sosEvent;
    EXPECT_EQ(policy.evaluate(sos).reason, QStringLiteral("sos_policy_denied"));
}

TEST_F(PttSessionServiceControllerTest, KeepsTheSessionInMemoryAndRestoresFromTheStoredRoom)
{
    PttSessionServiceController controller(prefs);
    EXPECT_FALSE(runUntilDone(controller.restoreActiveSession()));
    EXPECT_FALSE(controller.isRunning());

    // The false returned here is no failure: isRunning is true right after it. Code that needs to
    // know whether a session is held must ask isRunning.
    EXPECT_FALSE(runUntilDone(controller.startSession(QStringLiteral("Ops"), QStringLiteral("Connected"))));
    EXPECT_TRUE(controller.isRunning());
    // A start without a name, while a session runs, keeps the known channel name and does not
    // clear it.
    EXPECT_FALSE(runUntilDone(controller.startSession(std::nullopt, QStringLiteral("Talking"))));
    EXPECT_EQ(controller.channelName(), QStringLiteral("Ops"));
    controller.updateStatus(QStringLiteral("Idle"), QStringLiteral("Ops 2"));
    const auto snapshot = runUntilDone(controller.activeSessionSnapshot());
    EXPECT_EQ(snapshot, (PttServiceSessionSnapshot { true, false, QStringLiteral("Ops 2"), QStringLiteral("Idle"), false }));
    runUntilDone(controller.stopSession());
    EXPECT_FALSE(controller.isRunning());
    EXPECT_FALSE(controller.channelName().has_value());

    // After a restart only the stored room tells that a session was running.
    setString(PttSessionKeys::roomName, QStringLiteral("ops"));
    setString(PttSessionKeys::activeChannelName, QStringLiteral("Operations"));
    // A new controller on the same preferences has no memory of the first one, so what it restores
    // must come from storage. The name shown is the stored channel name, "Operations", not the
    // room "ops".
    PttSessionServiceController restarted(prefs);
    EXPECT_TRUE(runUntilDone(restarted.restoreActiveSession()));
    EXPECT_TRUE(restarted.isRunning());
    EXPECT_EQ(restarted.channelName(), QStringLiteral("Operations"));
    EXPECT_FALSE(restarted.noticePayload().has_value());
    EXPECT_FALSE(runUntilDone(restarted.consumePendingLeaveRequest()));
    // A room name of blanks counts as no room. The session is stopped first, so that the restore
    // starts from a controller that is not running.
    setString(PttSessionKeys::roomName, QStringLiteral("  "));
    runUntilDone(restarted.stopSession());
    EXPECT_FALSE(runUntilDone(restarted.restoreActiveSession()));
}

TEST_F(PttSessionServiceControllerTest, ActionsBeforeTheHandlerAreDeliveredInArrivalOrder)
{
    PttSessionServiceController controller(prefs);
    // With no handler yet, both actions wait in the controller, and dispatch still completes
    // instead of blocking until one is set.
    runUntilDone(controller.dispatch(PttServiceAction::startTalking));
    runUntilDone(controller.dispatch(PttServiceAction::stopTalking));
    EXPECT_EQ(controller.pendingActions(), 2);
    QList<PttServiceAction> seen;
    // Setting the handler also delivers what was waiting, and both actions have been handled when
    // the call completes. Later actions, such as openSos below, go straight to the handler.
    runUntilDone(controller.initializeActionBridge([&seen](PttServiceAction action) -> QCoro::Task<> {
        seen << action;
        co_return;
    }));
    EXPECT_TRUE(controller.bridgeReady());
    EXPECT_EQ(seen, (QList<PttServiceAction> { PttServiceAction::startTalking, PttServiceAction::stopTalking }));
    EXPECT_EQ(controller.pendingActions(), 0);
    runUntilDone(controller.dispatch(PttServiceAction::openSos));
    EXPECT_EQ(seen.last(), PttServiceAction::openSos);
}
