#pragma once

#include "application/presentation/manager/blocs/message/message_bloc.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/manager/blocs/socket/socket_bloc_types.h"
#include "core/state/state_holder.h"

#include <QObject>
#include <QString>

#include <memory>

namespace zelmor {

class OneVoicePath;
class SharedPrefsStorageService;

// What the talk screen sends events to and follows: SocketBloc, or a test's holder.
using SocketStateHolder = StateHolder<SocketState, std::variant<SocketEvent, socket_bloc_internal::InternalEvent>>;
using ParticipantsHolder = StateHolder<ParticipantsState, ParticipantsBlocEvent>;

// The channel session as it outlives the talk screen: the one SocketBloc the root view and the
// talk screen share, and whether the screen joined a channel. The one-voice-path rule asks it
// (not the screen) whether a channel is held and to leave it, so a call can take the voice
// while no talk screen is shown. It also carries the channel's app-wide participants and text
// chat holders, so the root view and the talk screen follow the same ones (one cue per event).
class TalkChannelSession : public QObject
{
    Q_OBJECT
public:
    TalkChannelSession(std::shared_ptr<SocketStateHolder> socket, SharedPrefsStorageService &prefs, QObject *parent = nullptr);
    TalkChannelSession(std::shared_ptr<SocketStateHolder> socket, std::shared_ptr<ParticipantsHolder> participants,
        std::shared_ptr<MessageHolder> messages, SharedPrefsStorageService &prefs, QObject *parent = nullptr);

    [[nodiscard]] SocketStateHolder &socket() const { return *_socket; }
    [[nodiscard]] std::shared_ptr<SocketStateHolder> socketHolder() const { return _socket; }
    // Null when the session was made without them.
    [[nodiscard]] std::shared_ptr<ParticipantsHolder> participantsHolder() const { return _participants; }
    [[nodiscard]] std::shared_ptr<MessageHolder> messageHolder() const { return _messages; }
    void send(SocketEvent event);

    // The screen's belief that a channel is joined; "room_name" must be stored as well.
    [[nodiscard]] bool joinedFlag() const { return _joined; }
    void setJoinedFlag(bool joined);

    // --- The one-voice-path hooks ---
    // A channel is held: joined and a non-blank "room_name".
    [[nodiscard]] bool hasJoinedChannel() const;
    // "active_channel_name", trimmed.
    [[nodiscard]] QString heldChannelName() const;
    // "active_channel_id", else "room_name", else "".
    [[nodiscard]] QString heldChannelId() const;
    // Leaves the channel with or without a talk screen: Leave to the session, the joined flag
    // and the stored room forgotten. A shown screen follows through left().
    QCoro::Task<> leaveChannel();
    // Forgets the stored room and socket id, waiting for each.
    QCoro::Task<> forgetStoredRoom();
    // Lets a call see and leave this session's channel; once this session is gone the path sees
    // no channel.
    void registerTheVoicePath(OneVoicePath &path);

    // The SOS calls of the last active-SOS state, until an SOS end or a leave: a talk screen
    // built while an SOS goes on starts from them.
    [[nodiscard]] const QList<SosModel> &activeSosCalls() const { return _sosCalls; }

Q_SIGNALS:
    void joinedChanged();
    void left();

private:
    std::shared_ptr<SocketStateHolder> _socket;
    std::shared_ptr<ParticipantsHolder> _participants;
    std::shared_ptr<MessageHolder> _messages;
    SharedPrefsStorageService &_prefs;
    bool _joined = false;
    QList<SosModel> _sosCalls;
};

} // namespace zelmor
