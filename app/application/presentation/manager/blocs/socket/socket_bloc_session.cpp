// Connect, join, restore, leave, the app's lifecycle, and the joined and dropped relays.

#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/repositories/socket_repository.h"
#include "application/presentation/manager/blocs/socket/socket_bloc.h"
#include "core/helper/errors/errors.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

namespace {

// socket_bloc.cpp holds its own constant with the same text, and each is visible in its own file
// only. A new wording has to go into both.
const QString connectedLine = QStringLiteral("Connected");

// Decides whether _onConnect tries a renewal. The code is searched for a part, not compared whole,
// so "rtc_invalid_token" would count too. Exceptions of other types, timeouts included, are never
// an expired session.
bool isExpiredSession(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AccountRepositoryException &account) {
        return account.userState() == CustomerUserState::signInAgain || account.code().contains(QStringLiteral("invalid_token"));
    } catch (...) {
        return false;
    }
}

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

// Each call takes the next generation number and gives up quietly when the number has moved on
// after a wait. With one connect running as 1, a second one becomes 2; when the first resumes, 1
// no longer equals 2 and it emits nothing, leaving the outcome to the second.
QCoro::Task<> SocketBloc::_onConnect()
{
    QPointer<SocketBloc> self(this);
    const int generation = ++_connectGeneration;
    emitState(SocketState::shared<SocketConnecting>());

    // The exception is stored because co_await is not allowed inside a catch block, and the
    // renewal below has to wait.
    std::exception_ptr failure;
    try {
        co_await _admitAndConnect(generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !_connectIsCurrent(generation))
        co_return;
    if (!failure) {
        emitState(SocketState::shared<SocketConnected>());
        co_return;
    }
    if (!isExpiredSession(failure)) {
        emitState(socketErrorFrom(failure));
        co_return;
    }
    // An expired session is renewed once, quietly; then one more attempt.
    const bool renewed = co_await _hooks.renewSession();
    if (!self || !_connectIsCurrent(generation))
        co_return;
    // The user sees why the connect failed, not that the renewal failed too.
    if (!renewed) {
        emitState(socketErrorFrom(failure));
        co_return;
    }
    std::exception_ptr second;
    try {
        co_await _admitAndConnect(generation);
    } catch (...) {
        second = std::current_exception();
    }
    if (!self || !_connectIsCurrent(generation))
        co_return;
    emitState(second ? socketErrorFrom(second) : SocketState::shared<SocketConnected>());
}

// Ends without an exception when it has been superseded, so a normal return does not prove that a
// socket is open. The caller must compare the generation again before it reports success.
QCoro::Task<> SocketBloc::_admitAndConnect(int generation)
{
    QPointer<SocketBloc> self(this);
    const QString channelId = _storedTrimmed(PttSessionKeys::activeChannelId);
    // Without an active channel there is nothing to ask admission for. The throw lands in
    // _onConnect and takes the same path as a refusal by the server.
    if (channelId.isEmpty())
        throw AccountRepositoryException::fromCustomerError(
            CustomerErrorClassification::fromRtcAdmissionDenial(QStringLiteral("channel_denied")));
    co_await _repository->requestRtcAdmission(channelId);
    // A leave (or a newer connect) came meanwhile: open no socket for it.
    if (!self || !_connectIsCurrent(generation))
        co_return;
    co_await _repository->connect();
    if (!self || !_connectIsCurrent(generation))
        co_return;
    if (const std::optional<QString> socketId = _repository->getSocketId())
        co_await _prefs.setStringValue(PttSessionKeys::socketId, *socketId);
}

QCoro::Task<> SocketBloc::_onJoinChannel(JoinChannel event)
{
    QPointer<SocketBloc> self(this);
    // Joining the remembered room again sends no join; it repeats the joined state and starts the
    // notice. A stored "room-7" matches a request for " room-7 ", as both sides are trimmed.
    const QString remembered = _storedTrimmed(PttSessionKeys::roomName);
    if (!remembered.isEmpty() && remembered == event.room.trimmed()) {
        emitState(SocketState::fresh(SocketJoinedRoom {}));
        startDetached(
            _notice.startSession(_activeChannelNameOr(remembered), floorNotificationLine(_floor)), QStringLiteral("SocketBloc.join"));
        co_return;
    }
    const int generation = ++_joinGeneration;
    emitState(SocketState::fresh(SocketJoining { event.name }));
    // Kept until the joined broadcast arrives: _onJoinedRoom reads the room and name from here,
    // since that event carries neither.
    _pendingRoom = event.room;
    _pendingName = event.name;
    co_await _prefs.setStringValue(PttSessionKeys::displayName, event.name);
    if (!self || generation != _joinGeneration)
        co_return;
    // The old room is forgotten until the new join is confirmed. If it stayed, asking for it again
    // after a failed join would take the shortcut above and report a room that was never joined.
    co_await _prefs.removeKey(PttSessionKeys::roomName);
    if (!self || generation != _joinGeneration)
        co_return;
    startDetached(_repository->joinRoom(event.room, event.name), QStringLiteral("SocketBloc.joinRoom"));
}

QCoro::Task<> SocketBloc::_onJoinedRoom()
{
    QPointer<SocketBloc> self(this);
    _joined = true;
    // Copied because another handler may reset or replace the pending values while the writes
    // below are awaited.
    const std::optional<QString> room = _pendingRoom;
    const std::optional<QString> name = _pendingName;
    if (!isBlank(room)) {
        co_await _prefs.setStringValue(PttSessionKeys::roomName, *room);
        if (!self)
            co_return;
        if (!isBlank(name)) {
            co_await _prefs.setStringValue(PttSessionKeys::displayName, *name);
            if (!self)
                co_return;
        }
    }
    _pendingRoom.reset();
    _pendingName.reset();
    _localActive = false;
    _floor = PttFloorControlState();
    emitState(SocketState::fresh(SocketJoinedRoom {}));
    startDetached(_notice.startSession(_activeChannelNameOr(room.value_or(QString())), connectedLine), QStringLiteral("SocketBloc.joined"));
}

void SocketBloc::_onDisconnected()
{
    _joined = false;
    _pendingRoom.reset();
    _pendingName.reset();
    // Silent only when neither value is stored; one of them is enough to show the reconnecting
    // state. The joined flag and the pending join are cleared in both cases.
    if (_storedTrimmed(PttSessionKeys::roomName).isEmpty() && _storedTrimmed(PttSessionKeys::displayName).isEmpty())
        return;
    emitState(SocketState::shared<SocketReconnecting>());
    _notice.updateStatus(QStringLiteral("Reconnecting"));
}

QCoro::Task<> SocketBloc::_onRestoreJoinedSession()
{
    QPointer<SocketBloc> self(this);
    const bool leaveAsked = co_await _notice.consumePendingLeaveRequest();
    if (!self)
        co_return;
    if (!leaveAsked) {
        const QString room = _storedTrimmed(PttSessionKeys::roomName);
        const QString name = _storedTrimmed(PttSessionKeys::displayName);
        // Nothing to restore, so it ends without emitting a state.
        if (room.isEmpty() || name.isEmpty())
            co_return;
        const PttServiceSessionSnapshot snapshot = co_await _notice.activeSessionSnapshot();
        if (!self)
            co_return;
        const bool restored = co_await _notice.restoreActiveSession();
        if (!self)
            co_return;
        // Both answers are needed. If either is false, the stored room and socket id are removed
        // and the restore ends as a leave.
        if (snapshot.running && restored) {
            _repository->restoreJoinedSessionSnapshot(name, room);
            // A session that is still joined and has a socket id is left alone.
            if (!_joined || !_repository->getSocketId())
                startDetached(_repository->ensureChannelSession(), QStringLiteral("SocketBloc.restore"));
            _localActive = false;
            _floor = _repository->currentFloorState();
            // The snapshot's own line and channel name win; the floor and the stored names only
            // fill gaps. The floor is read just before, because the fallback line is made from it.
            _notice.updateStatus(snapshot.statusLine.value_or(floorNotificationLine(_floor)),
                snapshot.channelName ? snapshot.channelName : std::optional<QString>(_activeChannelNameOr(room)));
            emitState(SocketState::fresh(SocketJoinedRoom {}));
            co_return;
        }
        co_await _prefs.removeKey(PttSessionKeys::roomName);
        if (!self)
            co_return;
        co_await _prefs.removeKey(PttSessionKeys::socketId);
        if (!self)
            co_return;
    } else {
        co_await _prefs.removeKey(PttSessionKeys::roomName);
        if (!self)
            co_return;
        co_await _prefs.removeKey(PttSessionKeys::socketId);
        if (!self)
            co_return;
        // Only a requested leave tells the repository to leave. A failed restore clears the stored
        // keys and no more.
        _repository->leaveChannel();
    }
    _localActive = false;
    _floor = PttFloorControlState();
    emitState(SocketState::shared<LeaveState>());
}

QCoro::Task<> SocketBloc::_onAppWentBackground()
{
    QPointer<SocketBloc> self(this);
    const std::optional<QString> room = _prefs.getStringValue(PttSessionKeys::roomName);
    const std::optional<QString> name = _prefs.getStringValue(PttSessionKeys::displayName);
    if (!room || !name)
        co_return;
    const bool start = co_await _repository->shouldStartPttBackgroundService(*name, *room);
    if (!self)
        co_return;
    if (start) {
        // Awaited here, unlike the other session starts, so the backgrounded state follows only
        // after the notice has started.
        co_await _notice.startSession(_activeChannelNameOr(*room), connectedLine);
        if (!self)
            co_return;
    }
    emitState(SocketState::shared<AppBackgroundedState>());
}

QCoro::Task<> SocketBloc::_onAppCameForeground()
{
    // Nothing is awaited inside this block, so it catches only what is thrown at once. A later
    // failure of the detached session check does not arrive here.
    try {
        if (!_storedTrimmed(PttSessionKeys::roomName).isEmpty())
            _notice.updateStatus(floorNotificationLine(_floor));
        _hooks.onResumed();
        startDetached(_repository->ensureChannelSession(), QStringLiteral("SocketBloc.foreground"));
        emitState(SocketState::shared<AppForegroundedState>());
    } catch (...) {
        emitState(socketErrorFrom(std::current_exception()));
    }
    // Makes this function a coroutine, although it never waits.
    co_return;
}

QCoro::Task<> SocketBloc::_onLeave()
{
    QPointer<SocketBloc> self(this);
    // A connect or join still running belongs to the session the user has just left.
    ++_connectGeneration;
    // All session fields are reset before the first wait, since other events can run during the
    // preference writes and must already see a session that was left. The stored display name is
    // kept.
    ++_joinGeneration;
    _joined = false;
    _pendingRoom.reset();
    _pendingName.reset();
    _localActive = false;
    _floor = PttFloorControlState();
    co_await _prefs.removeKey(PttSessionKeys::roomName);
    if (!self)
        co_return;
    co_await _prefs.removeKey(PttSessionKeys::socketId);
    if (!self)
        co_return;
    _repository->leaveChannel();
    startDetached(_notice.stopSession(), QStringLiteral("SocketBloc.leave"));
    emitState(SocketState::shared<LeaveState>());
}

} // namespace zelmor
