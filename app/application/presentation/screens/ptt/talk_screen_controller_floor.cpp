// The floor line and the talk rules: what the rules let the user do, the two press inputs and the floor state shown.
#include "application/presentation/screens/ptt/talk_screen_controller.h"
#include "core/sensors/shake_controller.h"

#include "application/presentation/screens/ptt/talk_screen_rules.h"
#include "application/presentation/screens/ptt/talk_screen_space_key.h"
#include "core/policy/customer_feature_policy.h"
#include "core/services/audio/voice_trace.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

// --- Talk rules ------------------------------------------------------------------------------

bool TalkScreenController::canUsePtt() const
{
    // The policy is rebuilt from the preferences on every call, so the answer follows what is
    // stored now and nothing here has to be invalidated.
    return CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs).allows(CustomerFeature::webrtcPtt);
}

// Looks the selected channel up by name in the current list. When no channel matches, the empty
// optional ends the condition early and the answer is false, so a missing channel counts as one
// without the right to talk.
bool TalkScreenController::canTransmitOnSelectedChannel() const
{
    const auto channel = talkChannelByName(channels(), selectedChannelName());
    return channel && channel->canJoinForPtt() && channel->canSpeak;
}

bool TalkScreenController::_canTransmitPtt() const
{
    return canUsePtt() && canTransmitOnSelectedChannel();
}

// Stricter than the test in _startUiPtt: it also needs the floor's speak permission and is false
// during a whisper, where a press is still accepted as a reply.
bool TalkScreenController::_mayPressTalkNow() const
{
    return _speakPermission && _joinedNow() && _canTransmitPtt() && !_whisperMode;
}

bool TalkScreenController::_canSendSos() const
{
    const auto channel = talkChannelByName(channels(), selectedChannelName());
    return CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs).allows(CustomerFeature::sos) && _joinedNow() && channel
        && channel->canSendSos;
}

bool TalkScreenController::pttBlockedByRemoteSpeaker() const
{
    // The braces fill TalkRuleInputs by position: joined, whisper mode, speak permission, status
    // text, floor, transmit right. Reordering that struct's fields would silently swap the three
    // leading flags here.
    return talkBlockedByRemoteSpeaker(
        { _joinedNow(), _whisperMode, _speakPermission, _statusText, _floorState, canTransmitOnSelectedChannel() });
}

QString TalkScreenController::floorStatus() const
{
    return pttFloorStatusName(_floorState.status());
}

// --- Talking ---------------------------------------------------------------------------------

void TalkScreenController::startUiPtt()
{
    // A second start while the press is open is dropped, so one hold sends one start however many
    // times the input reports it.
    if (_uiPressOpen)
        return;
    _uiPressOpen = true;
    _startUiPtt();
}

void TalkScreenController::stopUiPtt()
{
    if (!_uiPressOpen)
        return;
    _uiPressOpen = false;
    _stopUiPtt();
}

// Logs the whole decision first, then sends either a whisper start or a record start. Speak
// permission and a remote speaker are logged but do not stop the press; only the joined state and
// the transmit right do.
void TalkScreenController::_startUiPtt()
{
    VoiceTrace::event(QStringLiteral("ui_ptt.start_requested"),
        { { QStringLiteral("has_joined_channel"), _joinedNow() }, { QStringLiteral("can_transmit_ptt"), _canTransmitPtt() },
            { QStringLiteral("whisper_mode"), _whisperMode },
            { QStringLiteral("whispered_to_by"), _whispererSocketId ? QVariant(*_whispererSocketId) : QVariant() },
            { QStringLiteral("blocked_by_remote_speaker"), pttBlockedByRemoteSpeaker() },
            { QStringLiteral("speak_permission"), _speakPermission } });
    if (_joinedNow() && _canTransmitPtt()) {
        // While somebody whispers to the user, the press answers that person alone.
        _pressSent = true;
        // Whisper mode without a known socket id falls through to an ordinary recording, because
        // there is nobody to address the reply to.
        if (_whisperMode && !_whispererSocketId.value_or(QString()).isEmpty()) {
            // Remembered for the stop: the whisper may end during the press, which clears
            // _whisperMode and the whisperer's id, and the stop must still close what the start
            // opened.
            _replyingByWhisper = true;
            _deps.participants->add(StartWhisperingEvent { *_whispererSocketId });
        } else {
            _deps.session->send(StartRecord { PttInputSource::ui });
        }
        return;
    }
    VoiceTrace::event(QStringLiteral("ui_ptt.start_refused_by_screen"),
        { { QStringLiteral("has_joined_channel"), _joinedNow() }, { QStringLiteral("can_transmit_ptt"), _canTransmitPtt() } });
}

