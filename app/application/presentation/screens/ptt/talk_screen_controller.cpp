// The talk screen controller: its services, start and teardown, the view values it keeps current and the views' lesser actions.
#include "application/presentation/screens/ptt/talk_screen_controller.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/domain/entities/live_channel_roster.h"
#include "application/presentation/screens/ptt/talk_screen_controller_parts.h"
#include "application/presentation/screens/ptt/talk_screen_rules.h"
#include "application/presentation/screens/ptt/talk_screen_space_key.h"
#include "application/presentation/screens/sos/emergency_banner_model.h"
#include "core/async/async.h"
#include "core/calling/one_voice_path.h"
#include "core/chat/chat_unread_store.h"
#include "core/di/service_locator.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/localization/ptt_localizations.h"
#include "core/members/directory_names.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/toast_utils.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/pending_channel_join.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/sensors/shake_controller.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/voice_trace.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/services/tts/tts_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QGuiApplication>
#include <QScopeGuard>

namespace zelmor {

using namespace talk_screen_parts;

namespace {

// The request and the service pointer are both held by the coroutine, so they last until the
// speaking is over, even if the screen goes meanwhile.
QCoro::Task<> speakNotice(Cli009SpeechRequest request)
{
    std::shared_ptr<TtsService> speech = sl().get<TtsService>();
    co_await speech->speakNotification(std::move(request));
}

// Participants and messages are taken from the session instead of the locator, so the screen
// follows the same holders as the session's other users. A session made without them yields null
// here, and the constructor then throws.
TalkScreenController::Dependencies registered()
{
    TalkScreenController::Dependencies deps;
    deps.session = sl().get<TalkChannelSession>();
    deps.participants = deps.session->participantsHolder();
    deps.messages = deps.session->messageHolder();
    deps.channelList = sl().get<ChannelListBloc>();
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.authRemote = sl().get<CustomerAuthRemoteDataSource>();
    deps.sessionService = &PttSessionServiceController::instance();
    deps.notifications = &AppNotifications::instance();
    deps.clock = &Clock::instance();
    deps.audioRoutes = &AudioRouteController::instance();
    deps.presence = &PresenceHeartbeat::instance();
    // The speech service is looked up when a notice is due: it is made on first use.
    deps.speakNotice = &speakNotice;
    // Without a registered socket service the four hooks below stay empty. The controller accepts
    // that: start() and sendReaction() report the missing feature and the rest of the screen works
    // on.
    if (sl().isRegistered<SocketService>()) {
        std::shared_ptr<SocketService> socket = sl().get<SocketService>();
        deps.sendReaction = [socket](const QString &id) {
            // sendReaction drops it without a connection; only a connected socket sends at once.
            if (!socket->isConnected())
                return false;
            startDetached(socket->sendReaction(id), origin);
            // True means the reaction was handed to a connected socket; the sending itself runs
            // detached and its outcome is not waited for.
            return true;
        };
        deps.followReactions = [socket](QObject *context, std::function<void(const PttReactionEvent &)> onReaction) {
            return QObject::connect(socket.get(), &SocketService::reactions, context, std::move(onReaction));
        };
        deps.followVoiceAvailability = [socket](QObject *context, std::function<void(bool)> onChange) {
            // The present value is told before the connection is made, so the follower does not
            // wait for the first change. The call must precede the move on the next line, which
            // gives the callback away.
            onChange(socket->voiceAvailable());
            return QObject::connect(socket.get(), &SocketService::voiceAvailabilityChanged, context, std::move(onChange));
        };
        deps.followMyLink = [socket](QObject *context, std::function<void(const LinkReading &)> onChange) {
            // Same order as above: the current reading first, then the changes, with the callback
            // moved last.
            onChange(socket->myLink());
            return QObject::connect(socket.get(), &SocketService::myLinkChanged, context, std::move(onChange));
        };
    }
    return deps;
}

} // namespace

TalkScreenController::TalkScreenController(QObject *parent)
    : TalkScreenController(registered(), parent)
{ }

TalkScreenController::TalkScreenController(Dependencies dependencies, QObject *parent)
    : PttScreenPort(parent)
    , _deps(std::move(dependencies))
{
    // The reaction, voice availability and link hooks are absent from this check because they are
    // optional. Everything listed is used later without a null test, so a gap has to stop the
    // construction here.
    if (!_deps.session || !_deps.participants || !_deps.messages || !_deps.channelList || !_deps.prefs || !_deps.authRemote
        || !_deps.sessionService || !_deps.notifications || !_deps.clock || !_deps.audioRoutes || !_deps.presence || !_deps.speakNotice)
        throw StateError(QStringLiteral("The talk screen is missing one of its services."));
    _noticesDialog = new NoticesDialogController(this);
    setSelectedChannelName(_storedTrimmed(PttSessionKeys::activeChannelName));
    _spaceKey = std::make_unique<TalkSpaceKey>(
        [this] {
            _spaceHeld = true;
            _startUiPtt();
            _refresh();
        },
        [this] {
            // The destructor sets _disposed before it destroys the key, so a release reported
            // during that step does nothing here. The destructor ends the open press itself.
            if (_disposed)
                return;
            _spaceHeld = false;
            _stopUiPtt();
            _refresh();
        });
}

TalkScreenController::~TalkScreenController()
{
    // Set before anything else, so that _refresh(), _showToast() and openSOS() return early if a
    // step below leads back into them.
    _disposed = true;
    if (_shake)
        _shake->dispose();
    _shake.reset();
    // Cut by hand while the members still exist; the lambdas behind these connections use them.
    for (const auto &connection : std::as_const(_connections))
        QObject::disconnect(connection);
    _cancelJoinTimer();
    // A press still open when the screen goes would keep the microphone on with nothing left to
    // release it: end it here, whatever the rules say about the channel by now.
    const bool pressOpen = _uiPressOpen || (_spaceKey && _spaceKey->down());
    // Whether Space was down had to be read above, since the key object is gone after this line.
    _spaceKey.reset();
    if (pressOpen) {
        VoiceTrace::event(QStringLiteral("ui_ptt.stop_on_screen_gone"));
        // A reply to a whisper was opened through the participants holder, so it is ended there; a
        // normal press is ended with a stop sent to the session.
        if (_replyingByWhisper)
            _deps.participants->add(EndWhisperingEvent {});
        else
            _deps.session->send(StopRecord { PttInputSource::ui });
    }
    // Waiting dialogs answer "no"; their steps see the screen gone and stop.
    auto dialogs = std::exchange(_dialogs, {});
    // The map was moved into a local first, so a resumed step that touches _dialogs cannot disturb
    // this loop. The answer is written before the resume because the waiting step reads it on
    // waking, and the handle is taken out so that it is resumed once.
    for (auto &[id, wait] : dialogs) {
        wait->answer = false;
        if (auto handle = std::exchange(wait->handle, {}))
            handle.resume();
    }
    _deps.channelList->close();
    startDetachedIgnoringErrors(AudioModeReset::reset());
}

void TalkScreenController::componentComplete()
{
    start();
}

void TalkScreenController::start()
{
    // A second call would double the connections made below, and each event would then be handled
    // twice.
    if (_started)
        return;
    _started = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        _connections << connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycleChanged(state == Qt::ApplicationActive); });
    }
    // A hard shake opens SOS the way the SOS control does, with the same rights and guard.
    _shake = std::make_unique<ShakeController>([this] { openSOS(); }, *_deps.clock, _deps.prefs.get());
    _shake->init();
    _shake->enableDebug();
    startDetachedIgnoringErrors(AudioModeReset::reset());
    // Listening begins before the load is requested, so no state that the load produces is missed.
    _connections << _deps.channelList->listen(this, [this](const ChannelListState &state) { _onChannelList(state); });
    _deps.channelList->add(LoadChannelList {});
    _connections << connect(
        &AppPermissionsController::instance(), &AppPermissionsController::versionChanged, this, [this] { reloadChannels(); });
    _connections << _deps.session->socket().listen(this, [this](const SocketState &state) { _onSocketState(state); });
    // The session emits left() after its flag and stored room are gone, so _joinedNow() is already
    // false here and presence is told a blank channel.
    _connections << connect(_deps.session.get(), &TalkChannelSession::left, this, [this] {
        _channelConnectionChanged();
        _resetFloor();
        _refresh();
    });
    _connections << connect(_deps.session.get(), &TalkChannelSession::joinedChanged, this, [this] { _refresh(); });
    _connections << _deps.participants->listen(this, [this](const ParticipantsState &state) { _onParticipants(state); });
    _connections << _deps.messages->listen(this, [this](const MessageState &state) { _onMessages(state); });
    if (_deps.followReactions)
        _connections << _deps.followReactions(this, [this](const PttReactionEvent &event) { _onReaction(event); });
    else
        _notBuiltYet(QStringLiteral("Showing the channel's reactions"));
    if (_deps.followVoiceAvailability)
        _connections << _deps.followVoiceAvailability(this, [this](bool available) { setVoiceAvailable(available); });
    else
        _notBuiltYet(QStringLiteral("Showing whether voice is available"));
    if (_deps.followMyLink)
        _connections << _deps.followMyLink(this, [this](const LinkReading &reading) {
            // Kept as well as applied, because the speaker's link is worked out from the roster
            // and the user's own reading together.
            _myLink = reading;
            setSpeakerLink(_roster, _myLink);
        });
    else
        _notBuiltYet(QStringLiteral("Warning of a weak link while somebody speaks"));
    _connections << connect(&PendingChannelJoin::instance(), &PendingChannelJoin::changed, this, [this] { _onPendingChannelJoin(); });
    // One asked for before the screen was shown is taken once the screen is up.
    if (PendingChannelJoin::instance().value())
        QMetaObject::invokeMethod(
            this, [this] { _onPendingChannelJoin(); }, Qt::QueuedConnection);
    // The channel a call took, offered back and accepted: waits for the list like an invitation.
    _connections << connect(&OneVoicePath::instance(), &OneVoicePath::offerChannelBackChanged, this, [this] { _onOfferChannelBack(); });
    if (OneVoicePath::instance().offerChannelBack())
        QMetaObject::invokeMethod(
            this, [this] { _onOfferChannelBack(); }, Qt::QueuedConnection);
    _connections << connect(_deps.audioRoutes, &AudioRouteController::changed, this, [this] { _refresh(); });
    // An SOS raised while no talk screen was shown still shows on the banner.
    _sosCalls = EmergencyBannerModel::rows(_deps.session->activeSosCalls());
    _refresh();
    // Comes last, when the listeners are in place, so what the restore sets off reaches this
    // screen.
    startDetached(_restoreJoinedSessionIfActive(), origin);
}

