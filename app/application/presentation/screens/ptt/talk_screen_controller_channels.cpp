// The channel list and joining: choosing, joining, leaving and switching channels, and a join asked for elsewhere.
#include "application/presentation/screens/ptt/take_the_voice_from_a_call.h"
#include "application/presentation/screens/ptt/talk_screen_controller.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/presentation/screens/ptt/take_the_voice_from_a_call.h"
#include "application/presentation/screens/ptt/talk_screen_controller_parts.h"
#include "application/presentation/screens/ptt/talk_screen_rules.h"
#include "core/async/async.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/platform_permissions.h"
#include "core/ptt/pending_channel_join.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

using namespace talk_screen_parts;

// --- Channel list ----------------------------------------------------------------------------

void TalkScreenController::_onChannelList(const ChannelListState &state)
{
    // A list that comes while the screen is not shown is dropped whole: the selection and the
    // waiting joins stay untouched.
    if (!_shown())
        return;
    setChannels(state.channels);
    setChannelsLoading(state.loading);
    setChannelsError(state.failure ? state.failure->message().trimmed() : QString());
    // The selection survives a new list while its channel is still there and may be joined. If "B"
    // was selected and is now denied, and "A" is the first joinable channel, "A" becomes selected.
    const auto selected = talkChannelByName(channels(), selectedChannelName());
    if (!selected || !selected->canJoinForPtt())
        setSelectedChannelName(talkFirstJoinableChannelName(channels()));
    _rememberSelectedChannelId();
    _refresh();
    // A failed load counts as arrived too, since loading is the one thing checked. The flag must
    // be set before the two calls, because both return at once while it is false.
    if (!state.loading && !_channelsArrived) {
        _channelsArrived = true;
        _onPendingChannelJoin();
        _onOfferChannelBack();
    }
}

void TalkScreenController::_rememberSelectedChannelId()
{
    const auto channel = talkChannelByName(channels(), selectedChannelName());
    if (!channel)
        return;
    const QString id = talkPttIdOf(*channel).trimmed();
    // An empty id must not replace a stored one, and an id that is already stored needs no new
    // write each time a list comes in.
    if (id.isEmpty() || id == _storedTrimmed(PttSessionKeys::activeChannelId))
        return;
    startDetached(_deps.prefs->setStringValue(PttSessionKeys::activeChannelId, id), origin);
    startDetached(_deps.prefs->setStringValue(PttSessionKeys::activeChannelName, selectedChannelName()), origin);
}

void TalkScreenController::reloadChannels()
{
    if (_shown())
        _deps.channelList->add(LoadChannelList {});
}

// --- Joining ---------------------------------------------------------------------------------

void TalkScreenController::connectSelectedChannel()
{
    startDetached(connectSelectedChannelAsync(), origin);
}

