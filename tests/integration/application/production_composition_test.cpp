// The program as a user starts it: the production start-up, service registration, root view,
// entry flow and router against the simulated panel. A first run signs in through the real
// sign-in page (or not at all); a second start, on the same stored state, must land where that
// sign-in allows and have the process-wide services running.
#include "../../ui/application/presentation/host_window.h"
#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "application/presentation/screens/chat/widgets/emoji_panel.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_history_cache.h"
#include "core/calling/call_notifications.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/incoming_call_watch.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"

#include "app_entry.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/account_repository.h"
#include "application/domain/repositories/socket_repository.h"
#include "application/presentation/manager/blocs/channel_list/channel_list_bloc.h"
#include "application/presentation/manager/blocs/message/message_bloc.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/manager/blocs/socket/socket_bloc.h"
#include "application/presentation/root/my_app_controller.h"
#include "application/presentation/screens/chat/widgets/ask_for_help.h"
#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/ptt/ptt_home_watches_controller.h"
#include "application/presentation/screens/ptt/ptt_screen_port.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "composition/injection.h"
#include "core/account/account_local_data_source.h"
#include "core/account/my_account.h"
#include "core/account_scope/session_keys.h"
#include "core/auth/session_keeper.h"
#include "core/auth/session_state.h"
#include "core/chat/blocked_users.h"
#include "core/chat/chat_cache.h"
#include "core/chat/chat_clear.h"
#include "core/chat/chat_drafts.h"
#include "core/chat/chat_neighbours.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/group_chats.h"
#include "core/chat/live_place_keeper.h"
#include "core/chat/place_messages.h"
#include "core/chat/prepared_messages.h"
#include "core/chat/sends_in_flight.h"
#include "core/chat/video_quality.h"
#include "core/chat/voice_playback.h"
#include "core/chat/voice_store.h"
#include "core/chat/waiting_to_send.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/live_state/account_live_link.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/media/person_picture_store.h"
#include "core/navigation/app_router.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/network/customer_api_client.h"
#include "core/notices/what_happened.h"
#include "core/notifications/notice_route.h"
#include "core/profile/customer_profile_service.h"
#include "core/services/accessory_control_service.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "observability/reporting/customer_report_service.h"

#include "application/presentation/root/notice_route_follower.h"
#include "application/presentation/root/root_services.h"
#include "bench_figures.h"
#include "core/account/account_local_data_source.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/directory/directory_watch.h"
#include "core/finder/observation_recorder.h"
#include "core/members/customer_members_service.h"
#include "core/members/directory_names.h"
#include "core/network/network_info.h"
#include "core/network/offline_payload_queue.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/live_event_notifier.h"
#include "core/notifications/reachability.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/rank/known_ranks.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/session_audio_renderers.h"
#include "core/services/tts/tts_service.h"
#include "log_capture.h"
#include "panel_fixture.h"
#include "resident_memory.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"
// Videos in the thread (C46).
#include "application/presentation/screens/chat/chat_video_player.h"
#include "application/presentation/screens/chat/conversation_thread.h"
#include "application/presentation/screens/chat/group_chat_page.h"
#include "chat_thread_test_host.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/kept_videos.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/time/clock.h"
#include "made_videos.h"
#include <QElapsedTimer>
#include <QQuickItem>

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <map>

#include <cstdio>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;
using zt::type;

namespace {

const QString kStartupWindow = QStringLiteral("qrc:/Zelmor/application/presentation/screens/startup/StartupWindow.qml");

class ProductionComposition : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::beginTest();
        qputenv("ZELMOR_ADMIN_ORIGIN", PanelFixture::info().origin.toString().toUtf8());
        // Test mode keeps settings under the home folder: this test's stored state is its own.
        qputenv("HOME", config.path().toUtf8());
        sl().reset();
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        AppNotifications::instance().clear();
        zt::runUntilDone(AccountLiveLink::instance().stop());
        // A sign-out clear may still be removing secrets from the keyring (slow on a loaded
        // machine, and each step gives up after 30 s); ending the test under it would leave its
        // steps suspended for good.
        if (sl().isRegistered<SharedPrefsStorageService>()) {
            EXPECT_TRUE(zt::waitUntil([] { return prefs().secretsSettled(); }, 120000)) << "the keyring's steps never ended";
        }
        // The screens go before the services: a talk page outliving them reloads its channels as
        // the permissions stop, and that read would never resume. Then what they started (the
        // talk page's channel load: a request, then writes) ends.
        window = {};
        startup.reset();
        EXPECT_TRUE(zt::waitForNothingUnderWay()) << "a database job or a request never ended";
        sl().reset();
    }

    // The first run: the sign-in page with the panel's address, then the pressed action.
    // Returns once the page has routed on.
    void firstRun(const QString &login, const QString &password, bool asGuest = false)
    {
        zt::runUntilDone(configureDependencies());
        zt::Host host = zt::hostWindow(QStringLiteral("MergedLoginPage { anchors.fill: parent }"), 420, 900);
        ASSERT_NE(host.window, nullptr);
        type(host.window, host.find("merged-login-server"), PanelFixture::info().customerDomain);
        if (asGuest) {
            auto *page = qvariant_cast<MergedLoginController *>(host.find("merged-login-page")->property("controller"));
            ASSERT_NE(page, nullptr);
            page->guest();
        } else {
            type(host.window, host.find("merged-login-username"), login);
            type(host.window, host.find("merged-login-password"), password);
            zt::click(host.window, host.find("merged-login-submit"));
        }
        // The page stores the sign-in, then routes on.
        ASSERT_TRUE(zt::waitUntil(
            [] {
                const QString at = QUrl(AppRouter::instance().location()).path();
                return at == QLatin1String("/ptt") || at == QLatin1String("/change_password");
            },
            60000));
        ASSERT_TRUE(prefs().getBoolValue(SessionKeys::isUserLogin));
        // What a restart keeps is what is stored: the locator and its services go, and the
        // router starts again at the entry screen.
        AppRouter::instance().go(QStringLiteral("/"));
        zt::runUntilDone(AccountLiveLink::instance().stop());
        // What the sign-in started (requests, database writes) ends before its services go.
        ASSERT_TRUE(zt::waitForNothingUnderWay()) << "a database job or a request never ended";
        sl().reset();
        // The customer client is bound to the store that just went; a new program builds its own.
        CustomerApiClient::instance().reset();
    }

    // A new start of the program on what the first run stored; the location it settles on.
    QString secondStart()
    {
        startup = std::make_unique<AppStartup>(std::make_shared<ProductionAppStartupServices>(&configureDependencies));
        window = zt::loadWindow(kStartupWindow, { { QStringLiteral("startup"), QVariant::fromValue(startup.get()) } });
        if (!window.window)
            return QStringLiteral("(window did not load)");
        startup->start();
        zt::waitUntil([this] { return startup->phase() == AppStartup::Phase::ready; }, 60000);
        // The entry screen asks the update service, then routes on (at most 2 s later).
        zt::waitUntil(
            [] {
                const QString at = AppRouter::instance().location();
                return !at.isEmpty() && at != QLatin1String("/");
            },
            60000);
        QTest::qWait(300);
        return QUrl(AppRouter::instance().location()).path();
    }

    // A 4 KB file of the branch conversation to upload; an empty path when it could not be written.
    static PendingAttachment aFileToUpload(const QTemporaryDir &files)
    {
        QFile file(files.filePath(QStringLiteral("plan.pdf")));
        PendingAttachment attachment;
        if (!file.open(QIODevice::WriteOnly))
            return attachment;
        file.write(QByteArray(4096, 'p'));
        file.close();
        attachment.scope = ChatScope::branch;
        attachment.kind = ChatAttachmentKind::file;
        attachment.name = QStringLiteral("plan.pdf");
        attachment.path = file.fileName();
        attachment.totalBytes = 4096;
        return attachment;
    }

    void expectServicesRunning()
    {
        EXPECT_TRUE(SessionKeeper::instance().isStarted()) << "the session keeper ticks";
        EXPECT_TRUE(MyAccount::instance().started()) << "the own account listens";
        EXPECT_TRUE(sl().isRegistered<NetworkInfo>());
        EXPECT_TRUE(PttSessionServiceController::instance().bridgeReady()) << "the talk-service bridge hands actions to the view";
        EXPECT_TRUE(zt::waitUntil(
            [] { return AccessoryControlService::instance().initialised() && !AccessoryControlService::instance().loading(); }, 5000))
            << "the accessory service loads after the first frame";
        EXPECT_TRUE(AppPermissionsController::instance().isStarted()) << "the capability controller polls";
        EXPECT_TRUE(sl().isRegistered<TtsService>());
        EXPECT_TRUE(AccountLiveLink::instance().isStarted()) << "the account live link is wanted";
        EXPECT_TRUE(Reachability::instance().isStarted() && AlertCentre::instance().isStarted()) << "alerts are followed";
        EXPECT_TRUE(LiveEventNotifier::instance().isStarted()) << "the chat polls and the channel's comings and goings are said";
        EXPECT_TRUE(NoticeRouteFollower::instance().isStarted()) << "a toast's \"Open\" opens its page";
        EXPECT_TRUE(AppPermissionsController::instance().stopsWhenLost()) << "losing the whisper capability ends a whisper";
        EXPECT_TRUE(GroupChats::instance().isStarted()) << "the group chats are listed";
        EXPECT_TRUE(OperatorPreparedMessages::instance().isStarted()) << "the operator's prepared messages are kept";
        EXPECT_TRUE(helpVoiceNoteIsSet()) << "a call for help asked in a conversation goes on as a voice note";
        EXPECT_TRUE(zt::waitUntil([] { return VideoQuality::instance().begun(); }, 5000)) << "video quality follows the connection";
        // The audio route and the speech ducker act on the channel session's own renderers.
        const auto renderers = AudioRouteController::instance().renderers();
        EXPECT_NE(dynamic_cast<SessionAudioRenderers *>(renderers.get()), nullptr);
        EXPECT_EQ(renderers, sl().get<ChannelAudioRenderers>());
    }

    QTemporaryDir config;
    std::unique_ptr<AppStartup> startup;
    zt::LoadedWindow window;
};

} // namespace