void TalkScreenController::_stopUiPtt()
{
    VoiceTrace::event(QStringLiteral("ui_ptt.stop_requested"),
        { { QStringLiteral("has_joined_channel"), _joinedNow() }, { QStringLiteral("can_transmit_ptt"), _canTransmitPtt() },
            { QStringLiteral("replying_by_whisper"), _replyingByWhisper } });
    // Reads and clears the flag in one step, so a later stop cannot take this press for its own.
    const bool pressSent = std::exchange(_pressSent, false);
    // A press that went out is always let go, joined or not by now: the session decides what
    // is left to release, and a withheld stop would leave the microphone open.
    if (pressSent || (_joinedNow() && canUsePtt() && canTransmitOnSelectedChannel())) {
        if (_replyingByWhisper) {
            _replyingByWhisper = false;
            _deps.participants->add(EndWhisperingEvent {});
        } else {
            _deps.session->send(StopRecord { PttInputSource::ui });
        }
        return;
    }
    VoiceTrace::event(QStringLiteral("ui_ptt.stop_refused_by_screen"),
        { { QStringLiteral("has_joined_channel"), _joinedNow() }, { QStringLiteral("can_transmit_ptt"), _canTransmitPtt() } });
}

// Ends a press whose right to transmit was withdrawn while the user stayed joined, for example
// when the channel's canSpeak turns false during a hold. With no press sent, or after leaving the
// channel, it does nothing.
void TalkScreenController::_endPressWhenTheRightWent()
{
    if (!_pressSent || !_joinedNow() || _canTransmitPtt())
        return;
    VoiceTrace::event(QStringLiteral("ui_ptt.stop_on_right_lost"));
    // Cleared here because the user may still be holding the control: their later stopUiPtt then
    // returns at once, and the next startUiPtt is not ignored.
    _uiPressOpen = false;
    // A held Space key lets go through its own release (the screen disables it below).
    if (_spaceKey && _spaceKey->down())
        _spaceKey->setEnabled(false);
    else
        _stopUiPtt();
}

void TalkScreenController::lifecycleChanged(bool resumed)
{
    if (_disposed)
        return;
    // Runs for every lifecycle state, since the key handler ends an open press on all but
    // "resumed". The shake restart and the foreground event follow only on a resume.
    _spaceKey->lifecycleChanged(resumed);
    if (resumed && _shake)
        _shake->restart();
    if (resumed)
        _deps.session->send(AppCameForeground {});
}

// --- The floor line --------------------------------------------------------------------------

void TalkScreenController::_resetFloor()
{
    _localMuted = false;
    _floorState = PttFloorControlState();
    _statusText.clear();
    _speakPermission = true;
}

// Stores the floor and derives permission and text from it together, so the two always describe
// the same state. With the floor busy, a holder priority of 2 and an own priority of 5, the user
// may still press, since 2 < 5.
void TalkScreenController::_applyFloorState(const PttFloorControlState &floor)
{
    _floorState = floor;
    const TalkFloorLine line = talkFloorLineFor(floor);
    _speakPermission = line.speakPermission;
    _statusText = line.statusText;
    _refresh();
}

} // namespace zelmor