// True means the connect request was sent, not that the channel is joined. The attempt then ends
// in _completeJoin, _failJoin, the join limit or a disconnect.
QCoro::Task<bool> TalkScreenController::connectSelectedChannelAsync()
{
    // The pointer turns null when the controller is destroyed. It has to be checked after a
    // co_await before members are used again, because the screen can go while a dialog or a write
    // is pending.
    QPointer<TalkScreenController> self(this);
    if (joining())
        co_return false;
    if (selectedChannelName().trimmed().isEmpty()) {
        _showToast(l10n(QStringLiteral("ptt.chooseChannel")), warningIcon);
        co_return false;
    }
    if (!canUsePtt()) {
        _showToast(l10n(QStringLiteral("ptt.featureUnavailable")), lockIcon);
        co_return false;
    }
    // A channel and a call never share the voice: while one rings or is up, the user decides.
    if (ActiveCallGuard::instance().busy() != CallBusyState::free) {
        // The dialog kind is bound here, so the callee supplies just the content and gets the
        // user's answer back through _ask.
        const TakeTheVoiceFromACall::Ask ask = std::bind_front(&TalkScreenController::_ask, this, QStringLiteral("oneAtATime"));
        const bool mayJoin = co_await TakeTheVoiceFromACall::mayJoin(
            selectedChannelName(), ask, ActiveCallGuard::instance(), OngoingCall::instance(), OneVoicePath::instance());
        if (!self || !_shown() || !mayJoin)
            co_return false;
    }
    const bool micAllowed = co_await _ensureMicPermission();
    if (!self || !_shown() || !micAllowed)
        co_return false;
    const QString displayName = _storedTrimmed(PttSessionKeys::displayName);
    if (displayName.isEmpty()) {
        _showToast(l10n(QStringLiteral("ptt.chooseProfileName")), personIcon);
        co_return false;
    }
    // Looked up after the waits above, because the list may have been replaced while a dialog or
    // the permission prompt was open.
    const auto channel = talkChannelByName(channels(), selectedChannelName());
    if (!channel || !channel->canJoinForPtt()) {
        _showToast(l10n(QStringLiteral("ptt.channelDenied")), lockIcon);
        co_return false;
    }
    // Name and id are copied so that the writes below and the joining fields describe the same
    // channel, even if the selection moves during a wait.
    const QString channelName = selectedChannelName();
    const QString channelId = talkPttIdOf(*channel);
    // Set before the first write suspends, so another connect during the writes is turned away by
    // the joining check at the top.
    setJoining(true);
    _joiningChannelName = channelName;
    _joiningChannelId = channelId;
    _refresh();
    // The local copy keeps the storage alive through the writes even if the controller and its
    // _deps are destroyed meanwhile.
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    co_await prefs->setStringValue(PttSessionKeys::displayName, displayName);
    co_await prefs->setStringValue(PttSessionKeys::activeChannelName, channelName);
    co_await prefs->setStringValue(PttSessionKeys::activeChannelId, channelId);
    // A stored room name stands for a completed join: _completeJoin writes it and
    // _restoreJoinedSessionIfActive looks for it. It is removed before connecting so that an
    // unfinished attempt is not taken for a joined session later.
    co_await prefs->removeKey(PttSessionKeys::roomName);
    co_await prefs->removeKey(PttSessionKeys::socketId);
    if (!self || !_shown())
        co_return false;
    _channelConnectionChanged();
    // The limit starts here, so time spent in dialogs, the permission prompt and the writes does
    // not count against the join.
    _startJoinTimeout();
    _deps.session->send(ConnectSocket {});
    co_return true;
}

// The system prompt appears when the current status is anything but granted. A refusal is reported
// even if the screen has been hidden, while the message to the user needs the screen to be shown.
QCoro::Task<bool> TalkScreenController::_ensureMicPermission()
{
    QPointer<TalkScreenController> self(this);
    const PermissionStatus current = co_await PlatformPermissions::status(Permission::microphone);
    if (current == PermissionStatus::granted)
        co_return true;
    const PermissionStatus answer = co_await PlatformPermissions::request(Permission::microphone);
    if (answer == PermissionStatus::granted)
        co_return true;
    if (!self)
        co_return false;
    _reportVoiceBlocked();
    if (!_shown())
        co_return false;
    // Once permission is permanently denied, asking again does not help, so this message carries a
    // button to the settings. Any other refusal gets a plain error, and the next connect can ask
    // again.
    if (answer == PermissionStatus::permanentlyDenied) {
        AppNotifications::Options options;
        options.type = AppToastType::error;
        options.actionLabel = l10n(QStringLiteral("action.openSettings"));
        // The handler captures nothing, so it still works if the button is pressed after the
        // controller is gone.
        options.onAction = [] { startDetachedIgnoringErrors(PlatformPermissions::openSettings()); };
        _deps.notifications->show(l10n(QStringLiteral("permission.microphoneBlocked")), options);
    } else {
        _deps.notifications->error(l10n(QStringLiteral("permission.microphoneConnect")));
    }
    co_return false;
}

void TalkScreenController::_reportVoiceBlocked()
{
    startDetachedIgnoringErrors(
        _deps.authRemote->reportConnectAction(QStringLiteral("voice"), QStringLiteral("denied"), QStringLiteral("mic_permission")));
}

void TalkScreenController::_cancelJoinTimer()
{
    // Zero means no timer is running, so calling this twice is harmless. The exchange clears the
    // id as it is handed to the clock.
    if (_joinTimer != 0)
        _deps.clock->cancel(std::exchange(_joinTimer, 0));
}

void TalkScreenController::_startJoinTimeout()
{
    // A limit left from an earlier attempt would otherwise run out during this one and end it too
    // early.
    _cancelJoinTimer();
    _joinTimer = _deps.clock->schedule(joinLimitMs, this, [this] {
        // The timer has fired, so its id is spent. Clearing it keeps a later _cancelJoinTimer from
        // cancelling an id that no longer belongs to this screen.
        _joinTimer = 0;
        startDetached(_onJoinLimit(), origin);
    });
}