TEST_F(ProductionComposition, WithNothingStoredTheUserSetsUpAServer)
{
    EXPECT_EQ(secondStart(), QStringLiteral("/server_setup"));
    expectServicesRunning();
    zt::saveScreenshot(window.window, QStringLiteral("composition-first-start"));
}

TEST_F(ProductionComposition, ARoutableSignInOpensTheTalkHomeWithItsAccount)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    EXPECT_EQ(secondStart(), QStringLiteral("/ptt"));
    expectServicesRunning();
    EXPECT_TRUE(prefs().getBoolValue(SessionKeys::isUserLogin));
    // The own account was read back from what the channel sync and sign-in stored.
    EXPECT_FALSE(MyAccount::instance().displayName().isEmpty());
    // The root view took the app-wide state holders from the locator: the channel session's
    // first, then its text chat, the map, its roster (the ones the talk screen follows), the
    // channel list last.
    auto *root = window.window ? window.window->findChild<MyAppController *>() : nullptr;
    ASSERT_NE(root, nullptr);
    const auto &holders = root->stateHolders();
    ASSERT_EQ(holders.size(), 5u);
    const auto talkSession = sl().get<TalkChannelSession>();
    EXPECT_EQ(holders[0], talkSession->socketHolder());
    EXPECT_NE(dynamic_cast<SocketBloc *>(holders[0].get()), nullptr);
    EXPECT_EQ(holders[1], talkSession->messageHolder());
    EXPECT_NE(dynamic_cast<MessageBloc *>(holders[1].get()), nullptr);
    EXPECT_EQ(holders[2], sl().get<MapBloc>());
    EXPECT_EQ(holders[3], talkSession->participantsHolder());
    EXPECT_NE(dynamic_cast<ParticipantsBloc *>(holders[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<ChannelListBloc *>(holders[4].get()), nullptr);
    // The call services stand on the same store, and a call sees the talk session's channel
    // through the one voice path: none is joined yet, so nothing would be left for a call.
    ASSERT_NE(OngoingCall::attached(), nullptr);
    EXPECT_FALSE(CallVoiceSession::instance().room());
    talkSession->setJoinedFlag(true);
    EXPECT_FALSE(zt::runUntilDone(OneVoicePath::instance().takeTheVoiceForACall())) << "no room is stored";
    talkSession->setJoinedFlag(false);
    // The channel session's SOS lists reach the alert centre, request by request.
    SosModel sos;
    sos.room = QStringLiteral("ch-dispatch");
    sos.name = QStringLiteral("Bo");
    sos.socketId = QStringLiteral("s-2");
    sos.requestId = QStringLiteral("sos-1");
    const QString key = AlertCentre::channelEmergencyKey(ChannelSos { sos.room, sos.name, sos.socketId, sos.requestId });
    const auto emergencyShown = [&key] {
        const QList<AppAlert> live = AlertCentre::instance().live();
        return std::any_of(live.begin(), live.end(), [&key](const AppAlert &alert) { return alert.wakeId == key; });
    };
    SocketService &session = sl().get<SocketRepository>()->socketService();
    Q_EMIT session.sosStarted({ sos });
    EXPECT_TRUE(zt::waitUntil(emergencyShown, 2000));
    Q_EMIT session.sosEnded({});
    EXPECT_TRUE(zt::waitUntil([&] { return !emergencyShown(); }, 2000));
    // "/ptt" is the signed-in frame with Talk selected, and the talk tab's channel dial holds the
    // account's channels from the panel.
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr) << "the route shows the home frame";
    EXPECT_EQ(frame->selectedTab(), PttHomeShellState::talkTab);
    EXPECT_NE(zt::findVisual(window.window->contentItem(), QStringLiteral("ptt-home-shell")), nullptr);
    const std::function<QQuickItem *(QQuickItem *, QLatin1String)> find = [&](QQuickItem *item, QLatin1String name) -> QQuickItem * {
        if (item->objectName() == name && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = find(child, name))
                return found;
        return nullptr;
    };
    const auto listsDispatch = [&] {
        QQuickItem *page = find(window.window->contentItem(), QLatin1String("talk-screen"));
        auto *port = page ? qobject_cast<PttScreenPort *>(page->property("controller").value<QObject *>()) : nullptr;
        return port && port->channelNames().contains(QStringLiteral("Dispatch"))
            && find(page, QLatin1String("ptt-channel-dial")) != nullptr;
    };
    EXPECT_TRUE(zt::waitUntil(listsDispatch, 10000));
    // The chat reads and the picture store are the real ones: a poll round reads every chat
    // without a complaint, and a member's picture comes from the panel.
    {
        zt::LogCapture complaints("zelmor.notifier");
        zt::runUntilDone(LiveEventNotifier::instance().pollRound());
        EXPECT_TRUE(complaints.lines().isEmpty()) << complaints.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(zt::runUntilDone(sl().get<ChatNeighbours>()->history(ChatScope::branch, true)).isEmpty());
        const QString picture = memberAvatarAddress(prefs(), MyAccount::instance().userId(), PersonPictureStore::instance());
        ASSERT_FALSE(picture.isEmpty());
        const auto bytes = zt::runUntilDone(PersonPictureStore::instance().read(picture));
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(bytes->startsWith("\x89PNG"));
    }
    // Coming-and-going started with the root view and told the panel the app was opened.
    EXPECT_TRUE(zt::waitUntil(
        [] {
            for (const QJsonValue &e : zt::runUntilDone(PanelFixture::state()).value(QStringLiteral("presence_events")).toArray())
                if (e.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("opened"))
                    return true;
            return false;
        },
        10000));
}

// A ring from another member reaches the signed-in frame's incoming-call watch: the call screen opens,
// its slide answers, the bar atop the pages returns to the same screen, and signing out hangs up.
TEST_F(ProductionComposition, ARingOpensTheCallScreenTheBarReturnsAndSigningOutHangsUp)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    EXPECT_GT(prefs().getIntValue(CallWatchService::appOnScreenAtKey), 0) << "start-up says the app is on screen";
    QQuickItem *content = window.window->contentItem();
    const auto visible = [content](const char *name) {
        QQuickItem *item = zt::findVisual(content, QString::fromLatin1(name));
        return item && item->isVisible() ? item : nullptr;
    };
    auto *watches = window.window->findChild<PttHomeWatchesController *>();
    ASSERT_NE(watches, nullptr) << "the signed-in frame runs its watches";
    EXPECT_TRUE(watches->answeringCalls()) << "the operator may answer calls, so the call watch runs";
    EXPECT_EQ(visible("ongoing-call-bar"), nullptr);
    // A narrow window answers with the slide (a wide one with a button).
    window.window->resize(420, 760);

    const QJsonObject call = zt::runUntilDone(
        PanelFixture::control("POST", QStringLiteral("/calls/ring"), QJsonObject { { "from", "field.agent" }, { "to", "operator" } }))
                                 .toObject();
    const QString callId = call.value(QStringLiteral("call_id")).toString();
    ASSERT_FALSE(callId.isEmpty()) << QJsonDocument(call).toJson().toStdString();
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/call"); }, 8000));
    QQuickItem *slide = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (slide = visible("slide-to-answer")) != nullptr; }, 5000));
    EXPECT_EQ(ActiveCallGuard::instance().busy(), CallBusyState::ringing);
    QMetaObject::invokeMethod(slide, "take");
    ASSERT_TRUE(zt::waitUntil([] { return OngoingCall::instance().callId().has_value(); }, 8000));
    QTest::qWait(300);
    EXPECT_EQ(visible("ongoing-call-bar"), nullptr) << "the call's own screen covers the bar";
    zt::saveScreenshot(window.window, QStringLiteral("composition-call"));

    // Stepping out shows the bar above the page; its tap brings the same screen back.
    QTest::keyClick(window.window, Qt::Key_Escape);
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 3000));
    QQuickItem *tap = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (tap = visible("ongoing-call-return")) != nullptr; }, 3000));
    zt::saveScreenshot(window.window, QStringLiteral("composition-call-bar"));
    zt::click(window.window, tap);
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/call"); }, 3000));
    // Back on the call's screen the bar is gone, so nothing there can open a second screen.
    EXPECT_TRUE(zt::waitUntil([&] { return visible("ongoing-call-bar") == nullptr; }, 3000)) << "back on the call's screen";
    QTest::keyClick(window.window, Qt::Key_Escape);
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 3000));

    // Signing out hangs the call up on the server and frees the guard.
    const auto active = sl().get<AccountLocalDataSource>()->getActiveAccount();
    ASSERT_TRUE(active.has_value());
    zt::runUntilDone(sl().get<AccountRepository>()->logoutAccount(active->id));
    EXPECT_FALSE(OngoingCall::instance().callId());
    EXPECT_EQ(ActiveCallGuard::instance().busy(), CallBusyState::free);
    const auto calls = zt::runUntilDone(PanelFixture::control("GET", QStringLiteral("/calls"))).toObject();
    const QJsonArray list = calls.value(QStringLiteral("calls")).toArray();
    ASSERT_FALSE(list.isEmpty()) << QJsonDocument(calls).toJson().toStdString();
    EXPECT_EQ(list.first().toObject().value(QStringLiteral("status")).toString(), QStringLiteral("ended"));
}

