// The channel session's events: the socket's states, whispers and the channel's text.
#include "application/presentation/screens/ptt/talk_screen_controller.h"

#include "application/data/model/events/socket_events.h"
#include "application/presentation/screens/ptt/talk_screen_controller_parts.h"
#include "application/presentation/screens/ptt/talk_screen_rules.h"
#include "application/presentation/screens/sos/emergency_banner_model.h"
#include "core/async/async.h"
#include "core/notifications/app_notifications.h"
#include "core/ptt/ptt_reactions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

using namespace talk_screen_parts;

// Each event takes the first branch that matches. Joining runs through several of them: a
// connected socket sends the pending join, the joined room completes it, and an error during it
// fails it.
void TalkScreenController::_onSocketState(const SocketState &state)
{
    if (_disposed)
        return;
    if (state.is<SocketReconnecting>()) {
        _showReconnectDialog();
    } else if (const auto *sos = state.as<SosSubmissionBlocState>()) {
        // Only an acknowledged submission is announced; other statuses pass without a message from
        // here.
        if (sos->submission && sos->submission->status == SosEventSubmissionStatus::acknowledged)
            _deps.notifications->success(sos->submission->message);
    } else if (const auto *guardrail = state.as<SocketGuardrailState>()) {
        // The warning is held back while the reconnect dialog is up, as that already tells the
        // user about the connection.
        if (guardrail->notice.quality == ClientConnectivityQuality::lowConnectivity && _reconnectDialog == 0)
            _deps.notifications->warning(guardrail->notice.message, QStringLiteral("connection-quality"));
    } else if (state.is<SocketConnected>()) {
        _hideReconnectDialogIfAny();
        // Connecting matters here only when a join is waiting for the socket and its channel id is
        // not blank.
        if (!joining() || _joiningChannelId.value_or(QString()).trimmed().isEmpty())
            return;
        const QString name = _storedTrimmed(PttSessionKeys::displayName);
        if (!name.isEmpty()) {
            _deps.session->send(JoinChannel { *_joiningChannelId, name });
            return;
        }
        // Without a stored display name the join cannot be sent, so it is given up: the pending
        // state and the joined flag are cleared before the refresh shows the result.
        _clearJoining();
        _deps.session->setJoinedFlag(false);
        _refresh();
    } else if (state.is<SocketJoinedRoom>()) {
        _hideReconnectDialogIfAny();
        startDetached(_completeJoin(), origin);
    } else if (const auto *error = state.as<SocketError>()) {
        // Outside a join a socket error changes nothing here, not even the reconnect dialog.
        if (!joining())
            return;
        _hideReconnectDialogIfAny();
        startDetached(_failJoin(error->message), origin);
    } else if (const auto *sos = state.as<StartSOSState>()) {
        _sosCalls = EmergencyBannerModel::rows(sos->sosList);
        _refresh();
    } else if (state.is<EndSOSState>()) {
        _sosCalls.clear();
        _refresh();
    } else if (state.is<LeaveState>()) {
        // Leaving undoes everything tied to the channel: emergency rows, dialog, join timer,
        // pending join, joined flag, audio mode and floor. The refresh comes last so the screen
        // sees the finished state.
        _sosCalls.clear();
        _hideReconnectDialogIfAny();
        _cancelJoinTimer();
        _clearJoining();
        _deps.session->setJoinedFlag(false);
        startDetachedIgnoringErrors(AudioModeReset::reset());
        _channelConnectionChanged();
        _resetFloor();
        _refresh();
    } else if (const auto *push = state.as<PushPttState>()) {
        // Judged by the priorities in the last applied floor state, which this event does not
        // update. If either priority is unknown the permission is false, and
        // talkBlockedByRemoteSpeaker can then recognise this speaker by the text even when the
        // floor is idle.
        _speakPermission = talkHolderOutranked(_floorState);
        _statusText = talkSpeakingLine(push->producer.name.value_or(QString()));
        _refresh();
    } else if (state.is<ReleasePttState>()) {
        _speakPermission = true;
        _statusText.clear();
        _refresh();
    } else if (const auto *floor = state.as<PttFloorControlBlocState>()) {
        _applyFloorState(floor->floor);
    } else if (const auto *mic = state.as<MicStatusState>()) {
        // Only the user's own speaker status; the others' are shown elsewhere.
        const QString own = _storedTrimmed(PttSessionKeys::socketId);
        // The blank check on the own id matters: an event without a socket id also becomes an
        // empty string, and the two would otherwise match and change the user's mute state.
        if (mic->event && !own.isEmpty() && mic->event->status.socketId.value_or(QString()).trimmed() == own) {
            _localMuted = mic->event->status.status;
            _refresh();
        }
    }
}

// Copies what the screen needs from the participants state and refreshes at most once, however
// many parts changed.
void TalkScreenController::_onParticipants(const ParticipantsState &state)
{
    if (_disposed)
        return;
    bool changed = false;
    // Replaced only on a real difference, so a repeated identical state does not cause a refresh
    // by itself.
    if (state.participants != _roster || state.handStatus != _hands) {
        _roster = state.participants;
        _hands = state.handStatus;
        setSpeakerLink(_roster, _myLink);
        changed = true;
    }
    // Sets the id that _startUiPtt uses to turn the next press into a whispered reply. The speak
    // permission is not touched until the whisper ends.
    if (state.incomingWhisper) {
        _whisperMode = true;
        _whispererSocketId = state.incomingWhisper->socketId;
        _statusText = talkWhisperLine(state.incomingWhisper->name);
        changed = true;
    }
    // Handled after the incoming whisper, so if one state carries both, the end wins and whisper
    // mode is off.
    if (state.whisperEnded.value_or(false)) {
        _whisperMode = false;
        _speakPermission = true;
        _whispererSocketId.reset();
        _statusText.clear();
        changed = true;
    }
    // A missing and an empty target both mean that the user is whispering to nobody.
    const bool whispering = !state.whisperingTo.value_or(QString()).isEmpty();
    if (whispering != _whisperingToSomeone) {
        _whisperingToSomeone = whispering;
        changed = true;
    }
    if (changed)
        _refresh();
}

void TalkScreenController::_onReaction(const PttReactionEvent &event)
{
    if (_disposed)
        return;
    // An id this build does not know is somebody else's newer set: nothing to draw.
    const auto reaction = pttReactionById(event.reaction);
    if (!reaction)
        return;
    floatingReactions()->add(*reaction, event.name.trimmed());
    AudioPlayerHelper::playNotif();
}

void TalkScreenController::_onMessages(const MessageState &state)
{
    const auto *updated = state.as<SocketMessagesUpdated>();
    // Message states other than an update are ignored, as is everything that arrives after
    // disposal.
    if (_disposed || !updated)
        return;
    _showToast(
        updated->received.name.value_or(QString()) + QStringLiteral(": ") + updated->received.message.value_or(QString()), messageIcon);
    _deps.messages->add(EmptyEvent {});
}

} // namespace zelmor
