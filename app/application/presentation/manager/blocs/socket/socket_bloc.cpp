/*
 * Merges two streams of events into one stream of states: what the screens add and what the socket
 * service broadcasts. The relays wrap each broadcast in an internal event and send it through the
 * same state holder, where onEvent tells the two kinds apart. Screen events go through _run and
 * _dispatch to handlers that may wait, detached from the queue. Internal events are answered on
 * the spot, except the joined one, which writes preferences first. The relays live from
 * construction until close() or destruction.
 */
#include "application/presentation/manager/blocs/socket/socket_bloc.h"

#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"
#include "core/async/async.h"
#include "core/auth/session_keeper.h"
#include "core/auth/session_renewal.h"
#include "core/helper/errors/errors.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/voice_trace.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

namespace {

using namespace socket_bloc_internal;

// Inherits the call operators of all its lambdas, so std::visit picks one by the type of the
// event. An event type that no lambda accepts is a compile error, which makes a new alternative in
// the variant show up here.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Lets the lambdas be listed in braces without naming their types, which have no names that could
// be written.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

const QString connectedLine = QStringLiteral("Connected");

} // namespace

// The switch has no default, so the compiler can warn when an enumerator is added without a name.
// The return after it serves only values outside the enumerators.
QString pttInputSourceName(PttInputSource source)
{
    switch (source) {
    case PttInputSource::ui:
        return QStringLiteral("ui");
    case PttInputSource::hardware:
        return QStringLiteral("hardware");
    case PttInputSource::service:
        return QStringLiteral("service");
    case PttInputSource::notification:
        return QStringLiteral("notification");
    }
    return QStringLiteral("ui");
}

SocketError SocketError::fromClassification(const CustomerErrorClassification &classification)
{
    return SocketError { classification.message, classification.state, classification.userState };
}

SocketState::SocketState()
    : SocketState(shared<SocketInitial>())
{ }

// The value is built once, on the first call, and later calls return copies of that same state
// instead of building a new error.
SocketState SocketState::sharedDefaultError()
{
    static const SocketState instance(std::make_shared<const SocketStateValue>(SocketError {}));
    return instance;
}

// The variant's index picks the name, so the list must follow the order of the alternatives in
// SocketStateValue: index 2 gives "SocketConnected". The static_assert compares the number of
// entries only; two swapped names would still compile.
QString SocketState::kindName() const
{
    static const char *const names[] = { "SocketInitial", "SocketConnecting", "SocketConnected", "SocketReconnecting", "SocketJoining",
        "SocketJoinedRoom", "SocketError", "SocketGuardrailState", "LeaveState", "AppBackgroundedState", "AppForegroundedState",
        "StartRecordState", "StopRecordState", "PttFloorControlBlocState", "PushPttState", "ReleasePttState", "UserSOSStartState",
        "UserSOSEndState", "StartSOSState", "EndSOSState", "SosSubmissionBlocState", "WhisperState", "PttWhisperEndedState",
        "SocketHandStatusSent", "IncomingMessageState", "IncomingWhisperingState", "WhisperEndedState", "WhisperStatusState",
        "MicStatusState", "HandStatusState", "UserLocationsState", "ParticipantsUpdatedState", "SocketLoadingState" };
    static_assert(std::size(names) == std::variant_size_v<SocketStateValue>);
    return QString::fromLatin1(names[_value->index()]);
}

// --- construction and relays -----------------------------------------------------------------

SocketBloc::SocketBloc(std::shared_ptr<SocketRepository> repository, SharedPrefsStorageService &prefs, PttSessionServiceController &notice,
    AccountHooks hooks, QObject *parent)
    : StateHolder(SocketState(), parent)
    , _repository(std::move(repository))
    , _prefs(prefs)
    , _notice(notice)
    , _hooks(std::move(hooks))
{
    // Checked before _subscribe(), which uses the repository at once.
    if (!_repository)
        throw StateError(QStringLiteral("SocketBloc needs the socket repository."));
    // Both hooks are called later without another test, renewSession after an expired connect and
    // onResumed on return to the foreground. An empty one is refused here rather than failing in
    // the middle of a session.
    if (!_hooks.renewSession || !_hooks.onResumed)
        throw StateError(QStringLiteral("SocketBloc needs the session renewal and the resume step."));
    _subscribe();
}