TEST_F(ProductionComposition, SigningOutWhileACallRingsTurnsItDownOnTheServer)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    const QJsonObject call = zt::runUntilDone(
        PanelFixture::control("POST", QStringLiteral("/calls/ring"), QJsonObject { { "from", "field.agent" }, { "to", "operator" } }))
                                 .toObject();
    const QString callId = call.value(QStringLiteral("call_id")).toString();
    ASSERT_FALSE(callId.isEmpty()) << QJsonDocument(call).toJson().toStdString();
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/call"); }, 8000));
    ASSERT_TRUE(zt::waitUntil([] { return ActiveCallGuard::instance().busy() == CallBusyState::ringing; }, 5000));

    // Left alone it would ring on at the caller's end, to be answered into nobody.
    const auto active = sl().get<AccountLocalDataSource>()->getActiveAccount();
    ASSERT_TRUE(active.has_value());
    zt::runUntilDone(sl().get<AccountRepository>()->logoutAccount(active->id));
    EXPECT_EQ(ActiveCallGuard::instance().busy(), CallBusyState::free);
    QString status;
    for (const QJsonValue &entry :
        zt::runUntilDone(PanelFixture::control("GET", QStringLiteral("/calls"))).toObject().value("calls").toArray())
        if (entry.toObject().value(QStringLiteral("call_id")).toString() == callId)
            status = entry.toObject().value(QStringLiteral("status")).toString();
    EXPECT_EQ(status, QStringLiteral("rejected"));
}

// Signing out ends what runs for the account: the heartbeat says the user is away and stops
// ticking, and the account live link closes.
TEST_F(ProductionComposition, SigningOutStopsThePresenceHeartbeatAndTheAccountLiveLink)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    ASSERT_TRUE(AccountLiveLink::instance().isStarted());
    ASSERT_TRUE(zt::waitUntil([] { return PresenceHeartbeat::instance().isTicking(); }, 5000)) << "on screen, the heartbeat ticks";
    const auto active = sl().get<AccountLocalDataSource>()->getActiveAccount();
    ASSERT_TRUE(active.has_value());

    zt::runUntilDone(sl().get<AccountRepository>()->logoutAccount(active->id));
    EXPECT_FALSE(AccountLiveLink::instance().isStarted());
    EXPECT_FALSE(AccountLiveLink::instance().hasSocket());
    EXPECT_FALSE(PresenceHeartbeat::instance().isTicking());
    EXPECT_FALSE(PresenceHeartbeat::instance().isOnScreen());
    const QJsonObject presence = zt::runUntilDone(PanelFixture::state()).value(QStringLiteral("presence")).toObject();
    ASSERT_FALSE(presence.isEmpty());
    EXPECT_EQ(presence.begin()->toObject().value(QStringLiteral("on_screen")), false) << "the away report came before the session ended";
}

// A start on a profile whose session the server forgot (as after the server's restart): the stored
// sign-in still looks routable, so the talk page opens, and its first requests and the renewal are
// refused. The sign-in ends once, the sign-in page shows and stays, and the sign-in's end does not
// run the router's redirect into itself (each round of that would end the sign-in again).
TEST_F(ProductionComposition, AStartOnASessionTheServerForgotSignsOutOnceToTheSignInPage)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    const QJsonValue forgot
        = zt::runUntilDone(PanelFixture::control("POST", "/sessions/forget", { { QStringLiteral("login"), QStringLiteral("operator") } }));
    ASSERT_GT(forgot.toObject().value(QStringLiteral("sessions")).toInt(), 0);

    zt::LogCapture account("zelmor.account");
    int sessionChanges = 0;
    QObject guard;
    QObject::connect(&SessionState::instance(), &SessionState::changed, &guard, [&] { ++sessionChanges; });
    secondStart();
    const auto at = [] { return QUrl(AppRouter::instance().location()).path(); };
    ASSERT_TRUE(zt::waitUntil([&] { return at() == QLatin1String("/server_setup"); }, 30000)) << "still at " << at().toStdString();
    // What was still under way (the channel's retries, the keeper) has time to ask again.
    QTest::qWait(3000);
    EXPECT_EQ(at(), QStringLiteral("/server_setup")) << "the sign-in page stays";
    EXPECT_EQ(account.lines().filter(QStringLiteral("Signed out: the stored sign-in may no longer enter")).size(), 1)
        << account.lines().join(u'\n').toStdString();
    EXPECT_LE(sessionChanges, 4) << "the sign-in's end settles instead of feeding the redirect";
    EXPECT_FALSE(prefs().getBoolValue(SessionKeys::isUserLogin));
    EXPECT_FALSE(BootstrapRouteGuard::hasRoutableSignedInAccount(prefs()));
}

TEST_F(ProductionComposition, AGuestVisitDoesNotSurviveARestart)
{
    zt::runUntilDone(PanelFixture::setScenario({ { "guests_allowed", true } }));
    firstRun({}, {}, true);
    EXPECT_EQ(secondStart(), QStringLiteral("/server_setup"));
    expectServicesRunning();
    EXPECT_FALSE(prefs().getBoolValue(SessionKeys::isUserLogin));
    EXPECT_NE(prefs().getStringValue(SessionKeys::authMode).value_or(QString()), QStringLiteral("guest"));
}

TEST_F(ProductionComposition, APendingForcedPasswordChangeDoesNotSurviveARestart)
{
    firstRun(QStringLiteral("new.user"), QStringLiteral("initial-pass-1"));
    EXPECT_EQ(secondStart(), QStringLiteral("/server_setup"));
    EXPECT_FALSE(prefs().getBoolValue(SessionKeys::isUserLogin));
    EXPECT_FALSE(prefs().getBoolValue(SessionKeys::mustChangePassword));
}

TEST_F(ProductionComposition, AnExpiredTrustSendsASignedInUserBackToServerSetup)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    {
        // The stored trust lapsed while the program was closed.
        zt::runUntilDone(configureDependencies());
        zt::runUntilDone(prefs().setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, "2020-01-01T00:00:00.000Z"));
        zt::runUntilDone(AccountLiveLink::instance().stop());
        sl().reset();
    }
    EXPECT_EQ(secondStart(), QStringLiteral("/server_setup"));
    expectServicesRunning();
    // The lapsed server is forgotten; the user names it again and it is verified afresh.
    EXPECT_FALSE(prefs().getStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt).has_value());
    EXPECT_FALSE(prefs().getStringValue(ServerChoiceKeys::activeBaseUrl).has_value());
}

TEST_F(ProductionComposition, AnEscapingErrorReachesThePanelAsOneReport)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    // The sign-in was audited through the registered reporter, its key the category, the outcome,
    // the time and a random tail.
    ASSERT_TRUE(zt::waitUntil(
        [] {
            for (const QJsonValue &a : zt::runUntilDone(PanelFixture::state())
                                           .value(QStringLiteral("reports"))
                                           .toObject()
                                           .value(QStringLiteral("audit_event"))
                                           .toArray()) {
                const QStringList key = a.toObject().value(QStringLiteral("idempotency_key")).toString().split(QLatin1Char(':'));
                if (key.size() == 4 && key[0] == QLatin1String("login") && key[1] == QLatin1String("succeeded") && key[3].size() == 8)
                    return true;
            }
            return false;
        },
        10000));
    GuardedZone::setHandler(appZoneHandler);
    EXPECT_EQ(secondStart(), QStringLiteral("/ptt"));
    const auto incidents = [] {
        return zt::runUntilDone(PanelFixture::state())
            .value(QStringLiteral("reports"))
            .toObject()
            .value(QStringLiteral("incident"))
            .toArray();
    };
    const qsizetype before = incidents().size();
    startDetached(
        []() -> QCoro::Task<> {
            co_await Clock::instance().delay(1);
            throw StateError(QStringLiteral("operator-pass-1 leaked into an error"));
        }(),
        QStringLiteral("test"));
    ASSERT_TRUE(zt::waitUntil([&] { return incidents().size() > before; }, 10000));
    QTest::qWait(500);
    GuardedZone::setHandler(nullptr);
    const QJsonArray after = incidents();
    ASSERT_EQ(after.size(), before + 1);
    const QJsonObject record = after.last().toObject();
    EXPECT_EQ(record.value(QStringLiteral("source")).toString(), QStringLiteral("run_zone"));
    EXPECT_EQ(record.value(QStringLiteral("severity")).toString(), QStringLiteral("fatal"));
    EXPECT_EQ(record.value(QStringLiteral("error_class")).toString(), QStringLiteral("state"));
    EXPECT_FALSE(QJsonDocument(record).toJson().contains("operator-pass-1"));
    // The upload is audited with an idempotency key.
    ASSERT_TRUE(zt::waitUntil(
        [] {
            for (const QJsonValue &a : zt::runUntilDone(PanelFixture::state())
                                           .value(QStringLiteral("reports"))
                                           .toObject()
                                           .value(QStringLiteral("audit_event"))
                                           .toArray())
                if (a.toObject().value(QStringLiteral("action_category")).toString() == QLatin1String("report_upload"))
                    return a.toObject()
                        .value(QStringLiteral("idempotency_key"))
                        .toString()
                        .startsWith(QLatin1String("report_upload:succeeded:"));
            return false;
        },
        10000));
}

