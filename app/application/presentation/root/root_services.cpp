/*
 * Connects the root view's service interface to the real singletons and to objects from the
 * service locator. The controller asks for the state holders and the ordered start steps, then
 * calls the small forwarding methods as the lifecycle changes. Some steps also tie signals of the
 * channel session to the notifier and the alerts. Much of the asynchronous work is started
 * detached, so callers go on without its result; what must be waited for is returned as a task.
 * Several parts check that a service is registered and do without it otherwise.
 */
#include "application/presentation/root/root_services.h"

#include "application/presentation/root/my_app_controller.h"
#include "core/services/tts/tts_service.h"

#include "core/calling/call_notifications.h"
#include "core/directory/directory_watch.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/server/server_selectors.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"
#include "application/presentation/manager/blocs/channel_list/channel_list_bloc.h"
#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/manager/blocs/socket/socket_bloc.h"
#include "application/presentation/root/notice_route_follower.h"
#include "application/presentation/screens/chat/chat_scopes_screen.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "application/presentation/screens/startup/global_config.h"
#include "core/account/my_account.h"
#include "core/async/async.h"
#include "core/auth/session_keeper.h"
#include "core/chat/blocked_users.h"
#include "core/chat/group_chats.h"
#include "core/chat/prepared_messages.h"
#include "core/chat/video_quality.h"
#include "core/chat/voice_playback.h"
#include "core/database/local_store.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/account_live_link.h"
#include "core/live_state/live_state_feed.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/navigation/app_router.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/live_event_notifier.h"
#include "core/notifications/reachability.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/reporting/client_error_reporter.h"
#include "core/reporting/device_telemetry_reporter.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/sos/sos_countdown_store.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "observability/reporting/client_presence_availability_reporter.h"
#include "observability/reporting/coming_and_going.h"

#include <QCoreApplication>

#include <functional>