// The flag, name and id of an attempt are cleared together. The timer is not touched here:
// _completeJoin, _failJoin and disconnectCurrentChannelAsync cancel it themselves first.
void TalkScreenController::_clearJoining()
{
    setJoining(false);
    _joiningChannelName.reset();
    _joiningChannelId.reset();
}

QCoro::Task<> TalkScreenController::_onJoinLimit()
{
    QPointer<TalkScreenController> self(this);
    // If the attempt has already ended there is nothing to time out, and sending Leave could drop
    // a channel that was joined in time.
    if (!_shown() || !joining())
        co_return;
    _clearJoining();
    _deps.session->setJoinedFlag(false);
    _deps.session->send(Leave {});
    std::shared_ptr<TalkChannelSession> session = _deps.session;
    co_await session->forgetStoredRoom();
    if (!self || !_shown())
        co_return;
    _channelConnectionChanged();
    _refresh();
    _deps.notifications->error(l10n(QStringLiteral("ptt.notJoined")));
}

QCoro::Task<> TalkScreenController::_completeJoin()
{
    QPointer<TalkScreenController> self(this);
    // The timer must stop before the writes below suspend. Joining is still set during them, so a
    // limit running out then would leave the channel just joined.
    _cancelJoinTimer();
    // Without a joining id there is nothing new to store, and the stored keys keep their values.
    // The joined flag is still set below.
    const QString id = _joiningChannelId.value_or(QString()).trimmed();
    if (!id.isEmpty()) {
        const QString name = _joiningChannelName.value_or(selectedChannelName());
        std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
        co_await prefs->setStringValue(PttSessionKeys::roomName, id);
        co_await prefs->setStringValue(PttSessionKeys::activeChannelName, name);
        co_await prefs->setStringValue(PttSessionKeys::activeChannelId, id);
        if (!self)
            co_return;
    }
    // Joining stays set until the room, name and id are all written, so a new connect cannot mix
    // its own keys with these.
    _clearJoining();
    _deps.session->setJoinedFlag(true);
    _channelConnectionChanged();
    _refresh();
}

// The message is taken by value because it is shown after a wait, when a caller's string might be
// gone.
QCoro::Task<> TalkScreenController::_failJoin(QString message)
{
    QPointer<TalkScreenController> self(this);
    _cancelJoinTimer();
    _clearJoining();
    _deps.session->setJoinedFlag(false);
    // The server may have taken the join before it failed here (a refused retry of a slow join):
    // leave, as the join limit does, so no session plays on behind "Connect".
    _deps.session->send(Leave {});
    std::shared_ptr<TalkChannelSession> session = _deps.session;
    co_await session->forgetStoredRoom();
    if (!self)
        co_return;
    // The connection change is passed on even when the screen is hidden; the redraw and the error
    // message wait for no one and are skipped then.
    _channelConnectionChanged();
    if (!_shown())
        co_return;
    _refresh();
    _deps.notifications->error(message);
}

// There are three outcomes, in this order: a pending leave request is carried out, a stored
// session is restored, or the stored room is forgotten because the service could not restore it.
QCoro::Task<> TalkScreenController::_restoreJoinedSessionIfActive()
{
    QPointer<TalkScreenController> self(this);
    PttSessionServiceController *service = _deps.sessionService;
    std::shared_ptr<TalkChannelSession> session = _deps.session;
    // This comes before any restore, so a leave that was asked for is not undone by bringing the
    // same session back.
    if (co_await service->consumePendingLeaveRequest()) {
        if (self && _shown())
            session->send(Leave {});
        session->setJoinedFlag(false);
        co_await session->forgetStoredRoom();
        if (!self || !_shown())
            co_return;
        _resetFloor();
        _channelConnectionChanged();
        _refresh();
        co_return;
    }
    // _completeJoin stores the room name, so an empty one means no completed join is on record and
    // the service need not be asked.
    if (!self || _storedTrimmed(PttSessionKeys::roomName).isEmpty())
        co_return;
    const bool restored = co_await service->restoreActiveSession();
    if (!self || !_shown())
        co_return;
    if (restored) {
        session->setJoinedFlag(true);
        // The selection follows the stored channel, so the list points at the channel the session
        // is really on.
        const QString active = _storedTrimmed(PttSessionKeys::activeChannelName);
        if (!active.isEmpty())
            setSelectedChannelName(active);
        _channelConnectionChanged();
        _refresh();
        // A socket that is already in the room needs no restore request; the flag and the redraw
        // above are enough.
        if (!session->socket().state().is<SocketJoinedRoom>())
            session->send(RestoreJoinedSession {});
        co_return;
    }
    co_await session->forgetStoredRoom();
    if (!self || !_shown())
        co_return;
    session->setJoinedFlag(false);
    _channelConnectionChanged();
    _refresh();
}