TEST_F(ProductionComposition, ProblemAndPersonReportsReachThePanel)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    zt::runUntilDone(configureDependencies());
    QTemporaryDir pictures;
    QFile picture(pictures.filePath(QStringLiteral("shot.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(QByteArray(1234, 'x'));
    picture.close();
    CustomerReportService reports(prefs());
    EXPECT_TRUE(zt::runUntilDone(reports.submit(
        QStringLiteral("It froze on join"), std::nullopt, picture.fileName(), ReportKind::app, QStringLiteral("Frozen screen"))));
    EXPECT_TRUE(zt::runUntilDone(reports.submit(QStringLiteral("Noise"), QStringLiteral("ch-1"), std::nullopt, ReportKind::channel, {})));
    EXPECT_EQ(zt::runUntilDone(reports.reportUser(QStringLiteral(" spam "), QStringLiteral("spam"), 7)), ReportOutcome::sent);
    EXPECT_EQ(zt::runUntilDone(reports.reportUser(QStringLiteral("again"), QStringLiteral("spam"), 7)), ReportOutcome::alreadyReported);
    const QJsonArray sent = zt::runUntilDone(PanelFixture::state()).value(QStringLiteral("user_reports")).toArray();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Frozen screen"));
    EXPECT_EQ(sent[0].toObject().value(QStringLiteral("image")).toObject().value(QStringLiteral("filename")).toString(),
        QStringLiteral("report.jpg"));
    EXPECT_EQ(sent[1].toObject().value(QStringLiteral("channel_id")).toString(), QStringLiteral("ch-1"));
    EXPECT_EQ(sent[2].toObject().value(QStringLiteral("body")).toString(), QStringLiteral("spam"));
    zt::runUntilDone(AccountLiveLink::instance().stop());
    sl().reset();
}

// The root view starts blocked users, prepared messages and group chats after the alerts and
// before the session keeper.
TEST_F(ProductionComposition, TheChatsStandingServicesStartInTheirPlace)
{
    zt::runUntilDone(configureDependencies());
    QStringList names;
    for (const RootStartStep &step : ProductionRootServices().startOrder([](int) {}))
        names << step.name;
    const QStringList order = { QStringLiteral("Reachability.start"), QStringLiteral("BlockedUsers.refresh"),
        QStringLiteral("PreparedMessages.start"), QStringLiteral("GroupChats.start"), QStringLiteral("SessionKeeper.start") };
    qsizetype last = -1;
    for (const QString &name : order) {
        const qsizetype at = names.indexOf(name);
        EXPECT_GT(at, last) << name.toStdString() << " in " << names.join(QLatin1Char(' ')).toStdString();
        last = at;
    }
    EXPECT_EQ(ChatClear::instance().parts(),
        (QStringList { "ChatCache", "ChatDrafts", "KeptVideos", "ChatMediaStore", "BlockedUsers", "WaitingToSend", "SendsInFlight",
            "ChatUnreadStore", "MessageBloc", "GroupChats", "OperatorPreparedMessages", "LivePlaceKeeper", "CallHistoryCache",
            "VoiceStore" }));
    sl().reset();
}

// Signed in as one account, every chat store holds something of it from the panel; signing in as
// another account leaves nothing of the first on show.
TEST_F(ProductionComposition, AnotherAccountFindsNothingOfTheChatOfTheFirst)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    auto prefsPtr = sl().get<SharedPrefsStorageService>();
    const auto control = [](const char *path, const QJsonObject &body) {
        zt::runUntilDone(PanelFixture::control("POST", QString::fromLatin1(path), body));
    };
    qint64 agent = 0;
    for (const QJsonValue &a : zt::runUntilDone(PanelFixture::state()).value(QStringLiteral("accounts")).toArray())
        if (a.toObject().value(QStringLiteral("login")).toString() == QLatin1String("field.agent"))
            agent = a.toObject().value(QStringLiteral("user_id")).toInteger();
    ASSERT_GT(agent, 0);
    // The sign-in's own refreshes of the account's lists are still on their way on a busy machine;
    // a refresh asked for while one runs is dropped, so the ones below start after them.
    ASSERT_TRUE(zt::waitUntil(
        [] { return !GroupChats::instance().isRefreshing() && !OperatorPreparedMessages::instance().isRefreshing(); }, 20000));

    control(
        "/chat/groups", { { "login", "operator" }, { "groups", QJsonArray { QJsonObject { { "id", 21 }, { "name", "A's group" } } } } });
    control("/chat/prepared-messages",
        { { "login", "operator" }, { "revision", 4 }, { "messages", QJsonArray { QJsonObject { { "text", "A's text" } } } } });
    control("/chat/blocked", { { "login", "operator" }, { "user_ids", QJsonArray { agent } } });
    control("/chat/unread", { { "login", "operator" }, { "unread", QJsonObject { { "private", 2 } } } });
    zt::runUntilDone(GroupChats::instance().refresh());
    zt::runUntilDone(OperatorPreparedMessages::instance().refresh());
    zt::runUntilDone(BlockedUsers::instance().refresh());
    zt::runUntilDone(ChatUnreadStore::instance().refresh());
    const auto branch = ChatConversation::of(*prefsPtr, ChatScope::branch);
    const auto group = ChatConversation { ChatScope::group, QStringLiteral("21") };
    ChatCache::instance().write(branch, zt::runUntilDone(sl().get<ChatNeighbours>()->history(ChatScope::branch, true)));
    zt::runUntilDone(ChatDrafts::instance().load(prefsPtr));
    ChatDrafts::instance().write(group, QStringLiteral("half a thought"));
    zt::runUntilDone(ChatOpenedUpTo::write(prefsPtr, group, 500));
    HeldText held;
    held.clientKey = QStringLiteral("k-1");
    held.body = QStringLiteral("held");
    WaitingToSend::instance().holdText(prefsPtr, held);
    // An upload that the panel holds on to.
    zt::runUntilDone(PanelFixture::control(
        "POST", "/next", QJsonObject { { "match", QJsonObject { { "path", "/api/customer/v1/chat/send" } } }, { "stall", true } }));
    QTemporaryDir files;
    const PendingAttachment attachment = aFileToUpload(files);
    ASSERT_FALSE(attachment.path.isEmpty());
    auto upload = zt::begin(SendsInFlight::instance().begin(prefsPtr, attachment, 25));
    SocketService &session = sl().get<SocketRepository>()->socketService();
    Q_EMIT session.messageReceived(
        PttMessage { QStringLiteral("ch-dispatch"), QStringLiteral("Bo"), QStringLiteral("s-bo"), QStringLiteral("copy") });
    auto bloc = std::dynamic_pointer_cast<MessageBloc>(sl().get<TalkChannelSession>()->messageHolder());
    ASSERT_TRUE(bloc);

    ASSERT_TRUE(zt::waitUntil([&] { return !bloc->messages().isEmpty() && SendsInFlight::instance().count() == 1; }));
    ASSERT_TRUE(zt::waitUntil([] { return GroupChats::instance().withId(21).has_value(); }));
    ASSERT_TRUE(zt::waitUntil([] { return OperatorPreparedMessages::instance().general() == QStringList { QStringLiteral("A's text") }; }));
    ASSERT_TRUE(BlockedUsers::instance().isBlocked(agent));
    ASSERT_TRUE(ChatUnreadStore::instance().hasAny());
    ASSERT_TRUE(ChatCache::instance().read(branch));
    ASSERT_FALSE(WaitingToSend::instance().keys().isEmpty());
    LivePlaceKeeper::instance().keep(4242, branch, prefsPtr);
    ASSERT_EQ(LivePlaceKeeper::instance().keeping(), QList<qint64> { 4242 });
    CallLogEntry call;
    call.callId = QStringLiteral("c-a");
    CallHistoryCache::instance().write({ call });
    ASSERT_TRUE(CallHistoryCache::instance().read());

    // The second account signs in on the same program.
    zt::runUntilDone(sl().get<AccountRepository>()->login(std::nullopt, QStringLiteral("crew.one"), QStringLiteral("crew-pass-1")), 20000);
    EXPECT_FALSE(ChatCache::instance().read(branch));
    EXPECT_EQ(ChatDrafts::instance().read(group), QString());
    EXPECT_FALSE(prefsPtr->getStringValue(ChatDrafts::storageKey));
    EXPECT_EQ(ChatOpenedUpTo::read(*prefsPtr, group), 0);
    EXPECT_FALSE(BlockedUsers::instance().isBlocked(agent));
    EXPECT_TRUE(WaitingToSend::instance().keys().isEmpty());
    EXPECT_EQ(SendsInFlight::instance().count(), 0);
    EXPECT_FALSE(ChatUnreadStore::instance().hasAny());
    EXPECT_TRUE(bloc->messages().isEmpty());
    EXPECT_FALSE(GroupChats::instance().withId(21));
    EXPECT_FALSE(OperatorPreparedMessages::instance().general().contains(QStringLiteral("A's text")));
    EXPECT_TRUE(LivePlaceKeeper::instance().keeping().isEmpty()) << "A's live place is not posted under B";
    EXPECT_FALSE(CallHistoryCache::instance().read()) << "B never sees A's calls"; // c56
    // B's own lists come from the panel.
    EXPECT_TRUE(zt::waitUntil([] { return GroupChats::instance().withId(1).has_value(); }, 10000));
    zt::waitUntil([&] { return upload.isDone(); }, 5000);
}

// Uploads run on the program's own wiring: the desktop's sending notice is set, the upload
// lands, and a pressed Stop goes through the pressed notices' handler to the uploads.
TEST_F(ProductionComposition, AnAttachmentUploadsAndItsStopIsTaken)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    zt::runUntilDone(configureDependencies());
    QTemporaryDir files;
    const PendingAttachment attachment = aFileToUpload(files);
    ASSERT_FALSE(attachment.path.isEmpty());
    auto &sends = SendsInFlight::instance();
    zt::runUntilDone(sends.begin(sl().get<SharedPrefsStorageService>(), attachment, 25));
    const auto landed = sends.inConversation(ChatScope::branch, 0);
    ASSERT_FALSE(landed.isEmpty());
    EXPECT_TRUE(landed.last().arrived);
    EXPECT_NO_THROW(
        noticeWasPressed(NoticeResponse { std::nullopt, QStringLiteral("send-stop:") + landed.last().id }, *sl().get<ChatNeighbours>()));
    EXPECT_TRUE(sends.inConversation(ChatScope::branch, 0).isEmpty());
    zt::runUntilDone(AccountLiveLink::instance().stop());
    sl().reset();
}

