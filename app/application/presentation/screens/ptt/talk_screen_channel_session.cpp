/*
 * Keeps the joined flag of a channel session and mirrors the active SOS calls out of the socket's
 * states. A channel counts as held when the flag is set and a room name is stored, so both are
 * undone on leaving: the flag drops, the leave event goes out, the stored keys are removed, and
 * then left() is announced. The voice path gets guarded callbacks into the session, so it can ask
 * and leave with no screen present.
 */
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"

#include "core/calling/one_voice_path.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

TalkChannelSession::TalkChannelSession(std::shared_ptr<SocketStateHolder> socket, SharedPrefsStorageService &prefs, QObject *parent)
    : TalkChannelSession(std::move(socket), nullptr, nullptr, prefs, parent)
{ }

TalkChannelSession::TalkChannelSession(std::shared_ptr<SocketStateHolder> socket, std::shared_ptr<ParticipantsHolder> participants,
    std::shared_ptr<MessageHolder> messages, SharedPrefsStorageService &prefs, QObject *parent)
    : QObject(parent)
    , _socket(std::move(socket))
    , _participants(std::move(participants))
    , _messages(std::move(messages))
    , _prefs(prefs)
{
    if (!_socket)
        throw StateError(QStringLiteral("The talk channel session needs the socket state holder."));
    // States of other kinds leave the list alone, so a floor change during an SOS does not empty
    // it.
    _socket->listen(this, [this](const SocketState &state) {
        if (const auto *sos = state.as<StartSOSState>())
            _sosCalls = sos->sosList;
        else if (state.is<EndSOSState>() || state.is<LeaveState>())
            _sosCalls.clear();
    });
}

void TalkChannelSession::send(SocketEvent event)
{
    _socket->add(std::move(event));
}

void TalkChannelSession::setJoinedFlag(bool joined)
{
    if (_joined == joined)
        return;
    _joined = joined;
    Q_EMIT joinedChanged();
}

bool TalkChannelSession::hasJoinedChannel() const
{
    return _joined && !_prefs.getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty();
}

QString TalkChannelSession::heldChannelName() const
{
    return _prefs.getStringValue(PttSessionKeys::activeChannelName).value_or(QString()).trimmed();
}

QString TalkChannelSession::heldChannelId() const
{
    // A stored id wins even when it is empty; the room name stands in when no id is stored at all.
    if (auto id = _prefs.getStringValue(PttSessionKeys::activeChannelId))
        return *id;
    return _prefs.getStringValue(PttSessionKeys::roomName).value_or(QString());
}

QCoro::Task<> TalkChannelSession::leaveChannel()
{
    QPointer<TalkChannelSession> self(this);
    // Dropped before the first wait, so hasJoinedChannel() already answers false while the room
    // name is still stored.
    setJoinedFlag(false);
    send(Leave {});
    co_await forgetStoredRoom();
    if (self)
        Q_EMIT left();
}

namespace {

// The guarded pointer is a parameter, so the coroutine holds its own copy and does not depend on
// the lambda that started it.
QCoro::Task<> leaveIfStillThere(QPointer<TalkChannelSession> session)
{
    if (session)
        co_await session->leaveChannel();
}

} // namespace

void TalkChannelSession::registerTheVoicePath(OneVoicePath &path)
{
    QPointer<TalkChannelSession> self(this);
    path.registerChannel([self] { return self && self->hasJoinedChannel(); }, [self] { return self ? self->heldChannelName() : QString(); },
        [self] { return self ? self->heldChannelId() : QString(); }, [self] { return leaveIfStillThere(self); });
}

QCoro::Task<> TalkChannelSession::forgetStoredRoom()
{
    // The store outlives this object; it is not reached through `this` after the first wait.
    SharedPrefsStorageService &prefs = _prefs;
    co_await prefs.removeKey(PttSessionKeys::roomName);
    co_await prefs.removeKey(PttSessionKeys::socketId);
}

} // namespace zelmor
