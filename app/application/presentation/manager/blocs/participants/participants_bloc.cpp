/*
 * Keeps the channel's participants with their mic, hand and whisper statuses as the socket service
 * reports them, and starts or ends the user's own whisper through the repository. Signals with
 * lasting data update the members first and then add an event; the others just add one. _handle
 * builds a fresh state for the event and _emit fills in the members, so an emitted state is a full
 * picture. Name, status, incomingWhisper and whisperEnded appear only in the state of the event
 * that set them.
 */
#include "application/presentation/manager/blocs/participants/participants_bloc.h"

#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"
#include "core/helper/errors/errors.h"
#include "core/services/audio/audio_player_helper.h"

namespace zelmor {

namespace {

// Merges several lambdas into one callable by inheriting their call operators, so std::visit picks
// the lambda by the event's type. An event type that no lambda accepts fails to compile.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Lets the lambdas' types be deduced from the braces, as they cannot be written out.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

ParticipantsBloc::ParticipantsBloc(std::shared_ptr<SocketRepository> repository, QObject *parent)
    : StateHolder(ParticipantsState {}, parent)
    , _repository(std::move(repository))
{
    // Must come before the service is fetched, which goes through this pointer.
    if (!_repository)
        throw StateError(QStringLiteral("ParticipantsBloc needs the socket repository."));
    SocketService &service = _repository->socketService();
    _subscriptions << connect(
        &service, &SocketService::micStatus, this, [this](const MicStatusEvent &e) { _onMicStatus(e.status, e.participants); });
    _subscriptions << connect(&service, &SocketService::whisperStatusChanged, this,
        [this](const WhisperStatusEvent &e) { _onWhisperStatus(e.status, e.participants); });
    _subscriptions << connect(
        &service, &SocketService::endWhisper, this, [this] { StateHolder::add(participants_bloc_internal::EndWhisperingEvent {}); });
    // A whisper started before this holder existed is shown from the start.
    _whisperingTo = service.whisperingToTarget();
    // Later changes of the target come through this signal; the value read above covers only the
    // time before it was connected.
    _subscriptions << connect(
        &service, &SocketService::whisperingTo, this, [this](const std::optional<QString> &target) { _onWhisperingTo(target); });
    _subscriptions << connect(&service, &SocketService::whispering, this,
        [this](const WhisperModel &whisper) { StateHolder::add(participants_bloc_internal::WhisperingEvent { whisper }); });
    _subscriptions << connect(&service, &SocketService::loading, this,
        [this](bool active) { StateHolder::add(participants_bloc_internal::LoadingEvent { active }); });
    _subscriptions << connect(
        &service, &SocketService::handStatus, this, [this](const HandStatusEvent &e) { _onHandStatus(e.status, e.participants); });
    _subscriptions << connect(
        &service, &SocketService::handleParticipants, this, [this](const QList<Participant> &list) { _onParticipants(list); });
}

ParticipantsBloc::~ParticipantsBloc()
{
    // Done while the members still exist, because the lambdas write to them.
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
}

void ParticipantsBloc::add(ParticipantsEvent event)
{
    // Names the base class on purpose: a plain add() here would call this overload again without
    // end.
    StateHolder::add(std::move(event));
}

void ParticipantsBloc::add(StartWhisperingEvent event)
{
    StateHolder::add(std::move(event));
}

void ParticipantsBloc::add(EndWhisperingEvent event)
{
    StateHolder::add(event);
}

void ParticipantsBloc::close()
{
    // Cut before the base closes, so no signal adds an event to a closed holder.
    for (const auto &connection : std::as_const(_subscriptions))
        QObject::disconnect(connection);
    _subscriptions.clear();
    StateHolder::close();
}

// --- relays ----------------------------------------------------------------------------------

void ParticipantsBloc::_onMicStatus(const MicStatus &record, const QList<Participant> &participants)
{
    // A missing and an empty socket id are treated alike: no status is stored, but the
    // participants are still taken and the event is still added.
    if (!record.socketId.value_or(QString()).isEmpty())
        _micStatus.insert(*record.socketId, record.status);
    _participants = participants;
    add(ParticipantsEvent { ParticipantsEventType::micStatus });
}

void ParticipantsBloc::_onWhisperStatus(const WhisperStatusModel &record, const QList<Participant> &participants)
{
    if (!record.socketId.value_or(QString()).isEmpty())
        _whisperStatus.insert(*record.socketId, record.status);
    _participants = participants;
    add(ParticipantsEvent { ParticipantsEventType::whisperStatus });
}

void ParticipantsBloc::_onHandStatus(const HandStatusMessage &record, const QList<Participant> &participants)
{
    if (!record.socketId.value_or(QString()).isEmpty())
        _handStatus.insert(*record.socketId, record.status);
    _participants = participants;
    // The name and status travel in the event, so the next state can say whose hand changed; the
    // map above keeps the status for later states.
    add(ParticipantsEvent { ParticipantsEventType::handStatus, record.name, record.status });
}

void ParticipantsBloc::_onParticipants(const QList<Participant> &participants)
{
    // Lengths only: one leaving and one joining in the same report plays nothing.
    if (participants.size() != _participants.size())
        AudioPlayerHelper::playChannelPresence();
    // Replaced only after the size comparison. The list compared with is the last one from any
    // relay: mic, whisper and hand reports replace it too.
    _participants = participants;
    add(ParticipantsEvent { ParticipantsEventType::handleParticipants });
}

void ParticipantsBloc::_onWhisperingTo(const std::optional<QString> &socketId)
{
    // An empty optional is stored as it comes and means that no target is set.
    _whisperingTo = socketId;
    add(ParticipantsEvent { ParticipantsEventType::whisperStatus });
}

// --- handlers --------------------------------------------------------------------------------

void ParticipantsBloc::_emit(ParticipantsState state)
{
    // Read when the event is handled, not when it was added, so a state shows the newest values
    // even if several signals came in between.
    state.participants = _participants;
    state.micStatus = _micStatus;
    state.handStatus = _handStatus;
    state.whisperStatus = _whisperStatus;
    state.whisperingTo = _whisperingTo;
    emitState(std::move(state));
}

QCoro::Task<> ParticipantsBloc::onEvent(ParticipantsBlocEvent event)
{
    // Handling awaits nothing, so an event is finished in one go; the co_return is what makes this
    // function a coroutine.
    _handle(event);
    co_return;
}

void ParticipantsBloc::_handle(const ParticipantsBlocEvent &event)
{
    std::visit(Overloaded {
                   [this](const ParticipantsEvent &e) {
                       // Starts from an empty state, so a name or whisper from an earlier event
                       // does not linger.
                       ParticipantsState state;
                       state.name = e.name;
                       state.status = e.status;
                       _emit(std::move(state));
                   },
                   [this](const participants_bloc_internal::LoadingEvent &) { _emit({}); },
                   [this](const participants_bloc_internal::WhisperingEvent &e) {
                       ParticipantsState state;
                       state.incomingWhisper = e.whisper;
                       _emit(std::move(state));
                   },
                   [this](const participants_bloc_internal::EndWhisperingEvent &) {
                       ParticipantsState state;
                       // A flag for this one state; the next event's state has its default again.
                       state.whisperEnded = true;
                       _emit(std::move(state));
                   },
                   [this](const StartWhisperingEvent &e) {
                       // Whispering first: the transmission then waits for the whisper's route.
                       _repository->pttWhispering(e.socketId);
                       _repository->startRecord();
                       _emit({});
                   },
                   [this](const EndWhisperingEvent &) {
                       // The reverse of the start: recording stops first, then the whisper ends.
                       _repository->stopRecord();
                       _repository->endPttWhispering();
                       _emit({});
                   },
               },
        event);
}

} // namespace zelmor