// --- Leaving and switching -------------------------------------------------------------------

void TalkScreenController::disconnectCurrentChannel()
{
    startDetached(disconnectCurrentChannelAsync(), origin);
}

QCoro::Task<> TalkScreenController::disconnectCurrentChannelAsync()
{
    // This also ends an attempt that is still under way. Without the cancel, its limit would stay
    // scheduled after the user has given up the join.
    _cancelJoinTimer();
    _clearJoining();
    _refresh();
    // The session resets the floor line and tells the screen through left().
    std::shared_ptr<TalkChannelSession> session = _deps.session;
    // Nothing of the controller is used after this wait, so there is no check whether it still
    // exists.
    co_await session->leaveChannel();
}

void TalkScreenController::onChannelTap(const QString &name)
{
    startDetached(channelTap(name), origin);
}

// True means the channel was selected, not joined. Joined on "A", a tap on "B" asks first, then
// selects "B" and starts the switch; a tap on "A" again answers true without a dialog or sound.
// When not joined, a tap on "B" just selects it.
QCoro::Task<bool> TalkScreenController::channelTap(QString name)
{
    QPointer<TalkScreenController> self(this);
    const auto channel = talkChannelByName(channels(), name);
    if (!channel)
        co_return false;
    if (!channel->canJoinForPtt()) {
        _showToast(l10n(QStringLiteral("ptt.channelDenied")), lockIcon);
        co_return false;
    }
    const bool changed = selectedChannelName().trimmed() != name.trimmed();
    // Taken before the dialog and used again after it, so the switch still runs if the old channel
    // drops while the user is deciding.
    const bool wasJoined = _joinedNow();
    if (wasJoined && changed) {
        const bool mayLeave = co_await _mayLeaveTheChannelFor(name);
        if (!self || !mayLeave)
            co_return false;
    }
    if (!_shown())
        co_return false;
    // The selection must change before the switch starts, because _switchToSelectedChannel joins
    // whatever is selected.
    setSelectedChannelName(name);
    if (changed)
        AudioPlayerHelper::playChannelChg();
    startDetached(_deps.prefs->setStringValue(PttSessionKeys::activeChannelName, name), origin);
    startDetached(_deps.prefs->setStringValue(PttSessionKeys::activeChannelId, talkPttIdOf(*channel)), origin);
    _refresh();
    if (wasJoined && changed)
        startDetached(_switchToSelectedChannel(), origin);
    co_return true;
}

QCoro::Task<bool> TalkScreenController::_mayLeaveTheChannelFor(QString name)
{
    if (!_shown())
        co_return false;
    QString current = selectedChannelName().trimmed();
    // With no name the dialog still reads well: "You are on this channel. Joining B will leave
    // it.", with "Stay on this channel" as the refusal.
    if (current.isEmpty())
        current = QStringLiteral("this channel");
    QVariantMap content;
    content.insert(QStringLiteral("title"), QStringLiteral("One at a time"));
    content.insert(QStringLiteral("text"),
        QStringLiteral("You are on ") + current + QStringLiteral(". Joining ") + name + QStringLiteral(" will leave it."));
    content.insert(QStringLiteral("reject"), QStringLiteral("Stay on ") + current);
    content.insert(QStringLiteral("accept"), QStringLiteral("Join ") + name);
    const bool accepted = co_await _ask(QStringLiteral("swapChannels"), std::move(content));
    co_return accepted;
}

QCoro::Task<> TalkScreenController::_switchToSelectedChannel()
{
    QPointer<TalkScreenController> self(this);
    // An attempt still marked as joining would make connectSelectedChannelAsync return false at
    // its first check, and the switch would end without a connection.
    _clearJoining();
    _deps.session->send(CloseSocketForSwitch {});
    // The old channel's socket is closed now: it is no longer joined, whichever way the new
    // join goes (refused, failed, or never started because the screen went).
    std::shared_ptr<TalkChannelSession> session = _deps.session;
    session->setJoinedFlag(false);
    co_await session->forgetStoredRoom();
    if (!self)
        co_return;
    _resetFloor();
    _channelConnectionChanged();
    _refresh();
    Clock *clock = _deps.clock;
    // The pause separates closing the old socket from opening the new one. The selection is read
    // after it, so a channel chosen meanwhile is the one joined.
    co_await clock->delay(switchPauseMs);
    if (!self || !_shown())
        co_return;
    co_await connectSelectedChannelAsync();
}