// --- Derived values --------------------------------------------------------------------------

bool TalkScreenController::_joinedNow() const
{
    return _deps.session->hasJoinedChannel();
}

QString TalkScreenController::_storedTrimmed(const QString &key) const
{
    return _deps.prefs->getStringValue(key).value_or(QString()).trimmed();
}

// Recomputes the port's values from the private state, the stored preferences and the audio route,
// then announces them. Handlers change their own fields and call this, so a new derived value
// belongs here and not in a handler.
void TalkScreenController::_refresh()
{
    // Once teardown has begun nothing is recomputed or emitted.
    if (_disposed)
        return;
    // Goes first, so the values below are read after a press that lost its right has been ended.
    _endPressWhenTheRightWent();
    const bool joinedNow = _joinedNow();
    // One snapshot feeds both the blocked flag and its message, so the two are drawn from the same
    // inputs.
    const TalkRuleInputs rules { joinedNow, _whisperMode, _speakPermission, _statusText, _floorState, canTransmitOnSelectedChannel() };
    setJoined(joinedNow);
    setPttAllowed(canUsePtt());
    setMayPressTalk(_mayPressTalkNow());
    setWhisperActive(_whisperMode || _whisperingToSomeone);
    setBlockedBySpeaker(talkBlockedByRemoteSpeaker(rules));
    setBlockedMessage(talkBlockedMessage(rules).value_or(QString()));
    setExternalActive(_spaceHeld && joinedNow && _canTransmitPtt());
    // A name is passed along in whisper mode alone; otherwise the floor state is left to supply
    // the holder.
    setFloor(_floorState, _localMuted, _whisperMode ? std::optional<QString>(talkRemoteSpeakerName(rules)) : std::nullopt);
    // A hand and the tray belong to the channel they were raised and opened on.
    if (!joinedNow) {
        _ownHandRaised = false;
        _reactionTray = false;
    }
    setHandRaised(_ownHandRaised);
    // The server tells the others of the user's hand, not the user: the own hand comes first.
    QStringList hands = _ownHandRaised ? QStringList { QStringLiteral("You") } : QStringList {};
    if (joinedNow)
        hands += zelmor::raisedHandNames(_hands, _roster,
            [](std::optional<qint64> id, std::optional<QString> name) { return DirectoryNames::instance().label(id, name); });
    setRaisedHandNames(hands);
    setReactionTrayOpen(_reactionTray);
    setSpeakerMuted(_deps.audioRoutes->speakerOutputMuted());
    // The field starts at -1, meaning the user has chosen nothing, and then the controller's
    // current route is shown. Any value from 0 up is shown as chosen, whatever the current route
    // is.
    setAudioRoute(_chosenAudioRoute >= 0 ? _chosenAudioRoute : int(_deps.audioRoutes->currentRoute()));
    // Read from the preferences at every refresh, so a changed right shows without rebuilding the
    // controller.
    const AppPermissions permissions = AppPermissions::of(*_deps.prefs);
    setMaySeeWhoIsHere(joinedNow && permissions.usersTab());
    setMayReadTheChannelChat(joinedNow && permissions.allows(QStringLiteral("chat_channel")));
    // A Space press ends as soon as the screen no longer lets the user press talk.
    if (_spaceKey)
        _spaceKey->setEnabled(_onScreen && _mayPressTalkNow());
    // Sent without comparing old and new values, because many properties share this one signal. It
    // follows the setters, so a reader sees the finished set.
    Q_EMIT viewChanged();
}