// A video sent on the program's wiring is adopted into the cache; its bubble in the thread opens
// the player through the router in the program's window, and the player plays it from there.
TEST_F(ProductionComposition, AVideoBubbleOpensThePlayerThroughTheRouterAndItPlays)
{
    ASSERT_FALSE(zt::madeVideos().small.isEmpty());
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    EXPECT_EQ(secondStart(), QStringLiteral("/ptt"));
    const auto prefsService = sl().get<SharedPrefsStorageService>();
    PendingAttachment attachment;
    attachment.scope = ChatScope::branch;
    attachment.kind = ChatAttachmentKind::video;
    attachment.name = QStringLiteral("route.mp4");
    attachment.path = zt::madeVideos().small;
    attachment.totalBytes = QFileInfo(attachment.path).size();
    zt::runUntilDone(SendsInFlight::instance().begin(prefsService, attachment, 100), 60000);
    ASSERT_FALSE(SendsInFlight::instance().inConversation(ChatScope::branch, 0).isEmpty());
    ASSERT_TRUE(SendsInFlight::instance().inConversation(ChatScope::branch, 0).last().arrived);

    CustomerChatService chat(prefsService, PersonPictureStore::instance());
    auto thread = std::make_unique<zt::ChatThreadTestHost>(prefsService, chat, Clock::instance());
    zt::runUntilDone(thread->load(ChatScope::branch));
    ASSERT_TRUE(thread->openWindow());
    qint64 id = 0;
    for (const auto &message : thread->messages())
        id = std::max(id, message.id);
    ASSERT_EQ(KeptVideos::instance().watch(id, VideoSize::high)->value().here, VideoHere::yes);
    QQuickItem *play = nullptr;
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            QMetaObject::invokeMethod(zt::findVisual(thread->window()->contentItem(), QStringLiteral("chat-thread")), "positionViewAtEnd");
            play = zt::findVisual(
                zt::findVisual(thread->window()->contentItem(), QStringLiteral("video-bubble-%1").arg(id)), QStringLiteral("video-play"));
            return play && play->isVisible();
        },
        5000));
    QTest::qWait(200);
    zt::click(thread->window(), play);
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/video"); }, 5000))
        << AppRouter::instance().location().toStdString();

    ChatVideoPlayer *player = nullptr;
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            QQuickItem *page = zt::findVisual(window.window->contentItem(), QStringLiteral("chatVideoPlayerPage"));
            player = page ? page->property("controller").value<ChatVideoPlayer *>() : nullptr;
            return player && (player->initialised() || !player->trouble().isEmpty());
        },
        20000));
    EXPECT_EQ(player->title(), QStringLiteral("route.mp4"));
    EXPECT_EQ(player->trouble(), QString());
    EXPECT_TRUE(zt::waitUntil([&] { return player->playback() && player->playback()->position() > 500; }, 20000));
    zt::saveScreenshot(window.window, QStringLiteral("composition-video-player"));
    player->close();
    EXPECT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 5000));
    thread.reset();
    zt::runUntilDone(AccountLiveLink::instance().stop());
    sl().reset();
}

TEST_F(ProductionComposition, TheNoticesPageShowsTheAccountsDecisionHistory)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    for (const char *kind : { "warning", "rank" })
        zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/decisions"),
            { { "login", "operator" }, { "kind", kind }, { "said", "Keep the channel clear during drills." }, { "by", "Ops desk" },
                { "severity", "orange" } }));
    EXPECT_EQ(secondStart(), QStringLiteral("/ptt"));
    const auto tileShown
        = [this](const char *name) { return zt::findVisual(window.window->contentItem(), QString::fromLatin1(name)) != nullptr; };
    AppRouter::instance().go(QStringLiteral("/notices"));
    ASSERT_TRUE(zt::waitUntil([&] { return tileShown("noticeTile-decision:1") && tileShown("noticeTile-decision:2"); }, 10000));
    ASSERT_TRUE(zt::waitUntil([] { return WhatHappenedStore(prefs()).newestSeen() == 2; }, 5000));
    EXPECT_EQ(WhatHappenedStore(prefs()).kept().size(), 2);
    zt::saveScreenshot(window.window, QStringLiteral("composition-notices"));

    // A failing server answers an empty history; the page and the store keep what they had.
    const QString historyPath = QUrl(PanelFixture::info().apiBase).path() + QStringLiteral("/profile/history");
    zt::runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "POST" }, { "path", historyPath } } },
        { "status", 500 }, { "error", QJsonObject { { "shape", "object" }, { "code", "server_error" } } }, { "times", 2 } }));
    CustomerProfileService profile(prefs());
    EXPECT_TRUE(zt::runUntilDone(profile.myRecord()).isEmpty());
    OwnProfileSignal::instance().changed();
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            int asked = 0;
            for (const QJsonValue &r : zt::runUntilDone(PanelFixture::requestLog()))
                asked += r.toObject().value(QStringLiteral("path")).toString() == historyPath;
            return asked == 3;
        },
        5000))
        << "the page asked again when the profile changed";
    QTest::qWait(300);
    EXPECT_TRUE(tileShown("noticeTile-decision:1") && tileShown("noticeTile-decision:2"));
    EXPECT_EQ(WhatHappenedStore(prefs()).kept().size(), 2);

    // Without a stored token nothing is asked and the history is empty.
    zt::runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/requests")));
    zt::runUntilDone(prefs().removeSecureKey(SessionKeys::apiToken));
    EXPECT_TRUE(zt::runUntilDone(profile.myRecord()).isEmpty());
    for (const QJsonValue &r : zt::runUntilDone(PanelFixture::requestLog()))
        EXPECT_NE(r.toObject().value(QStringLiteral("path")).toString(), historyPath);
}

// The voice player is touched last in the root view's start order, and the voice store knows
// whose folder to use once the composition ran.
TEST_F(ProductionComposition, TheVoicePlayerStartsInItsPlaceAndTheVoiceStoreIsAttached)
{
    zt::runUntilDone(configureDependencies());
    QStringList names;
    for (const RootStartStep &step : ProductionRootServices().startOrder([](int) {}))
        names << step.name;
    EXPECT_EQ(names.indexOf(QStringLiteral("VoicePlayback.start")),
        names.indexOf(QStringLiteral("PttSessionServiceController.initializeActionBridge")) + 1);
    EXPECT_NO_THROW(VoiceStore::instance().folder());
    sl().reset();
}

// The composer's emoji panel keeps what was used in the program's preferences.
TEST_F(ProductionComposition, TheEmojiPanelKeepsItsRecentlyUsedInThePreferences)
{
    zt::runUntilDone(configureDependencies());
    EmojiPanelModel panel;
    panel.used(QStringLiteral("\U0001F44D"));
    EXPECT_EQ(prefs().getStringListValue(EmojiRecents::key).value(0), QStringLiteral("\U0001F44D"));
    EmojiRecents::instance().attach(nullptr);
    sl().reset();
}