QCoro::Task<bool> TalkScreenController::dialChannelSwitch(ChannelEntity turnedTo)
{
    QPointer<TalkScreenController> self(this);
    // Just the name is taken from the dial's copy; the right to join comes from the current list,
    // which may be newer.
    const auto channel = talkChannelByName(channels(), turnedTo.name);
    if (!channel || !channel->canJoinForPtt()) {
        _showToast(l10n(QStringLiteral("ptt.channelDenied")), lockIcon);
        co_return false;
    }
    if (channel->name.trimmed() == selectedChannelName().trimmed())
        co_return true;
    // When a channel is joined, channelTap asks its own question, so confirming here as well would
    // show two dialogs for one turn of the dial.
    if (!_joinedNow()) {
        const bool confirmed = co_await _confirmChannelSwitch(channel->name);
        if (!self || !confirmed || !_shown())
            co_return false;
    }
    // The dial learns whether the channel really changed: choosing to stay answers false.
    const bool switched = co_await channelTap(channel->name);
    co_return switched;
}

QCoro::Task<bool> TalkScreenController::_confirmChannelSwitch(QString name)
{
    QVariantMap content;
    content.insert(QStringLiteral("title"), l10n(QStringLiteral("ptt.dial.confirmTitle")));
    content.insert(QStringLiteral("text"),
        LocalizationScope::instance().format(QStringLiteral("ptt.dial.confirmBody"), QVariantMap { { QStringLiteral("channel"), name } }));
    content.insert(QStringLiteral("reject"), l10n(QStringLiteral("action.cancel")));
    content.insert(QStringLiteral("accept"), l10n(QStringLiteral("ptt.dial.confirm")));
    const bool accepted = co_await _ask(QStringLiteral("dialConfirm"), std::move(content));
    co_return accepted;
}

void TalkScreenController::_onPendingChannelJoin()
{
    // A request that cannot be served yet stays where it is, and _onChannelList calls this again
    // when the first list has arrived.
    const std::optional<QString> channelId = PendingChannelJoin::instance().value();
    // Before the first channel list the channel could not be found: it waits for the list.
    if (!channelId || !_shown() || !_channelsArrived)
        return;
    // Cleared before the join starts, so one request does not start two joins. The id used below
    // is a local copy.
    PendingChannelJoin::instance().set(std::nullopt);
    startDetached(_joinTheChannelAskedFor(*channelId), origin);
}

void TalkScreenController::_onOfferChannelBack()
{
    const std::optional<QString> channelId = OneVoicePath::instance().offerChannelBack();
    // The user took the offer to go back to the channel a call took: the screen joins it.
    if (!channelId || channelId->isEmpty() || !_shown() || !_channelsArrived)
        return;
    // The offer is used up here for the same reason: a later call must not join the channel again.
    OneVoicePath::instance().setOfferChannelBack(std::nullopt);
    startDetached(_joinTheChannelAskedFor(*channelId), origin);
}

void TalkScreenController::joinChannelAskedFor(const QString &channelId)
{
    startDetached(_joinTheChannelAskedFor(channelId), origin);
}

QCoro::Task<> TalkScreenController::_joinTheChannelAskedFor(QString channelId)
{
    if (!_shown() || channelId.trimmed().isEmpty())
        co_return;
    const auto channel = talkChannelById(channels(), channelId);
    if (!channel) {
        _showToast(QStringLiteral("That channel is not on your list."), lockIcon);
        co_return;
    }
    // Being joined is not enough to stop here: the stored room tells which channel it is. If it is
    // another one, the join goes on.
    if (_joinedNow() && _storedTrimmed(PttSessionKeys::roomName) == talkPttIdOf(*channel).trimmed()) {
        _showToast(QStringLiteral("You are already on ") + channel->name + QStringLiteral("."), broadcastIcon);
        co_return;
    }
    // connectSelectedChannelAsync works on the selection, so it is set first. The right to join is
    // checked there, and a refused channel stays selected.
    setSelectedChannelName(channel->name);
    _refresh();
    co_await connectSelectedChannelAsync();
}

} // namespace zelmor