// Only the outcome `renewed` counts as true. With any other outcome _onConnect makes no second
// attempt and reports the failure it already had.
SocketBloc::AccountHooks SocketBloc::productionAccountHooks()
{
    return AccountHooks {
        []() -> QCoro::Task<bool> { co_return (co_await SessionRenewal::renew()) == SessionRenewalOutcome::renewed; },
        [] { SessionKeeper::instance().onResumed(); },
    };
}

// Qt would drop these connections by itself, but only in the QObject base destructor, when the
// members of this class are already gone. After close() the list is empty and the loop does
// nothing.
SocketBloc::~SocketBloc()
{
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
}

// Each connection turns one signal into one internal event and is kept in _subscriptions, so that
// close() and the destructor can cut it. A new broadcast needs its connection appended here, an
// internal event type and a lambda in _handleInternal.
void SocketBloc::_subscribe()
{
    SocketService &service = _repository->socketService();
    // In the order of the session's broadcasts.
    _subscriptions << connect(&service, &SocketService::joinedRoom, this, [this] { _relay(JoinedRoomInternally {}); });
    // Only the refusal code travels on, because the error shown to the user is worked out from it
    // alone.
    _subscriptions << connect(&service, &SocketService::joinRefused, this,
        [this](const QString &, const QString &code) { _relay(JoinRefusedInternally { code }); });
    _subscriptions << connect(&service, &SocketService::disconnected, this, [this] { _relay(DisconnectEvent {}); });
    _subscriptions << connect(&service, &SocketService::guardrailNotice, this,
        [this](const ClientGuardrailNotice &notice) { _relay(GuardrailNoticeReceived { notice }); });
    _subscriptions << connect(
        &service, &SocketService::sosStarted, this, [this](const QList<SosModel> &active) { _relay(StartSOSInternally { active }); });
    _subscriptions << connect(
        &service, &SocketService::sosEnded, this, [this](const QList<SosModel> &active) { _relay(EndSOSInternally { active }); });
    // The submission is copied once into a shared constant object. Copies of the event and of the
    // state made from it then share that object. The whisper, mic and hand status relays below do
    // the same.
    _subscriptions << connect(&service, &SocketService::sosSubmission, this, [this](const SosEventSubmissionState &submission) {
        _relay(SosSubmissionChanged { std::make_shared<const SosEventSubmissionState>(submission) });
    });
    _subscriptions << connect(
        &service, &SocketService::pushPtt, this, [this](const ProducerInfo &producer) { _relay(PushCallBack { producer }); });
    _subscriptions << connect(
        &service, &SocketService::releasePtt, this, [this](const ProducerInfo &producer) { _relay(ReleaseCallBack { producer }); });
    _subscriptions << connect(
        &service, &SocketService::floorControl, this, [this](const PttFloorControlState &floor) { _relay(FloorControlChanged { floor }); });
    _subscriptions << connect(
        &service, &SocketService::messageReceived, this, [this](const PttMessage &message) { _relay(IncomingMessage { message }); });
    _subscriptions << connect(
        &service, &SocketService::whispering, this, [this](const WhisperModel &whisper) { _relay(IncomingWhispering { whisper }); });
    _subscriptions << connect(&service, &SocketService::endWhisper, this, [this] { _relay(IncomingWhisperEnd {}); });
    _subscriptions << connect(&service, &SocketService::whisperStatusChanged, this,
        [this](const WhisperStatusEvent &e) { _relay(IncomingWhisperStatus { std::make_shared<const WhisperStatusEvent>(e) }); });
    _subscriptions << connect(&service, &SocketService::micStatus, this,
        [this](const MicStatusEvent &e) { _relay(IncomingMicStatus { std::make_shared<const MicStatusEvent>(e) }); });
    _subscriptions << connect(&service, &SocketService::handStatus, this,
        [this](const HandStatusEvent &e) { _relay(IncomingHandStatus { std::make_shared<const HandStatusEvent>(e) }); });
    _subscriptions << connect(&service, &SocketService::userLocation, this,
        [this](const QList<ReceiveUsersLocations> &locations) { _relay(IncomingLocations { locations }); });
    _subscriptions << connect(&service, &SocketService::handleParticipants, this,
        [this](const QList<Participant> &participants) { _relay(IncomingParticipants { participants }); });
    _subscriptions << connect(&service, &SocketService::loading, this, [this](bool active) { _relay(LoadingChanged { active }); });
}

// The base class is named because this class's own add() hides the one it inherits, and that add()
// takes screen events only.
void SocketBloc::_relay(InternalEvent event)
{
    StateHolder::add(SocketBlocInput(std::move(event)));
}