void TalkScreenController::_showToast(const QString &text, const QString &icon)
{
    if (!_shown())
        return;
    AppNotifications::Options options;
    options.type = ToastUtils::inferType(text);
    options.icon = icon;
    _deps.notifications->show(text, options);
}

void TalkScreenController::_channelConnectionChanged()
{
    Q_EMIT channelConnectionChanged();
    // Stays blank when no channel is joined, which tells presence that the user stands nowhere.
    QString standing;
    if (_joinedNow()) {
        standing = _storedTrimmed(PttSessionKeys::activeChannelName);
        // The selected name stands in when no name is stored at all. A stored but blank name stays
        // blank: " Dock " gives "Dock", "" gives "", and a missing key gives the selection.
        if (!_deps.prefs->getStringValue(PttSessionKeys::activeChannelName))
            standing = selectedChannelName();
    }
    _deps.presence->standingOn(standing);
}

// --- The views' other actions --------------------------------------------------------------

void TalkScreenController::_notBuiltYet(const QString &what)
{
    VoiceTrace::event(QStringLiteral("ptt.action_unavailable"), { { QStringLiteral("action"), what } });
    // The error is built and reported, not thrown, so a caller such as start() carries on with its
    // next step.
    GuardedZone::report(std::make_exception_ptr(StateError(what + QStringLiteral(" is not available in this build."))), origin);
}