namespace zelmor {
namespace {

// The capability controller's fetch: the channel sync rewrites the stored capabilities.
QCoro::Task<std::optional<QList<QPair<QString, bool>>>> syncCapabilities(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    // Awaited for its effect on the store, not for its result: the snapshot below must be read
    // after it, or it would hold the capabilities from before the sync.
    co_await sl().get<CustomerAuthRemoteDataSource>()->listChannels();
    co_return AppPermissions::of(*prefs).snapshot();
}

// The notifier, with the channel session's raised hands and roster.
void startLiveEventNotifier()
{
    auto &notifier = LiveEventNotifier::instance();
    notifier.start();
    // The notifier is already running at this point; without a channel session it just gets no
    // raised hands and no roster.
    if (!sl().isRegistered<SocketRepository>())
        return;
    // One connection each however often a root view starts.
    static QMetaObject::Connection hands;
    // Sender and receiver can both outlive a root view, so Qt would not drop the old connections
    // by itself. Without the disconnects below, a second start would deliver each event twice. On
    // the first start the handles are empty and disconnecting them does nothing.
    static QMetaObject::Connection roster;
    QObject::disconnect(hands);
    QObject::disconnect(roster);
    SocketService *session = &sl().get<SocketRepository>()->socketService();
    hands = QObject::connect(session, &SocketService::handStatus, &notifier, [&notifier](const HandStatusEvent &event) {
        notifier.onHand(event.status.name.value_or(QString()), event.status.socketId.value_or(QString()), event.status.status);
    });
    roster = QObject::connect(
        session, &SocketService::handleParticipants, &notifier, [&notifier, session](const QList<Participant> &participants) {
            // Rebuilt in full from each participants signal. Missing names and socket ids become
            // empty strings, and the session's own socket id and room are read when the signal
            // arrives, not when the connection is made.
            QList<RosterEntry> roster;
            for (const Participant &p : participants)
                roster << RosterEntry { p.socketId.value_or(QString()), p.accountId, p.name.value_or(QString()) };
            notifier.onRoster(roster, session->socketId().value_or(QString()), session->joinedRoomName().value_or(QString()));
        });
}

// The alerts, with the channel session's SOS lists; each list is all SOS active after the change.
void startReachability()
{
    // Started before the registration check, so reachability works without a channel session and
    // only the SOS lists are absent.
    Reachability::instance().start();
    if (!sl().isRegistered<SocketRepository>())
        return;
    // Captures nothing and is copied into both connections below, so they do not depend on this
    // function's locals after it returns.
    auto channelSos = [](const QList<SosModel> &active) {
        QList<ChannelSos> list;
        for (const SosModel &sos : active)
            list << ChannelSos { sos.room, sos.name, sos.socketId, sos.requestId };
        return list;
    };
    // One connection each however often a root view starts.
    static QMetaObject::Connection started;
    static QMetaObject::Connection ended;
    QObject::disconnect(started);
    QObject::disconnect(ended);
    auto &alerts = AlertCentre::instance();
    SocketService *session = &sl().get<SocketRepository>()->socketService();
    started = QObject::connect(session, &SocketService::sosStarted, &alerts,
        [&alerts, channelSos](const QList<SosModel> &active) { alerts.onChannelEmergency(channelSos(active)); });
    // With two SOS active and one ending, the list passed here holds the one that is left, not the
    // one that ended.
    ended = QObject::connect(session, &SocketService::sosEnded, &alerts,
        [&alerts, channelSos](const QList<SosModel> &active) { alerts.onChannelEmergencyEnded(channelSos(active)); });
}

// The live link's signed-in test: a session token that is not blank.
QCoro::Task<bool> hasSessionToken(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    const auto token = co_await CustomerApiClient::instance().token(*prefs);
    co_return token.has_value();
}

// The channel session's whisper, ended because the account may no longer whisper.
void endWhisperOnLostCapability()
{
    // Throws where the start functions above return quietly: this runs when the capability is
    // lost, and the caller is told that no whisper could be ended.
    if (!sl().isRegistered<SocketRepository>())
        throw StateError(QStringLiteral("No channel session to end the whisper of."));
    startDetached(sl().get<SocketRepository>()->socketService().endPttWhispering(), QStringLiteral("whisper_lost"));
}

// Hands an action of the session service to the view; nothing to wait for.
QCoro::Task<> forwardServiceAction(std::function<void(int position)> onServiceAction, PttServiceAction action)
{
    // The enum value becomes the position that MyAppController::handlePttServiceAction() switches
    // on. The callback is a by-value parameter, so the coroutine has its own copy. QCoro tasks
    // start at once, so the view is called before the task is returned.
    onServiceAction(static_cast<int>(action));
    co_return;
}

// All arguments are taken by value because the task is started detached: the shared pointer keeps
// the reporter alive, and the exception pointer keeps the exception alive after the catch block
// that caught it has ended.
QCoro::Task<> sendReport(std::shared_ptr<ClientErrorReporter> reporter, std::exception_ptr error, QStringList stack, QString source)
{
    co_await reporter->captureError(error, std::move(stack), false, std::move(source));
}

// Holds the reporter while its report runs.
QCoro::Task<> sendPresence(std::shared_ptr<ClientPresenceAvailabilityReporter> reporter, ClientPresenceSnapshot snapshot, bool force)
{
    co_await reporter->report(std::move(snapshot), force);
}

} // namespace

RootServices::~RootServices() = default;

ProductionRootServices::ProductionRootServices() = default;

// The returned shared pointers keep the holders alive for as long as the controller has them.
// Their order is visible through MyAppController::stateHolders(), so moving an entry changes what
// callers find at an index.
std::vector<std::shared_ptr<QObject>> ProductionRootServices::takeStateHolders()
{
    // The socket, message and participants holders are the channel session's, shared with the
    // talk screen; the map holder is the one the SOS speak screen sends through.
    const auto session = sl().get<TalkChannelSession>();
    return { session->socketHolder(), session->messageHolder(), sl().get<MapBloc>(), session->participantsHolder(),
        sl().get<ChannelListBloc>() };
}

// Only builds the list; nothing starts until MyAppController::start() runs each step in its own
// guarded zone. A step that starts a detached task counts as done when the task is launched, so a
// later step cannot rely on that task having finished.
std::vector<RootStartStep> ProductionRootServices::startOrder(std::function<void(int position)> onServiceAction)
{
    // The fixed start order.
    auto prefs = sl().get<SharedPrefsStorageService>();
    return {
        { QStringLiteral("LiveEventNotifier.start"), [] { startLiveEventNotifier(); } },
        { QStringLiteral("Reachability.start"), [] { startReachability(); } },
        { QStringLiteral("NoticeRouteFollower.start"), [] { NoticeRouteFollower::instance().start(); } },
        { QStringLiteral("BlockedUsers.refresh"), [] { startDetached(BlockedUsers::instance().refresh(), QStringLiteral("root_view")); } },
        { QStringLiteral("PreparedMessages.start"),
            [] {
                OperatorPreparedMessages::instance().start();
                GlobalPreparedMessages::instance().load();
                PreparedMessagesSettings::instance().load();
            } },
        { QStringLiteral("GroupChats.start"), [] { GroupChats::instance().start(); } },
        { QStringLiteral("SessionKeeper.start"), [prefs] { SessionKeeper::instance().start(*prefs); } },
        { QStringLiteral("ComingAndGoing.noteOpened"),
            [prefs] {
                // The opening is noted before watching for the leaving begins, so the two are set
                // up in that order within one step.
                auto &comingAndGoing = ComingAndGoing::of(*prefs);
                startDetached(comingAndGoing.noteOpened(), QStringLiteral("coming_and_going"));
                comingAndGoing.watchForLeaving();
            } },
        { QStringLiteral("MyAccount.start"), [prefs] { MyAccount::instance().start(*prefs); } },
        { QStringLiteral("DirectoryWatch.start"),
            [prefs] {
                // A missing live feed is passed on as null instead of skipping the step, so the
                // directory watch starts either way.
                LiveStateFeed *live = sl().isRegistered<LiveStateFeed>() ? sl().get<LiveStateFeed>().get() : nullptr;
                DirectoryWatch::instance().start(prefs, live);
            } },
        { QStringLiteral("VideoQuality.begin"),
            [prefs] { startDetached(VideoQuality::instance().begin(prefs), QStringLiteral("video_quality")); } },
        { QStringLiteral("CallWatchService.setForeground"),
            [prefs] { startDetached(CallWatchService::setForeground(*prefs, true), QStringLiteral("root_view")); } },
        { QStringLiteral("AppPermissionsController.start"),
            [prefs] {
                LiveStateFeed *live = sl().isRegistered<LiveStateFeed>() ? sl().get<LiveStateFeed>().get() : nullptr;
                // The fetch callback captures the shared pointer by value because the permissions
                // controller can call it long after this step has ended. The plain reference
                // beside it shares no ownership.
                AppPermissionsController::instance().start([prefs] { return syncCapabilities(prefs); }, *prefs, live);
            } },
        { QStringLiteral("AccountLiveLink.start"),
            [prefs] { AccountLiveLink::instance().start([prefs] { return hasSessionToken(prefs); }); } },
        // Losing the whisper capability ends a whisper in progress.
        { QStringLiteral("AppPermissionsController.stopWhenLost"),
            [] { AppPermissionsController::instance().stopWhenLost([] { endWhisperOnLostCapability(); }); } },
        { QStringLiteral("PttSessionServiceController.initializeActionBridge"),
            [onServiceAction] {
                // bind_front stores a copy of the view's callback as the first argument, leaving a
                // handler that takes just the action. That copy holds the guarded pointer made in
                // MyAppController::start(), so an action arriving after the view has gone is
                // dropped.
                startDetached(
                    PttSessionServiceController::instance().initializeActionBridge(std::bind_front(&forwardServiceAction, onServiceAction)),
                    QStringLiteral("root_view"));
            } },
        // The voice player exists before any screen uses it; nothing plays until a press.
        { QStringLiteral("VoicePlayback.start"), [] { VoicePlayback::instance().start(); } },
        // A person or a scope asked for while no chats tab shows brings the home frame up.
        { QStringLiteral("ChatTabOpener.start"), [] { ChatTabOpener::instance().start(); } },
    };
}

void ProductionRootServices::warmUpLocalStore()
{
    // Opens the local database in the background; a failed open is remembered by the store and
    // reported to whoever needs the database.
    sl().get<LocalStore>()->warmUp();
}

QCoro::Task<> ProductionRootServices::initDeferred()
{
    // Hands the task on without being a coroutine itself, so the caller awaits the deferred work
    // directly and its exceptions arrive at the caller's await.
    return GlobalConfig::initDeferred();
}

QCoro::Task<> ProductionRootServices::warmUpAudio()
{
    return AudioPlayerHelper::warmUp();
}

bool ProductionRootServices::windowSeen() const
{
    return ProductionWindowPresence().windowSeen();
}

void ProductionRootServices::heartbeatOnScreen()
{
    PresenceHeartbeat::instance().onScreen();
}

void ProductionRootServices::heartbeatOffScreen()
{
    PresenceHeartbeat::instance().offScreen();
}

void ProductionRootServices::quitNow()
{
    // Called at the end of the held quit, when the controller's filter no longer holds quit events
    // back.
    QCoreApplication::quit();
}

QCoro::Task<> ProductionRootServices::quietSpeech()
{
    // A quit must not create the speech service just to silence it; if none is registered there is
    // nothing to wait for.
    if (!sl().isRegistered<TtsService>())
        co_return;
    const std::shared_ptr<TtsService> speech = sl().get<TtsService>();
    // Gets the same limit as the controller's timeout around this call, 2000 ms. The local shared
    // pointer keeps the service alive during the wait.
    co_await speech->stopBeforeQuit(MyAppController::leaveLimitMs);
}

// Translates the view's string report into the reporter's types. The report is taken by value,
// since the coroutine may still need it after the caller has moved on.
QCoro::Task<> ProductionRootServices::reportPresence(RootPresenceReport report)
{
    // Views shown before service registration (tests of single screens) have no reporter.
    if (!sl().isRegistered<ClientPresenceAvailabilityReporter>())
        co_return;
    ClientPresenceSnapshot snapshot;
    snapshot.capturedAt = report.capturedAtUtc;
    // A name the wire parser does not know counts as available, so a new availability name must be
    // known to the parser too or it is reported wrongly.
    snapshot.availability = clientAvailabilityStateFromWire(report.availability).value_or(ClientAvailabilityState::available);
    snapshot.appLifecycle = report.appLifecycle;
    snapshot.foreground = report.foreground;
    snapshot.platformClass = report.platformClass;
    // Only the exact word "offline" gives offline; other text counts as online.
    // MyAppController::report() sets that word just when the availability is "offline", which
    // changeLifecycle() chooses for "detached".
    snapshot.networkQuality
        = report.networkQuality == QLatin1String("offline") ? ClientConnectivityQuality::offline : ClientConnectivityQuality::online;
    snapshot.reasonCode = report.reasonCode;
    // The bypass flag becomes the reporter's force argument. It is true for the report after
    // start-up and for "detached", and false for the other lifecycle changes.
    co_await sendPresence(sl().get<ClientPresenceAvailabilityReporter>(), std::move(snapshot), report.bypassCadence);
}

// Gives nothing when the store has no active countdown. The deadline is returned even if it has
// passed; judging whether it is stale is left to MyAppController::recoverPendingSosCountdown().
std::optional<QDateTime> ProductionRootServices::activeSosDeadline()
{
    const auto countdown = SosCountdownStore(*sl().get<SharedPrefsStorageService>()).readActive();
    if (!countdown)
        return std::nullopt;
    return countdown->deadline;
}

void ProductionRootServices::discardSosCountdown()
{
    auto prefs = sl().get<SharedPrefsStorageService>();
    // The storage is a parameter and not a capture on purpose: the lambda object is gone once this
    // function returns, while a coroutine keeps its by-value parameters. The temporary store lives
    // until the awaited clear() is finished, because it belongs to the same full expression.
    auto clear = [](std::shared_ptr<SharedPrefsStorageService> prefs) -> QCoro::Task<> { co_await SosCountdownStore(*prefs).clear(); };
    startDetached(clear(prefs), QStringLiteral("sos_countdown"));
}

void ProductionRootServices::refreshPermissions()
{
    // Detached because changeLifecycle() calls this before it builds its presence report, which
    // must not wait for the permissions to come back.
    startDetached(AppPermissionsController::instance().refresh(), QStringLiteral("app_permissions"));
}

void ProductionRootServices::renewSessionIfDueSoon()
{
    // Also detached: the lifecycle change goes on while the session is being renewed, so the steps
    // after it cannot assume a new session.
    startDetached(SessionKeeper::instance().renewIfDueSoon(), QStringLiteral("session_keeper"));
}

void ProductionRootServices::reachabilityResumed()
{
    Reachability::instance().resumed();
}

void ProductionRootServices::reachabilityBackgrounded()
{
    Reachability::instance().backgrounded();
}

void ProductionRootServices::noteLeaving()
{
    // Called while the quit is being held, but as a detached task: the timeout in leaveThenQuit()
    // covers the presence report and does not wait for this one.
    startDetached(ComingAndGoing::of(*sl().get<SharedPrefsStorageService>()).noteLeaving(), QStringLiteral("coming_and_going"));
}

void ProductionRootServices::stopTelemetry()
{
    // Fetched without a registration check, unlike the presence reporter, so the telemetry
    // reporter must be registered before the view first leaves "resumed".
    sl().get<DeviceTelemetryReporter>()->stop();
}

std::optional<ImportedProfileLink> ProductionRootServices::parseImport(const QString &link)
{
    // A link the parser does not accept gives nothing, and MyAppController::handleLink() then
    // ignores it without an error. The parser's value becomes the selector used there to recognise
    // a repeated link.
    const auto parsed = CustomerProfileImportParser::tryParse(QUrl(link));
    if (!parsed)
        return std::nullopt;
    return ImportedProfileLink { parsed->value, parsed->source };
}

void ProductionRootServices::sendToSocket(const QString &, const QString &) { }

void ProductionRootServices::go(const QString &route, const QVariantMap &query)
{
    AppRouter::instance().go(route, query);
}

void ProductionRootServices::captureError(std::exception_ptr error, const QString &source)
{
    // The error reporter belongs to the reporting area; until it is registered, the guarded
    // zone's handler takes the error (trace and console).
    if (!sl().isRegistered<ClientErrorReporter>()) {
        GuardedZone::report(error, source);
        return;
    }
    // The stack is captured here, before the detached task begins, so it shows the path to this
    // call. source names where the original error came from, while "root_view" labels the task
    // that sends the report.
    startDetached(sendReport(sl().get<ClientErrorReporter>(), error, GuardedZone::captureStack(), source), QStringLiteral("root_view"));
}

} // namespace zelmor