void SocketBloc::add(SocketEvent event)
{
    StateHolder::add(SocketBlocInput(std::move(event)));
}

// The relays are cut first, so no broadcast is added to a holder that is closing. Clearing the
// list leaves nothing for the destructor to disconnect a second time.
void SocketBloc::close()
{
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
    _subscriptions.clear();
    StateHolder::close();
}

QCoro::Task<> SocketBloc::onEvent(SocketBlocInput input)
{
    // Internal events finish before onEvent returns, so their states come out in the order of the
    // broadcasts. Joined is the exception: it waits for preference writes and would hold up the
    // events behind it, so it runs detached.
    if (auto *internal = std::get_if<InternalEvent>(&input)) {
        if (std::holds_alternative<JoinedRoomInternally>(*internal))
            startDetached(_onJoinedRoom(), QStringLiteral("SocketBloc.joinedRoom"));
        else
            _handleInternal(*internal);
        co_return;
    }
    // Waiting handlers run beside later events instead of holding them up.
    startDetached(_run(std::get<SocketEvent>(std::move(input))), QStringLiteral("SocketBloc"));
}

// A handler that throws before its first wait fails this task, as one that throws later does.
QCoro::Task<> SocketBloc::_run(SocketEvent event)
{
    // The event lives in this coroutine's frame, so it outlasts the queue entry it came from.
    co_await _dispatch(std::move(event));
}

// Not a coroutine: the visitor's lambdas take their events by reference.
QCoro::Task<> SocketBloc::_dispatch(SocketEvent event)
{
    // std::visit needs the same return type from every lambda, so handlers that are done at once
    // are followed by finishedTask(). The event here is gone once this function has returned,
    // while a waiting handler may still be running. Handlers therefore get their data by value:
    // the join is moved into its own coroutine, and a whisper passes just its flag.
    return std::visit(Overloaded {
                          [this](ConnectSocket) { return _onConnect(); },
                          [this](CloseSocketForSwitch) {
                              _repository->closeSocketForSwitch();
                              return finishedTask();
                          },
                          [this](JoinChannel &join) { return _onJoinChannel(std::move(join)); },
                          [this](RestoreJoinedSession) { return _onRestoreJoinedSession(); },
                          [this](AppWentBackground) { return _onAppWentBackground(); },
                          [this](AppCameForeground) { return _onAppCameForeground(); },
                          [this](Leave) { return _onLeave(); },
                          [this](StartRecord start) {
                              _onStartRecord(start.source);
                              return finishedTask();
                          },
                          [this](StopRecord stop) {
                              _onStopRecord(stop.source);
                              return finishedTask();
                          },
                          [this](UserSOSStart) {
                              _onUserSosStart();
                              return finishedTask();
                          },
                          [this](UserSOSEnd) {
                              _onUserSosEnd();
                              return finishedTask();
                          },
                          [this](Whisper whisper) { return _onWhisper(whisper.enabled); },
                          [this](EndPttWhisper) {
                              _onEndPttWhisper();
                              return finishedTask();
                          },
                          [this](SendHandStatus hand) {
                              _onSendHandStatus(hand.raised);
                              return finishedTask();
                          },
                      },
        event);
}