// The talk page's channel-chat action opens the joined channel's conversation through the router
// with the account's rights; the thread reads the panel's channel history; leaving the channel
// closes the page at the next 2 s check and the count of chat views goes back.
TEST_F(ProductionComposition, TheTalkPagesChannelChatOpensTheChannelsConversationAndLeavingClosesIt)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    // Under 1200 the talk page has no chats side panel; under 900 the chats tab pushes the page.
    window.window->resize(800, 760);
    QTest::qWait(100);
    QQuickItem *content = window.window->contentItem();
    QQuickItem *talk = zt::findVisual(content, QStringLiteral("talk-screen"));
    ASSERT_NE(talk, nullptr);
    auto *port = qobject_cast<PttScreenPort *>(talk->property("controller").value<QObject *>());
    ASSERT_NE(port, nullptr);
    // Joined to Dispatch, as a join leaves the session and its preferences.
    zt::runUntilDone(prefs().setStringValue(PttSessionKeys::roomName, QStringLiteral("ch-dispatch")));
    zt::runUntilDone(prefs().setStringValue(PttSessionKeys::activeChannelId, QStringLiteral("ch-dispatch")));
    zt::runUntilDone(prefs().setStringValue(PttSessionKeys::activeChannelName, QStringLiteral("Dispatch")));
    sl().get<TalkChannelSession>()->setJoinedFlag(true);
    ASSERT_TRUE(zt::waitUntil([port] { return port->mayReadTheChannelChat(); }, 5000));
    const int holdsBefore = ChatViewingMarks::instance().readAloudHolds;

    // The action asks the chats tab: the frame selects Chat and, in a window under 900, the tab
    // pushes the channel's page over the frame.
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    port->openTheChannelChat();
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/group_chat"); }, 5000));
    EXPECT_EQ(AppRouter::instance().depth(), 2) << "the frame, the channel chat";
    EXPECT_EQ(frame->selectedTab(), PttHomeShellState::chatTab);
    GroupChatPageController *page = nullptr;
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            QQuickItem *item = zt::findVisual(content, QStringLiteral("groupChatPage"));
            page = item ? qobject_cast<GroupChatPageController *>(item->property("controller").value<QObject *>()) : nullptr;
            return page != nullptr;
        },
        5000));
    EXPECT_EQ(page->scope(), ChatScope::channel);
    EXPECT_EQ(page->title(), QStringLiteral("Channel chat"));
    EXPECT_EQ(page->subtitle(), QStringLiteral("Everyone on Dispatch"));
    EXPECT_TRUE(page->canRead());
    EXPECT_TRUE(page->canSend());
    EXPECT_TRUE(zt::waitUntil([&] { return ChatViewingMarks::instance().readAloudHolds == holdsBefore + 1; }, 2000))
        << "the page counts; the tab under it is hidden";
    ASSERT_NE(page->thread(), nullptr);
    EXPECT_NE(qobject_cast<ConversationThread *>(page->thread()), nullptr) << "the real thread, not a stand-in";
    const auto shows = [page](const QString &body) {
        for (const ChatMessage &message : page->thread()->messages())
            if (message.body == body)
                return true;
        return false;
    };
    EXPECT_TRUE(zt::waitUntil([&] { return shows(QStringLiteral("Welcome to Dispatch.")); }, 10000)) << "the channel's history";
    QTest::qWait(400);
    zt::saveScreenshot(window.window, QStringLiteral("composition-channel-chat"));

    // Half a reply typed, the page left and opened again: the field holds it. The stored drafts are
    // read by then, so the new thread puts it back before its field exists.
    const auto field = [content] { return zt::findVisual(content, QStringLiteral("chat-composer-field")); };
    ASSERT_TRUE(zt::waitUntil([&] { return field() != nullptr; }, 5000));
    field()->setProperty("text", QStringLiteral("half a reply"));
    AppRouter::instance().pop();
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 4000));
    // The old page and its field are gone before the new one comes.
    ASSERT_TRUE(zt::waitUntil([&] { return field() == nullptr; }, 4000));
    port->openTheChannelChat();
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/group_chat"); }, 5000));
    EXPECT_TRUE(zt::waitUntil([&] { return field() && field()->property("text").toString() == QLatin1String("half a reply"); }, 5000))
        << "the draft is back in the field";
    field()->setProperty("text", QString());

    // Leaving the channel: the page goes within about 2 s, back to the frame's Chat tab.
    QElapsedTimer left;
    left.start();
    zt::runUntilDone(prefs().setStringValue(PttSessionKeys::roomName, QString()));
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 4000));
    EXPECT_LE(left.elapsed(), 2600);
    EXPECT_EQ(frame->selectedTab(), PttHomeShellState::chatTab);
    EXPECT_EQ(zt::findVisual(content, QStringLiteral("talk-screen")), talk) << "the talk page was kept under the pages";
    // The Chat tab on screen counts as looking at the chats; back on Talk it no longer does.
    frame->select(PttHomeShellState::talkTab);
    EXPECT_TRUE(zt::waitUntil([&] { return ChatViewingMarks::instance().readAloudHolds == holdsBefore; }, 2000));
    sl().get<TalkChannelSession>()->setJoinedFlag(false);
}

// Full-screen pages go over the frame and come back to it: a call for help opened and cancelled
// ends on the same frame with the same tab selected, the chats tab kept and the talk page not rebuilt.
TEST_F(ProductionComposition, TheFrameAndItsTabsSurviveACallForHelp)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    window.window->resize(800, 760);
    QTest::qWait(200);
    QQuickItem *content = window.window->contentItem();
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    QQuickItem *talk = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (talk = zt::findVisual(content, QStringLiteral("talk-screen"))) != nullptr; }, 5000));
    QObject *talkController = talk->property("controller").value<QObject *>();
    // The Chat tab, visited once, keeps its screen from then on.
    frame->select(PttHomeShellState::chatTab);
    QQuickItem *chats = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (chats = zt::findVisual(content, QStringLiteral("chatScopesScreen"))) != nullptr; }, 5000));
    QPointer<QQuickItem> chatsKept(chats);
    QPointer<QQuickItem> talkKept(talk);
    EXPECT_FALSE(talkController->property("pageShown").toBool()) << "Space does not talk under another tab";

    AppRouter::instance().push(QStringLiteral("sos"));
    QQuickItem *cancel = nullptr;
    ASSERT_TRUE(
        zt::waitUntil([&] { return (cancel = zt::findVisual(content, QStringLiteral("sosCancel"))) && cancel->isVisible(); }, 5000));
    EXPECT_EQ(AppRouter::instance().depth(), 2) << "pushed over the frame";
    EXPECT_FALSE(chats->isVisible()) << "the frame is under the page";
    // Cancelled: the countdown's own close pops its page.
    AppRouter::instance().pop();
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 5000));
    EXPECT_EQ(frame, window.window->findChild<PttHomeShellState *>()) << "the same frame";
    EXPECT_EQ(frame->selectedTab(), PttHomeShellState::chatTab) << "the selected tab survives";
    EXPECT_TRUE(zt::waitUntil([&] { return chatsKept && chatsKept->isVisible(); }, 3000)) << "the chats tab was kept";
    ASSERT_TRUE(talkKept) << "the talk page was not rebuilt";
    EXPECT_EQ(talkKept->property("controller").value<QObject *>(), talkController);

    // A notice for the talk screen brings Talk back; the chats tab stays built.
    frame->showTalk();
    ASSERT_TRUE(zt::waitUntil([&] { return talkKept && talkKept->isVisible(); }, 3000));
    EXPECT_TRUE(talkController->property("pageShown").toBool()) << "Space talks again on Talk";
    EXPECT_TRUE(chatsKept) << "the chats tab is still built";
}

// ---- home frame figures ----
// Reported, never asserted: the real program started on a stored sign-in against the panel.
using HomeFrameBench = ProductionComposition;

TEST_F(HomeFrameBench, StartToTheFrameTabVisitsIdleCpuAndMemory)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    // Start on the stored sign-in: from the start to the first frame that shows the frame.
    startup = std::make_unique<AppStartup>(std::make_shared<ProductionAppStartupServices>(&configureDependencies));
    window = zt::loadWindow(kStartupWindow, { { QStringLiteral("startup"), QVariant::fromValue(startup.get()) } });
    ASSERT_NE(window.window, nullptr);
    window.window->resize(420, 760);
    QElapsedTimer sinceStart;
    double frameShown = -1;
    const auto watch = QObject::connect(window.window, &QQuickWindow::frameSwapped, window.window, [&] {
        if (frameShown < 0 && window.window->findChild<PttHomeShellState *>())
            frameShown = double(sinceStart.nsecsElapsed()) / 1e6;
    });
    sinceStart.start();
    startup->start();
    ASSERT_TRUE(zt::waitUntil([&] { return frameShown >= 0; }, 30000));
    QObject::disconnect(watch);
    auto *frame = window.window->findChild<PttHomeShellState *>();
    ASSERT_NE(frame, nullptr);
    QTest::qWait(2000);

    const qint64 rssBefore = zt::residentKb();
    const char *names[] = { "Chat", "People", "Talk", "Map", "Me" };
    QStringList visits;
    for (int tab : { 0, 1, 3, 4 }) {
        const double first = zt::changeToFrameMs(window.window, [&] { frame->select(tab); });
        QTest::qWait(300);
        frame->select(PttHomeShellState::talkTab);
        QTest::qWait(300);
        std::vector<double> again;
        for (int i = 0; i < 5; ++i) {
            again.push_back(zt::changeToFrameMs(window.window, [&] { frame->select(tab); }));
            QTest::qWait(100);
            frame->select(PttHomeShellState::talkTab);
            QTest::qWait(100);
        }
        visits << QStringLiteral("%1 first %2 ms, revisit median %3 ms")
                      .arg(QLatin1String(names[tab]))
                      .arg(first, 0, 'f', 1)
                      .arg(zt::percentile(again, 0.5), 0, 'f', 1);
    }
    const qint64 rssAfter = zt::residentKb();

    // Idle on Talk with the four watches running against the panel.
    QTest::qWait(1000);
    // What wakes an idle frame: frames drawn, and the requests the panel got, by path.
    int framesWhileIdle = 0;
    const auto drawn = QObject::connect(window.window, &QQuickWindow::frameSwapped, window.window, [&] { ++framesWhileIdle; });
    const QJsonArray logBefore = zt::runUntilDone(PanelFixture::requestLog());
    const qint64 seqBefore = logBefore.isEmpty() ? 0 : logBefore.last().toObject().value(QStringLiteral("seq")).toInteger();
    const double cpuStart = zt::processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    zt::idleFor(30000);
    const double share = (zt::processCpuSeconds() - cpuStart) / (double(wall.elapsed()) / 1000.0) * 100.0;
    QObject::disconnect(drawn);
    std::map<QString, int> requestsWhileIdle;
    for (const QJsonValue &entry : zt::runUntilDone(PanelFixture::requestLog(seqBefore)))
        ++requestsWhileIdle[entry.toObject().value(QStringLiteral("path")).toString().section(QLatin1Char('/'), 4)];
    QStringList requests;
    for (const auto &[path, count] : requestsWhileIdle)
        requests << QStringLiteral("%1 %2").arg(path).arg(count);

    std::printf("[ bench ] home frame: start on a stored sign-in to the frame's first frame %.0f ms\n", frameShown);
    std::printf("[ bench ] home frame, tabs (goal 150 ms first, 16 ms again): %s\n", qPrintable(visits.join(QStringLiteral("; "))));
    std::printf("[ bench ] home frame, resident memory %lld KiB after the five tabs (%+lld KiB for the visits)\n",
        static_cast<long long>(rssAfter), static_cast<long long>(rssAfter - rssBefore));
    std::printf("[ bench ] home frame, idle on Talk with its watches for 30 s: %.2f %% of a core (goal 0.5 %%)\n", share);
    std::printf("[ bench ] home frame, idle on Talk for 30 s: %d frames drawn; requests: %s\n", framesWhileIdle,
        qPrintable(requests.join(QStringLiteral(", "))));
}
// ---- end home frame figures ----