void TalkScreenController::toggleHand()
{
    if (!_joinedNow())
        return;
    // Sent before the field flips, so the negation is the new state: with the hand down it sends
    // true, and the field then becomes true. The change is shown at once, without waiting for a
    // reply.
    _deps.session->send(SendHandStatus { !_ownHandRaised });
    _ownHandRaised = !_ownHandRaised;
    _refresh();
}

void TalkScreenController::openReactions()
{
    if (!_joinedNow()) {
        _showToast(l10n(QStringLiteral("ptt.channelDenied")), lockIcon);
        return;
    }
    // A second press closes the tray. _refresh() also closes it as soon as the channel is no
    // longer joined.
    _reactionTray = !_reactionTray;
    _refresh();
}

void TalkScreenController::closeReactions()
{
    _reactionTray = false;
    _refresh();
}

bool TalkScreenController::sendReaction(const QString &id)
{
    // Tested before the channel and the rights, so a missing hook is reported even when the
    // reaction would have been refused anyway.
    if (!_deps.sendReaction) {
        _notBuiltYet(QStringLiteral("Sending a reaction"));
        return false;
    }
    if (!_joinedNow() || !canUsePtt())
        return false;
    return _deps.sendReaction(id);
}

void TalkScreenController::setPageShown(bool shown)
{
    // A repeated value changes nothing, so no press is ended and no signal goes out for it.
    if (shown == _onScreen)
        return;
    _onScreen = shown;
    // A held Space or orb lets go when the page goes out of sight.
    if (_spaceKey)
        _spaceKey->setEnabled(_onScreen && _mayPressTalkNow());
    // The on-screen control does not go through the Space key object, so its press needs a stop of
    // its own.
    if (!_onScreen && _uiPressOpen) {
        VoiceTrace::event(QStringLiteral("ui_ptt.stop_on_page_hidden"));
        stopUiPtt();
    }
    Q_EMIT viewChanged();
}