void SocketBloc::_handleInternal(const InternalEvent &event)
{
    // Each lambda answers one broadcast. The joined one is empty because onEvent has already sent
    // that event to _onJoinedRoom; it is there to keep the visitor complete. Several states are
    // built without the payload of their event, such as locations and participants, so they tell a
    // listener that something changed but not what.
    std::visit(
        Overloaded {
            [](const JoinedRoomInternally &) {},
            [this](const JoinRefusedInternally &e) {
                // A refusal arrives as a code and not as an exception, so it is classified
                // directly and does not pass through socketErrorFrom. _onConnect has no part in it
                // either.
                emitState(SocketState::fresh(SocketError::fromClassification(CustomerErrorClassification::fromRtcAdmissionDenial(e.code))));
            },
            [this](const DisconnectEvent &) { _onDisconnected(); },
            [this](const GuardrailNoticeReceived &e) { emitState(SocketState::fresh(SocketGuardrailState { e.notice })); },
            [this](const StartSOSInternally &e) {
                // The alert is started before the state goes out, so it does not depend on a
                // screen listening.
                AudioPlayerHelper::playAlert();
                emitState(SocketState::fresh(StartSOSState { e.sosList }));
            },
            [this](const EndSOSInternally &) { emitState(SocketState::fresh(EndSOSState {})); },
            [this](const SosSubmissionChanged &e) { emitState(SocketState::fresh(SosSubmissionBlocState { e.submission })); },
            [this](const PushCallBack &e) { emitState(SocketState::fresh(PushPttState { e.producer })); },
            [this](const ReleaseCallBack &) { emitState(SocketState::fresh(ReleasePttState {})); },
            [this](const FloorControlChanged &e) { _onFloorControlChanged(e.floor); },
            [this](const IncomingMessage &e) { emitState(SocketState::fresh(IncomingMessageState { e.message })); },
            [this](const IncomingWhispering &) {
                AudioPlayerHelper::playWhisper();
                emitState(SocketState::fresh(IncomingWhisperingState {}));
            },
            [this](const IncomingWhisperEnd &) { emitState(SocketState::shared<WhisperEndedState>()); },
            [this](const IncomingWhisperStatus &) { emitState(SocketState::fresh(WhisperStatusState {})); },
            [this](const IncomingMicStatus &e) { emitState(SocketState::fresh(MicStatusState { e.event })); },
            [this](const IncomingHandStatus &) { emitState(SocketState::fresh(HandStatusState {})); },
            [this](const IncomingLocations &) { emitState(SocketState::fresh(UserLocationsState {})); },
            [this](const IncomingParticipants &) { emitState(SocketState::fresh(ParticipantsUpdatedState {})); },
            [this](const LoadingChanged &) { emitState(SocketState::fresh(SocketLoadingState {})); },
        },
        event);
}

// --- derived values --------------------------------------------------------------------------

QString SocketBloc::floorNotificationLine(const PttFloorControlState &floor)
{
    // Takes only the floor state, so the same floor gives the same line whoever asks. Denied and
    // timed out requests get no text of their own; the line simply returns to "Connected".
    switch (floor.status()) {
    case PttFloorStatus::idle:
    case PttFloorStatus::denied:
    case PttFloorStatus::timeout:
    case PttFloorStatus::released:
        return connectedLine;
    case PttFloorStatus::requesting:
        return QStringLiteral("Requesting the floor...");
    case PttFloorStatus::granted:
        if (floor.local())
            return QStringLiteral("You are speaking");
        // A floor granted to somebody else reads like a busy one. Granted, not local and named
        // "Desk 4" gives "Desk 4 is speaking"; granted and local has returned above.
        [[fallthrough]];
    case PttFloorStatus::busy: {
        // A missing name and an empty one are treated alike, and both give "Someone is speaking".
        const QString name = floor.name().value_or(QString());
        return (name.isEmpty() ? QStringLiteral("Someone") : name) + QStringLiteral(" is speaking");
    }
    case PttFloorStatus::reconnecting:
        return QStringLiteral("Reconnecting...");
    }
    // Reached only with a value outside the enumerators.
    return connectedLine;
}

// Rethrows the stored exception to sort it by type. The pointer must not be null, since
// std::rethrow_exception requires a real exception; _onConnect tests its pointer before calling.
SocketState SocketBloc::socketErrorFrom(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountRepositoryException &account) {
        // An account failure already carries its message and both states, so they are taken over
        // unchanged.
        return SocketState::fresh(SocketError { account.message(), account.state(), account.userState() });
    } catch (const TimeoutException &) {
        // A timeout has no classification of its own, so it is described as a failed API call with
        // the timeout flag set and classified like one.
        CustomerApiFailure failure;
        failure.timeout = true;
        return SocketState::fresh(
            SocketError::fromClassification(CustomerErrorClassification::fromCustomerApi(QStringLiteral("timeout"), failure)));
    } catch (...) {
        // Whatever else was thrown, even something not derived from std::exception, ends as the
        // default error, and its own text is lost.
        return SocketState::sharedDefaultError();
    }
}

// A missing key, an empty value and one of blanks only all come back as an empty string, so
// callers need a single isEmpty() test.
QString SocketBloc::_storedTrimmed(const QString &key) const
{
    return _prefs.getStringValue(key).value_or(QString()).trimmed();
}

// The fallback replaces a missing name only. A stored name is returned as it is, without trimming,
// even when it is empty.
QString SocketBloc::_activeChannelNameOr(const QString &fallback) const
{
    const std::optional<QString> name = _prefs.getStringValue(PttSessionKeys::activeChannelName);
    return name ? *name : fallback;
}

} // namespace zelmor