namespace {

// The people directory's requests since `since`, in order.
QList<QJsonObject> membersRequests(qint64 since)
{
    QList<QJsonObject> found;
    for (const QJsonValue &entry : zt::runUntilDone(PanelFixture::requestLog(since)))
        if (entry.toObject().value(QStringLiteral("path")).toString().endsWith(QLatin1String("/members")))
            found << entry.toObject();
    return found;
}

qint64 lastSeq()
{
    const QJsonArray log = zt::runUntilDone(PanelFixture::requestLog());
    return log.isEmpty() ? 0 : log.last().toObject().value(QStringLiteral("seq")).toInteger();
}

} // namespace

// The directory as the program runs it against the panel: the watch starts in its place and
// refetches on a live event, the shared service pages and searches a grown branch, refusals and
// garbled answers come back as values, and signing out leaves nothing of the people behind.
TEST_F(ProductionComposition, ThePeopleDirectoryIsWatchedPagedAndForgottenAtSignOut)
{
    const QJsonArray accounts = zt::runUntilDone(PanelFixture::state()).value(QStringLiteral("accounts")).toArray();
    QJsonValue branch;
    for (const QJsonValue &a : accounts)
        if (a.toObject().value(QStringLiteral("login")).toString() == QLatin1String("operator"))
            branch = a.toObject().value(QStringLiteral("branch"));
    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/members/grow"),
        QJsonObject { { "count", 70 }, { "branch", branch }, { "prefix", "grown" }, { "name", "Grown" } }));

    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    QStringList names;
    for (const RootStartStep &step : ProductionRootServices().startOrder([](int) {}))
        names << step.name;
    EXPECT_EQ(names.indexOf(QStringLiteral("DirectoryWatch.start")), names.indexOf(QStringLiteral("MyAccount.start")) + 1);
    EXPECT_TRUE(DirectoryWatch::instance().started());
    ASSERT_TRUE(zt::waitUntil([] { return AccountLiveLink::instance().isConnected() || AccountLiveLink::instance().isYielded(); }, 15000));
    // A resume at start-up, and on a wide window the people panel beside the talk page, fetch at
    // start: the live event is sent once no fetch has come for a second.
    for (int quiet = 0, seen = -1, rounds = 0; quiet < 4 && rounds < 40; ++rounds) {
        QTest::qWait(250);
        const int now = int(membersRequests(0).size());
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }

    // A live "members changed" reaches the watch through the live link: one fetch, of a page that
    // covers what is held (the people panel beside the talk page may have paged further).
    const auto held = CustomerMembersService::cached();
    const qsizetype heldPeople = held ? held->branch.size() : 0;
    const int pageSize = heldPeople <= 50 ? 50 : heldPeople <= 100 ? 100 : 200;
    const int revision = CustomerMembersService::revision().value();
    const qint64 since = lastSeq();
    zt::runUntilDone(PanelFixture::control("POST", QStringLiteral("/live"),
        QJsonObject { { "login", "operator" }, { "event", "live:members-changed" }, { "data", QJsonObject {} } }));
    const bool fetched = zt::waitUntil([revision] { return CustomerMembersService::revision().value() > revision; }, 10000);
    for (const QJsonObject &r : membersRequests(since))
        std::printf("members request: status %d\n", r.value(QStringLiteral("status")).toInt());
    ASSERT_TRUE(fetched);
    QTest::qWait(500);
    const auto asked = membersRequests(since);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].value(QStringLiteral("body")).toObject().value(QStringLiteral("per_page")).toInt(), pageSize);
    const MembersDirectory first = *CustomerMembersService::cached();
    EXPECT_EQ(first.branch.size(), std::min<qsizetype>(pageSize, first.branchCount()));
    EXPECT_GT(first.branchCount(), 70);
    ASSERT_TRUE(first.me());
    EXPECT_EQ(DirectoryNames::instance().nameOf(first.branch.last().id), first.branch.last().name);

    // The registered service is the members service: pages and searches go to the panel.
    auto store = sl().get<SharedPrefsStorageService>();
    CustomerMembersService members(store);
    bool more = true;
    while (more)
        more = zt::runUntilDone(members.loadMore());
    EXPECT_EQ(CustomerMembersService::cached()->branch.size(), CustomerMembersService::cached()->branchCount());
    const DirectoryMember wanted = CustomerMembersService::cached()->branch.last();
    ASSERT_TRUE(wanted.handle.startsWith(QLatin1String("grown")));
    const auto found = zt::runUntilDone(sl().get<MembersNeighbours>()->findPeople(QLatin1Char(' ') + wanted.handle + QLatin1Char(' ')));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->first().id, wanted.id);
    EXPECT_TRUE(found->first().name.startsWith(QLatin1String("Grown")));
    EXPECT_TRUE(KnownRanks::instance().rankOf(found->first().id).has_value());

    // Refusals and garbled answers are values; the cache stays.
    const qsizetype cachedPeople = CustomerMembersService::cached()->branch.size();
    zt::runUntilDone(
        PanelFixture::queueAnswer(QJsonObject { { "match", QJsonObject { { "path", "/api/customer/v1/members" } } }, { "status", 403 } }));
    EXPECT_TRUE(std::holds_alternative<MembersMenuClosed>(zt::runUntilDone(members.fetch())));
    zt::runUntilDone(PanelFixture::queueAnswer(QJsonObject { { "match", QJsonObject { { "path", "/api/customer/v1/members" } } },
        { "body",
            QJsonObject { { "ok", true }, { "data", QJsonObject { { "branch", QJsonArray { QJsonObject { { "id", "x" } } } } } } } } }));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(zt::runUntilDone(members.fetch())));
    zt::runUntilDone(
        PanelFixture::queueAnswer(QJsonObject { { "match", QJsonObject { { "path", "/api/customer/v1/members" } } }, { "status", 500 } }));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(zt::runUntilDone(members.fetch())));
    EXPECT_EQ(CustomerMembersService::cached()->branch.size(), cachedPeople);

    // Signing out forgets the people: the next account must not see them, nor their names.
    const qint64 someone = first.branch.last().id;
    zt::runUntilDone(sl().get<AccountLocalDataSource>()->clearActiveAccount());
    EXPECT_EQ(CustomerMembersService::cached(), std::nullopt);
    EXPECT_EQ(DirectoryNames::instance().nameOf(someone), std::nullopt);
    EXPECT_EQ(KnownRanks::instance().rankOf(someone), std::nullopt);
}

