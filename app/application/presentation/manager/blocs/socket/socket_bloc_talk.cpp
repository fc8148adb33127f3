// Talking, the floor relay, SOS, my whisper switch and the hand.

#include "application/domain/repositories/socket_repository.h"
#include "application/presentation/manager/blocs/socket/socket_bloc.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/voice_trace.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

// The press traces say whether a room and a name are set, never which: the journal keeps them.
void SocketBloc::_onStartRecord(PttInputSource source)
{
    const QString room = _prefs.getStringValue(PttSessionKeys::roomName).value_or(QString());
    const QString name = _prefs.getStringValue(PttSessionKeys::displayName).value_or(QString());
    const QString sourceName = pttInputSourceName(source);
    VoiceTrace::event(QStringLiteral("bloc.start_record_received"),
        { { QStringLiteral("source"), sourceName }, { QStringLiteral("room_present"), !room.trimmed().isEmpty() },
            { QStringLiteral("name_present"), !name.trimmed().isEmpty() }, { QStringLiteral("local_active"), _localActive } });
    // Both traces around this check only observe. A refused press plays no sound, sends nothing to
    // the repository and emits no state, so a listener sees no trace of it.
    if (!_shouldStartLocalPtt(name, room)) {
        VoiceTrace::event(QStringLiteral("bloc.start_record_refused"),
            { { QStringLiteral("source"), sourceName }, { QStringLiteral("room_present"), !room.trimmed().isEmpty() },
                { QStringLiteral("name_empty"), name.isEmpty() }, { QStringLiteral("local_active"), _localActive } });
        return;
    }
    // Set before the push is started, not when it is answered. A second press arriving in between,
    // say a hardware key after the on-screen button, then finds the flag set and is refused.
    _localActive = true;
    AudioPlayerHelper::playPress();
    VoiceTrace::event(QStringLiteral("bloc.push_called"),
        { { QStringLiteral("source"), sourceName }, { QStringLiteral("room_present"), !room.trimmed().isEmpty() } });
    // The push is not awaited, so StartRecordState says that the press was accepted, not that the
    // floor was granted. The grant or denial arrives later through _onFloorControlChanged.
    startDetached(_repository->push(room, name), QStringLiteral("SocketBloc.push"));
    emitState(SocketState::shared<StartRecordState>());
}

// Decides from the two names, the local flag and the last floor received; it changes nothing. The
// order matters: the flag is tested before the floor, so a press under way is refused even while
// the floor still reads idle.
bool SocketBloc::_shouldStartLocalPtt(const QString &name, const QString &room) const
{
    if (room.trimmed().isEmpty() || name.trimmed().isEmpty())
        return false;
    if (_localActive)
        return false;
    const PttFloorStatus status = _floor.status();
    if (status == PttFloorStatus::idle || status == PttFloorStatus::released)
        return true;
    // When the floor state is about my own request, a press may only retry a failed one. While it
    // is requesting, granted or reconnecting, a new press is refused.
    if (_floor.local())
        return status == PttFloorStatus::timeout || status == PttFloorStatus::denied || status == PttFloorStatus::busy;
    // Someone else has the floor, so only a strictly higher priority may press over them: 5
    // against 3 passes, 3 against 3 does not. If either priority is unknown the press is refused.
    if (status == PttFloorStatus::granted || status == PttFloorStatus::busy) {
        const std::optional<qint64> mine = _floor.myPriority();
        const std::optional<qint64> holder = _floor.holderPriority();
        return mine && holder && *mine > *holder;
    }
    return false;
}

// Mirrors the press: the flag is cleared first, then recording stops, and only then is the floor
// given back. Unlike a press, a release is not refused for a blank room or name, so one that was
// started can still be ended.
void SocketBloc::_onStopRecord(PttInputSource source)
{
    const QString room = _prefs.getStringValue(PttSessionKeys::roomName).value_or(QString());
    const QString name = _prefs.getStringValue(PttSessionKeys::displayName).value_or(QString());
    const QString sourceName = pttInputSourceName(source);
    VoiceTrace::event(QStringLiteral("bloc.stop_record_received"),
        { { QStringLiteral("source"), sourceName }, { QStringLiteral("room_present"), !room.trimmed().isEmpty() },
            { QStringLiteral("name_present"), !name.trimmed().isEmpty() }, { QStringLiteral("local_active"), _localActive } });
    if (!_shouldStopLocalPtt()) {
        VoiceTrace::event(QStringLiteral("bloc.stop_record_refused"),
            { { QStringLiteral("source"), sourceName }, { QStringLiteral("room_present"), !room.trimmed().isEmpty() },
                { QStringLiteral("local_active"), _localActive } });
        return;
    }
    _localActive = false;
    AudioPlayerHelper::playRelease();
    VoiceTrace::event(QStringLiteral("bloc.release_called"),
        { { QStringLiteral("source"), sourceName }, { QStringLiteral("room_present"), !room.trimmed().isEmpty() } });
    _repository->stopRecord();
    startDetached(_repository->release(room, name), QStringLiteral("SocketBloc.release"));
    emitState(SocketState::shared<StopRecordState>());
}