void TalkScreenController::openTheChannelChat()
{
    // Checks the right again instead of relying on the view to hide the control; _refresh() sets
    // it for a joined channel with chat access.
    if (!mayReadTheChannelChat())
        return;
    // The chats tab opens the channel's conversation (the home frame selects it when none shows).
    ChatPendingTargets::instance().setChatScope(ChatScope::channel);
}

void TalkScreenController::openWhoIsHere()
{
    // The People tab opens on its Channel tab (the home frame selects People).
    if (maySeeWhoIsHere())
        ChatPendingTargets::instance().setPeopleTab(PeopleTab::channel);
}

// Reached from the SOS control and from a hard shake. Without a channel the request becomes a call
// for help to the branch; with one it needs the right to send an SOS and then asks the page for
// the countdown route.
void TalkScreenController::openSOS()
{
    if (!_shown())
        return;
    if (!_joinedNow()) {
        // Repeated shakes or presses while the help question is still open are dropped.
        if (!_askingForHelp)
            startDetached(_askTheBranchForHelp(), origin);
        return;
    }
    if (!_canSendSos()) {
        _showToast(l10n(QStringLiteral("ptt.featureUnavailable")), lockIcon);
        return;
    }
    if (_openingSos)
        return;
    // Covers the time in which the signal is delivered: a request coming back from a directly
    // connected handler meets the flag and returns. The guard clears it on every way out, so the
    // next SOS can open.
    _openingSos = true;
    const auto clear = qScopeGuard([this] { _openingSos = false; });
    Q_EMIT routeRequested(QStringLiteral("sos"));
}

QCoro::Task<> TalkScreenController::_askTheBranchForHelp()
{
    // The guard below runs when the coroutine ends, possibly after the controller has gone, so it
    // goes through this pointer instead of `this`.
    QPointer<TalkScreenController> self(this);
    // Set before the first wait. A QCoro task runs at once up to that point, so the flag already
    // stands when openSOS() returns.
    _askingForHelp = true;
    const auto done = qScopeGuard([self] {
        if (self)
            self->_askingForHelp = false;
    });
    co_await askForHelp(*this, _deps.prefs, HelpTarget { ChatScope::branch, QStringLiteral("your branch") },
        _deps.clock ? *_deps.clock : Clock::instance());
}

void TalkScreenController::askSomebodyOntoTheChannel()
{
    if (_joinedNow())
        startDetached(_askSomebodyOntoTheChannel(), origin);
}

QCoro::Task<> TalkScreenController::_askSomebodyOntoTheChannel()
{
    // The page shows the sheet for this dialog and answers it when the sheet closes.
    QVariantMap content;
    content.insert(QStringLiteral("channelName"), _storedTrimmed(PttSessionKeys::activeChannelName));
    const QString kind = QStringLiteral("askSomebodyOn");
    // The answer is not used; the wait merely lasts until the sheet is closed or the destructor
    // answers for it.
    co_await _ask(kind, content);
}

void TalkScreenController::setSpeakerOutputMuted(bool muted)
{
    // The change runs detached, so the refresh below may still read the old value. The audio
    // controller's changed signal, connected in start(), brings another refresh.
    startDetached(_deps.audioRoutes->setSpeakerOutputMuted(muted), origin);
    _refresh();
}

void TalkScreenController::audioRouteChosen(int route)
{
    // Remembered for as long as this controller lives, and _refresh() prefers it to the reported
    // route from now on.
    _chosenAudioRoute = route;
    _refresh();
}

} // namespace zelmor