// Observations kept while offline go to the server from the start-up step of the next start.
TEST_F(ProductionComposition, TheNextStartUploadsTheQueuedLocationObservations)
{
    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    QString queueKey;
    {
        zt::runUntilDone(configureDependencies());
        const QString account = CustomerAccountScope::activeAccountId(prefs()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        OfflinePayloadQueue queue(prefs(), std::make_shared<Cli001OfflinePayloadGuard>(), {}, ObservationRecorder::queueCapacity);
        queueKey = queue.storageKey();
        QStringList stored;
        for (int i = 0; i < 3; ++i) {
            OfflinePayloadQueueItem item;
            item.id = QStringLiteral("q-%1").arg(i);
            item.kind = OfflinePayloadKind::locationObservation;
            item.endpointPath = QStringLiteral("/finder/observations");
            item.payload = QJsonObject { { "observation_id", QStringLiteral("o-%1").arg(i) }, { "lat", 52.0 }, { "lng", 4.0 } };
            item.createdAt = QDateTime::currentDateTimeUtc();
            item.idempotencyKey = item.id;
            item.expiresAt = item.createdAt.addDays(1);
            item.activeAccountIdAtEnqueue = account;
            stored << QString::fromUtf8(QJsonDocument(item.toJson()).toJson(QJsonDocument::Compact));
        }
        zt::runUntilDone(prefs().setStringList(queueKey, stored));
        zt::runUntilDone(AccountLiveLink::instance().stop());
        sl().reset();
        CustomerApiClient::instance().reset();
    }
    EXPECT_EQ(secondStart(), QStringLiteral("/ptt"));
    const auto received = [] {
        return zt::runUntilDone(PanelFixture::control("GET", QStringLiteral("/finder/observations")))
            .toObject()
            .value(QStringLiteral("batches"))
            .toArray();
    };
    ASSERT_TRUE(zt::waitUntil([&] { return !received().isEmpty(); }, 10000));
    EXPECT_EQ(received().first().toArray(), (QJsonArray { "o-0", "o-1", "o-2" }));
    // The answer is read and the queue written again after the panel logged the batch: on a busy
    // machine that took over 5 s.
    EXPECT_TRUE(zt::waitUntil([&] { return prefs().getStringListValue(queueKey).isEmpty(); }, 20000)) << "the settled ones left the queue";
}

namespace {

// The requests to one customer API path, in order.
QList<QJsonObject> requestsTo(const QString &path)
{
    QList<QJsonObject> found;
    for (const QJsonValue &entry : zt::runUntilDone(PanelFixture::requestLog()))
        if (entry.toObject().value(QStringLiteral("path")).toString() == QStringLiteral("/api/customer/v1") + path)
            found << entry.toObject();
    return found;
}

// The body of the last request to that path, once one came within `timeoutMs`; empty if none.
QJsonObject lastBodySentTo(const QString &path, int timeoutMs)
{
    QJsonObject body;
    zt::waitUntil(
        [&] {
            const auto sent = requestsTo(path);
            if (!sent.isEmpty())
                body = sent.last().value(QStringLiteral("body")).toObject();
            return !sent.isEmpty();
        },
        timeoutMs);
    return body;
}

// A recorded walk in Utrecht, as a receiver writes it: the first fix is where the user stands.
const QByteArray recordedTrack = "$GPRMC,120000.00,A,5205.442,N,00507.284,E,0.0,0.0,150126,,,A*50\r\n"
                                 "$GPRMC,120001.00,A,5205.447,N,00507.284,E,0.0,0.0,150126,,,A*54\r\n"
                                 "$GPRMC,120002.00,A,5205.480,N,00507.284,E,0.0,0.0,150126,,,A*5C\r\n";

// The recorded track, in a file the program reads as its position receiver while this lives.
struct TrackAsReceiver
{
    TrackAsReceiver()
    {
        QFile file(folder.filePath(QStringLiteral("walk.nmea")));
        written = file.open(QIODevice::WriteOnly) && file.write(recordedTrack) > 0;
        file.close();
        qputenv("ZELMOR_NMEA_LOG", file.fileName().toUtf8());
    }
    ~TrackAsReceiver() { qunsetenv("ZELMOR_NMEA_LOG"); }
    QTemporaryDir folder;
    bool written = false;
};

} // namespace

// With no channel joined, the talk page's SOS entry asks the branch for help: the question, the
// position from the recorded track the program reads as its receiver, the "sos" message on the
// panel, then the voice-note page whose "Send it now" puts the note on that message.
TEST_F(ProductionComposition, AskingTheBranchForHelpSendsTheTrackedPositionAndThenTheVoiceNote)
{
    const TrackAsReceiver track;
    ASSERT_TRUE(track.written);

    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    // Off a channel the talk page shows no SOS control; its shake detector is what asks (a desktop
    // has no motion sensor), and it calls the screen's SOS entry as done here.
    QQuickItem *content = window.window->contentItem();
    QQuickItem *talk = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (talk = zt::findVisual(content, QStringLiteral("talk-screen"))) != nullptr; }, 5000));
    auto *port = qobject_cast<PttScreenPort *>(talk->property("controller").value<QObject *>());
    ASSERT_NE(port, nullptr);
    ASSERT_FALSE(sl().get<TalkChannelSession>()->joinedFlag()) << "no channel is joined";
    QTest::qWait(300);
    port->openSOS();

    QQuickItem *yes = nullptr;
    ASSERT_TRUE(
        zt::waitUntil([&] { return (yes = zt::findVisual(content, QStringLiteral("ask-for-help-yes"))) && yes->isVisible(); }, 5000))
        << "the question is asked";
    QTest::qWait(400);
    zt::click(window.window, yes);

    const QJsonObject sent = lastBodySentTo(QStringLiteral("/chat/send"), 20000);
    ASSERT_FALSE(sent.isEmpty()) << "a message reached the panel";
    EXPECT_EQ(sent.value(QStringLiteral("kind")).toString(), QStringLiteral("sos"));
    EXPECT_EQ(sent.value(QStringLiteral("scope")).toString(), QStringLiteral("branch"));
    EXPECT_EQ(sent.value(QStringLiteral("position_source")).toString(), QStringLiteral("live")) << "a fix taken just now";
    EXPECT_NEAR(sent.value(QStringLiteral("latitude")).toDouble(), 52 + 5.442 / 60, 1e-5) << "the track's first fix";
    EXPECT_NEAR(sent.value(QStringLiteral("longitude")).toDouble(), 5 + 7.284 / 60, 1e-5);
    EXPECT_EQ(sent.value(QStringLiteral("position_at")).toString(), QStringLiteral("2026-01-15T12:00:00.000Z")) << "the fix's own time";

    // The voice note's page follows; sending it early puts the note on the call for help.
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/voice_note"); }, 15000))
        << AppRouter::instance().location().toStdString();
    QQuickItem *send = nullptr;
    ASSERT_TRUE(
        zt::waitUntil([&] { return (send = zt::findVisual(content, QStringLiteral("sos-recording-send"))) && send->isVisible(); }, 5000));
    QTest::qWait(1500);
    zt::click(window.window, send);
    QJsonObject note;
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            const auto notes = requestsTo(QStringLiteral("/chat/sos/voice"));
            if (!notes.isEmpty())
                note = notes.last();
            return !notes.isEmpty();
        },
        30000));
    EXPECT_EQ(note.value(QStringLiteral("status")).toInt(), 200) << "the panel took the note";
    EXPECT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/ptt"); }, 10000))
        << "the page closed back to the talk page";
}

// A place sent from the real branch conversation (the attachment sheet's Location, the position
// from the recorded track) goes to the panel; its card, tapped, opens the place page over the
// frame through the router, and the back arrow returns to the conversation.
TEST_F(ProductionComposition, APlaceSentFromTheThreadOpensThePlacePageOverTheFrame)
{
    const TrackAsReceiver track;
    ASSERT_TRUE(track.written);

    firstRun(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(secondStart(), QStringLiteral("/ptt"));
    window.window->resize(420, 760);
    AppRouter::instance().push(QStringLiteral("group_chat"), {},
        QVariantMap { { "scope", "branch" }, { "title", "Branch chat" }, { "subtitle", "" }, { "canRead", true }, { "canSend", true },
            { "groupId", 0 }, { "live", false } });
    QQuickItem *content = window.window->contentItem();
    const auto shown = [content](const QString &name) {
        QQuickItem *item = zt::findVisual(content, name);
        return item && item->isVisible() ? item : nullptr;
    };
    ASSERT_TRUE(zt::waitUntil([&] { return shown(QStringLiteral("chat-composer-attach")); }, 15000));
    // The page slides in from the window's earlier, wider edge.
    ASSERT_TRUE(zt::standsStill(shown(QStringLiteral("chat-composer-attach"))));
    zt::click(window.window, shown(QStringLiteral("chat-composer-attach")));
    ASSERT_TRUE(zt::waitUntil([&] { return shown(QStringLiteral("attach-location")); }, 5000));
    zt::click(window.window, shown(QStringLiteral("attach-location")));
    QQuickItem *sendHere = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (sendHere = shown(QStringLiteral("send-the-place"))) && sendHere->isEnabled(); }, 15000))
        << "the sheet found the user on the track";
    QTest::qWait(300);
    sendHere = shown(QStringLiteral("send-the-place"));
    ASSERT_NE(sendHere, nullptr);
    zt::click(window.window, sendHere);
    const QJsonObject sent = lastBodySentTo(QStringLiteral("/chat/send"), 15000);
    ASSERT_FALSE(sent.isEmpty()) << "a message reached the panel";
    EXPECT_EQ(sent.value(QStringLiteral("kind")).toString(), QStringLiteral("location"));
    const auto place = ChatLocationMessage::parse(sent.value(QStringLiteral("body")).toString());
    ASSERT_TRUE(place);
    EXPECT_NEAR(place->latitude(), 52 + 5.442 / 60, 1e-5) << "where the track says the user is";

    // The refresh after the send rebuilds the rows: the card is tapped once it has stood for a moment.
    QPointer<QQuickItem> tap;
    QElapsedTimer standing;
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            if (QQuickItem *thread = zt::findVisual(content, QStringLiteral("chat-thread")))
                QMetaObject::invokeMethod(thread, "positionViewAtEnd");
            QQuickItem *now = zt::findVisual(content, QStringLiteral("place-card-tap"));
            if (!now || !now->isVisible()) {
                tap = nullptr;
                return false;
            }
            if (now != tap.data()) {
                tap = now;
                standing.start();
                return false;
            }
            return standing.elapsed() >= 800;
        },
        20000))
        << "the sent place shows as a map card in the real thread";
    zt::click(window.window, tap);
    ASSERT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/place"); }, 5000))
        << AppRouter::instance().location().toStdString();
    QQuickItem *page = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (page = shown(QStringLiteral("placePage"))) != nullptr; }, 5000));
    EXPECT_EQ(zt::findVisual(page, QStringLiteral("place-title"))->property("text").toString(), QStringLiteral("Location"));
    EXPECT_EQ(zt::findVisual(page, QStringLiteral("place-sender"))->property("text").toString(), QStringLiteral("You"));
    QQuickItem *map = zt::findVisual(page, QStringLiteral("place-page-map"));
    ASSERT_NE(map, nullptr);
    EXPECT_NEAR(map->property("latitude").toDouble(), place->latitude(), 1e-4) << "centred on the place";
    // The page has come in and its tiles have had a moment.
    QTest::qWait(1500);
    zt::saveScreenshot(window.window, QStringLiteral("composition-place-page"));
    zt::click(window.window, zt::findVisual(page, QStringLiteral("place-back")));
    EXPECT_TRUE(zt::waitUntil([] { return AppRouter::instance().location() == QLatin1String("/group_chat"); }, 5000))
        << AppRouter::instance().location().toStdString();
}