// Accepts a release when a press is held locally or the floor shows a live request of mine. With
// the flag false and my floor granted, the answer is still true, so the floor gets released.
bool SocketBloc::_shouldStopLocalPtt() const
{
    const PttFloorStatus status = _floor.status();
    const bool myRequestAlive = _floor.local()
        && (status == PttFloorStatus::requesting || status == PttFloorStatus::granted || status == PttFloorStatus::timeout);
    if (!_localActive && !myRequestAlive)
        return false;
    // In these four statuses no floor is held, so the local flag alone decides, even when a
    // timeout is my own. A press released before any floor change came in, with the status still
    // idle, passes this way.
    switch (status) {
    case PttFloorStatus::idle:
    case PttFloorStatus::denied:
    case PttFloorStatus::timeout:
    case PttFloorStatus::released:
        return _localActive;
    default:
        return true;
    }
}

// The floor and the guard are updated before the state goes out, so a press made in answer to it
// is judged by the same floor the listeners were given.
void SocketBloc::_onFloorControlChanged(const PttFloorControlState &floor)
{
    _floor = floor;
    _syncLocalPttGuardFromFloor(floor);
    _notice.updateStatus(floorNotificationLine(floor));
    emitState(SocketState::fresh(PttFloorControlBlocState { floor }));
}

// Brings the flag in line with the floor. My own floor sets it exactly, so a denial or timeout
// clears it and allows the next press. Another's floor clears it only on busy or reconnecting; a
// non-local idle leaves it alone, which keeps a press whose request has not shown up yet.
void SocketBloc::_syncLocalPttGuardFromFloor(const PttFloorControlState &floor)
{
    const PttFloorStatus status = floor.status();
    if (floor.local())
        _localActive = status == PttFloorStatus::requesting || status == PttFloorStatus::granted;
    else if (status == PttFloorStatus::busy || status == PttFloorStatus::reconnecting)
        _localActive = false;
}

// The state is emitted without waiting for the call, so it means the SOS was requested, not that
// it was delivered.
void SocketBloc::_onUserSosStart()
{
    AudioPlayerHelper::playAlert();
    startDetached(_repository->startSOS(), QStringLiteral("SocketBloc.sosStart"));
    emitState(SocketState::shared<UserSOSStartState>());
}

void SocketBloc::_onUserSosEnd()
{
    startDetached(_repository->endSOS(), QStringLiteral("SocketBloc.sosEnd"));
    emitState(SocketState::shared<UserSOSEndState>());
}

QCoro::Task<> SocketBloc::_onWhisper(bool enabled)
{
    // The holder may be destroyed while the setting is being stored. The pointer then reads null
    // and the coroutine ends without touching members.
    QPointer<SocketBloc> self(this);
    _repository->whisper(enabled);
    co_await _prefs.setBoolValue(PttSessionKeys::whisper, enabled);
    if (!self)
        co_return;
    emitState(SocketState::fresh(WhisperState {}));
}

void SocketBloc::_onEndPttWhisper()
{
    _repository->endPttWhispering();
    emitState(SocketState::shared<PttWhisperEndedState>());
}

// Missing settings go out as empty strings; no check stops the call. The state confirms the call
// was made, not that others saw the hand.
void SocketBloc::_onSendHandStatus(bool raised)
{
    _repository->handleStatus(_prefs.getStringValue(PttSessionKeys::roomName).value_or(QString()),
        _prefs.getStringValue(PttSessionKeys::displayName).value_or(QString()),
        _prefs.getStringValue(PttSessionKeys::socketId).value_or(QString()), raised);
    emitState(SocketState::shared<SocketHandStatusSent>());
}

} // namespace zelmor
