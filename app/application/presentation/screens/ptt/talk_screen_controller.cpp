#include "application/presentation/screens/ptt/talk_screen_controller.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/data/model/events/socket_events.h"
#include "application/presentation/screens/ptt/talk_screen_rules.h"
#include "application/presentation/screens/ptt/talk_screen_space_key.h"
#include "application/presentation/screens/sos/emergency_banner_model.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/toast_utils.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/app_permissions.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/pending_channel_join.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/voice_trace.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/services/tts/tts_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QGuiApplication>
#include <QScopeGuard>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("TalkScreenController");

// Toast icons.
const QString lockIcon = QStringLiteral("lock");
const QString warningIcon = QStringLiteral("warning");
const QString personIcon = QStringLiteral("person");
const QString broadcastIcon = QStringLiteral("podcasts");
const QString messageIcon = QStringLiteral("message");

struct DialogAwaiter
{
    std::shared_ptr<void> keep;
    std::optional<bool> *answer;
    std::coroutine_handle<> *slot;
    bool await_ready() const noexcept { return answer->has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { *slot = handle; }
    void await_resume() const noexcept { }
};

QCoro::Task<> speakNotice(Cli009SpeechRequest request)
{
    std::shared_ptr<TtsService> speech = sl().get<TtsService>();
    co_await speech->speakNotification(std::move(request));
}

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
    if (sl().isRegistered<SocketService>()) {
        std::shared_ptr<SocketService> socket = sl().get<SocketService>();
        deps.sendReaction = [socket](const QString &id) {
            // sendReaction drops it without a connection; only a connected socket sends at once.
            if (!socket->isConnected())
                return false;
            startDetached(socket->sendReaction(id), origin);
            return true;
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
            if (_disposed)
                return;
            _spaceHeld = false;
            _stopUiPtt();
            _refresh();
        });
}

TalkScreenController::~TalkScreenController()
{
    _disposed = true;
    for (const auto &connection : std::as_const(_connections))
        QObject::disconnect(connection);
    _cancelJoinTimer();
    // A press still open when the screen goes would keep the microphone on with nothing left to
    // release it: end it here, whatever the rules say about the channel by now.
    const bool pressOpen = _uiPressOpen || (_spaceKey && _spaceKey->down());
    _spaceKey.reset();
    if (pressOpen) {
        VoiceTrace::event(QStringLiteral("ui_ptt.stop_on_screen_gone"));
        if (_replyingByWhisper)
            _deps.participants->add(EndWhisperingEvent {});
        else
            _deps.session->send(StopRecord { PttInputSource::ui });
    }
    // Waiting dialogs answer "no"; their steps see the screen gone and stop.
    auto dialogs = std::exchange(_dialogs, {});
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
    if (_started)
        return;
    _started = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        _connections << connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycleChanged(state == Qt::ApplicationActive); });
    }
    startDetachedIgnoringErrors(AudioModeReset::reset());
    _connections << _deps.channelList->listen(this, [this](const ChannelListState &state) { _onChannelList(state); });
    _deps.channelList->add(LoadChannelList {});
    _connections << connect(
        &AppPermissionsController::instance(), &AppPermissionsController::versionChanged, this, [this] { reloadChannels(); });
    _connections << _deps.session->socket().listen(this, [this](const SocketState &state) { _onSocketState(state); });
    _connections << connect(_deps.session.get(), &TalkChannelSession::left, this, [this] {
        _channelConnectionChanged();
        _resetFloor();
        _refresh();
    });
    _connections << connect(_deps.session.get(), &TalkChannelSession::joinedChanged, this, [this] { _refresh(); });
    _connections << _deps.participants->listen(this, [this](const ParticipantsState &state) { _onParticipants(state); });
    _connections << _deps.messages->listen(this, [this](const MessageState &state) { _onMessages(state); });
    _connections << connect(&PendingChannelJoin::instance(), &PendingChannelJoin::changed, this, [this] { _onPendingChannelJoin(); });
    // One asked for before the screen was shown is taken once the screen is up.
    if (PendingChannelJoin::instance().value())
        QMetaObject::invokeMethod(
            this, [this] { _onPendingChannelJoin(); }, Qt::QueuedConnection);
    _connections << connect(_deps.audioRoutes, &AudioRouteController::changed, this, [this] { _refresh(); });
    // An SOS raised while no talk screen was shown still shows on the banner.
    _sosCalls = EmergencyBannerModel::rows(_deps.session->activeSosCalls());
    _refresh();
    startDetached(_restoreJoinedSessionIfActive(), origin);
}

// --- Derived values --------------------------------------------------------------------------

bool TalkScreenController::_joinedNow() const
{
    return _deps.session->hasJoinedChannel();
}

bool TalkScreenController::canUsePtt() const
{
    return CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs).allows(CustomerFeature::webrtcPtt);
}

bool TalkScreenController::canTransmitOnSelectedChannel() const
{
    const auto channel = talkChannelByName(channels(), selectedChannelName());
    return channel && channel->canJoinForPtt() && channel->canSpeak;
}

bool TalkScreenController::_canTransmitPtt() const
{
    return canUsePtt() && canTransmitOnSelectedChannel();
}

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
    return talkBlockedByRemoteSpeaker(
        { _joinedNow(), _whisperMode, _speakPermission, _statusText, _floorState, canTransmitOnSelectedChannel() });
}

QString TalkScreenController::floorStatus() const
{
    return pttFloorStatusName(_floorState.status());
}

QString TalkScreenController::_storedTrimmed(const QString &key) const
{
    return _deps.prefs->getStringValue(key).value_or(QString()).trimmed();
}

void TalkScreenController::_refresh()
{
    if (_disposed)
        return;
    const bool joinedNow = _joinedNow();
    const TalkRuleInputs rules { joinedNow, _whisperMode, _speakPermission, _statusText, _floorState, canTransmitOnSelectedChannel() };
    setJoined(joinedNow);
    setPttAllowed(canUsePtt());
    setMayPressTalk(_mayPressTalkNow());
    setWhisperActive(_whisperMode || _whisperingToSomeone);
    setBlockedBySpeaker(talkBlockedByRemoteSpeaker(rules));
    setBlockedMessage(talkBlockedMessage(rules).value_or(QString()));
    setExternalActive(_spaceHeld && joinedNow && _canTransmitPtt());
    setFloor(_floorState, _localMuted, _whisperMode ? std::optional<QString>(talkRemoteSpeakerName(rules)) : std::nullopt);
    // A hand and the tray belong to the channel they were raised and opened on.
    if (!joinedNow) {
        _ownHandRaised = false;
        _reactionTray = false;
    }
    setHandRaised(_ownHandRaised);
    setRaisedHandNames(_ownHandRaised ? QStringList { QStringLiteral("You") } : QStringList {});
    setReactionTrayOpen(_reactionTray);
    setSpeakerMuted(_deps.audioRoutes->speakerOutputMuted());
    setAudioRoute(_chosenAudioRoute >= 0 ? _chosenAudioRoute : int(_deps.audioRoutes->currentRoute()));
    const AppPermissions permissions = AppPermissions::of(*_deps.prefs);
    setMaySeeWhoIsHere(joinedNow && permissions.usersTab());
    setMayReadTheChannelChat(joinedNow && permissions.allows(QStringLiteral("chat_channel")));
    // A Space press ends as soon as the screen no longer lets the user press talk.
    if (_spaceKey)
        _spaceKey->setEnabled(_mayPressTalkNow());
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
    QString standing;
    if (_joinedNow()) {
        standing = _storedTrimmed(PttSessionKeys::activeChannelName);
        if (!_deps.prefs->getStringValue(PttSessionKeys::activeChannelName))
            standing = selectedChannelName();
    }
    _deps.presence->standingOn(standing);
}

// --- Talking ---------------------------------------------------------------------------------

void TalkScreenController::startUiPtt()
{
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
        if (_whisperMode && !_whispererSocketId.value_or(QString()).isEmpty()) {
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
    if (_joinedNow() && canUsePtt() && canTransmitOnSelectedChannel()) {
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

void TalkScreenController::lifecycleChanged(bool resumed)
{
    if (_disposed)
        return;
    _spaceKey->lifecycleChanged(resumed);
    if (resumed)
        _deps.session->send(AppCameForeground {});
}

// --- Channel list ----------------------------------------------------------------------------

void TalkScreenController::_onChannelList(const ChannelListState &state)
{
    if (!_shown())
        return;
    setChannels(state.channels);
    setChannelsLoading(state.loading);
    setChannelsError(state.failure ? state.failure->message().trimmed() : QString());
    const auto selected = talkChannelByName(channels(), selectedChannelName());
    if (!selected || !selected->canJoinForPtt())
        setSelectedChannelName(talkFirstJoinableChannelName(channels()));
    _rememberSelectedChannelId();
    _refresh();
    if (!state.loading && !_channelsArrived) {
        _channelsArrived = true;
        _onPendingChannelJoin();
    }
}

void TalkScreenController::_rememberSelectedChannelId()
{
    const auto channel = talkChannelByName(channels(), selectedChannelName());
    if (!channel)
        return;
    const QString id = talkPttIdOf(*channel).trimmed();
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

QCoro::Task<bool> TalkScreenController::connectSelectedChannelAsync()
{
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
    const bool micAllowed = co_await _ensureMicPermission();
    if (!self || !_shown() || !micAllowed)
        co_return false;
    const QString displayName = _storedTrimmed(PttSessionKeys::displayName);
    if (displayName.isEmpty()) {
        _showToast(l10n(QStringLiteral("ptt.chooseProfileName")), personIcon);
        co_return false;
    }
    const auto channel = talkChannelByName(channels(), selectedChannelName());
    if (!channel || !channel->canJoinForPtt()) {
        _showToast(l10n(QStringLiteral("ptt.channelDenied")), lockIcon);
        co_return false;
    }
    const QString channelName = selectedChannelName();
    const QString channelId = talkPttIdOf(*channel);
    setJoining(true);
    _joiningChannelName = channelName;
    _joiningChannelId = channelId;
    _refresh();
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    co_await prefs->setStringValue(PttSessionKeys::displayName, displayName);
    co_await prefs->setStringValue(PttSessionKeys::activeChannelName, channelName);
    co_await prefs->setStringValue(PttSessionKeys::activeChannelId, channelId);
    co_await prefs->removeKey(PttSessionKeys::roomName);
    co_await prefs->removeKey(PttSessionKeys::socketId);
    if (!self || !_shown())
        co_return false;
    _channelConnectionChanged();
    _startJoinTimeout();
    _deps.session->send(ConnectSocket {});
    co_return true;
}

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
    if (answer == PermissionStatus::permanentlyDenied) {
        AppNotifications::Options options;
        options.type = AppToastType::error;
        options.actionLabel = l10n(QStringLiteral("action.openSettings"));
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
    if (_joinTimer != 0)
        _deps.clock->cancel(std::exchange(_joinTimer, 0));
}

void TalkScreenController::_startJoinTimeout()
{
    _cancelJoinTimer();
    _joinTimer = _deps.clock->schedule(joinLimitMs, this, [this] {
        _joinTimer = 0;
        startDetached(_onJoinLimit(), origin);
    });
}

void TalkScreenController::_clearJoining()
{
    setJoining(false);
    _joiningChannelName.reset();
    _joiningChannelId.reset();
}

QCoro::Task<> TalkScreenController::_onJoinLimit()
{
    QPointer<TalkScreenController> self(this);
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
    _cancelJoinTimer();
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
    _clearJoining();
    _deps.session->setJoinedFlag(true);
    _channelConnectionChanged();
    _refresh();
}

QCoro::Task<> TalkScreenController::_failJoin(QString message)
{
    QPointer<TalkScreenController> self(this);
    _cancelJoinTimer();
    _clearJoining();
    _deps.session->setJoinedFlag(false);
    std::shared_ptr<TalkChannelSession> session = _deps.session;
    co_await session->forgetStoredRoom();
    if (!self)
        co_return;
    _channelConnectionChanged();
    if (!_shown())
        co_return;
    _refresh();
    _deps.notifications->error(message);
}

QCoro::Task<> TalkScreenController::_restoreJoinedSessionIfActive()
{
    QPointer<TalkScreenController> self(this);
    PttSessionServiceController *service = _deps.sessionService;
    std::shared_ptr<TalkChannelSession> session = _deps.session;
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
    if (!self || _storedTrimmed(PttSessionKeys::roomName).isEmpty())
        co_return;
    const bool restored = co_await service->restoreActiveSession();
    if (!self || !_shown())
        co_return;
    if (restored) {
        session->setJoinedFlag(true);
        const QString active = _storedTrimmed(PttSessionKeys::activeChannelName);
        if (!active.isEmpty())
            setSelectedChannelName(active);
        _channelConnectionChanged();
        _refresh();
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
    _cancelJoinTimer();
    _clearJoining();
    _refresh();
    // The session resets the floor line and tells the screen through left().
    std::shared_ptr<TalkChannelSession> session = _deps.session;
    co_await session->leaveChannel();
}

void TalkScreenController::onChannelTap(const QString &name)
{
    startDetached(channelTap(name), origin);
}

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
    const bool wasJoined = _joinedNow();
    if (wasJoined && changed) {
        const bool mayLeave = co_await _mayLeaveTheChannelFor(name);
        if (!self || !mayLeave)
            co_return false;
    }
    if (!_shown())
        co_return false;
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
    co_await clock->delay(switchPauseMs);
    if (!self || !_shown())
        co_return;
    co_await connectSelectedChannelAsync();
}

QCoro::Task<bool> TalkScreenController::dialChannelSwitch(ChannelEntity turnedTo)
{
    QPointer<TalkScreenController> self(this);
    const auto channel = talkChannelByName(channels(), turnedTo.name);
    if (!channel || !channel->canJoinForPtt()) {
        _showToast(l10n(QStringLiteral("ptt.channelDenied")), lockIcon);
        co_return false;
    }
    if (channel->name.trimmed() == selectedChannelName().trimmed())
        co_return true;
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
    const std::optional<QString> channelId = PendingChannelJoin::instance().value();
    // Before the first channel list the channel could not be found: it waits for the list.
    if (!channelId || !_shown() || !_channelsArrived)
        return;
    PendingChannelJoin::instance().set(std::nullopt);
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
    if (_joinedNow() && _storedTrimmed(PttSessionKeys::roomName) == talkPttIdOf(*channel).trimmed()) {
        _showToast(QStringLiteral("You are already on ") + channel->name + QStringLiteral("."), broadcastIcon);
        co_return;
    }
    setSelectedChannelName(channel->name);
    _refresh();
    co_await connectSelectedChannelAsync();
}

// --- The views' other actions --------------------------------------------------------------

void TalkScreenController::_notBuiltYet(const QString &what)
{
    VoiceTrace::event(QStringLiteral("ptt.action_unavailable"), { { QStringLiteral("action"), what } });
    GuardedZone::report(std::make_exception_ptr(StateError(what + QStringLiteral(" is not available in this build."))), origin);
}

void TalkScreenController::toggleHand()
{
    if (!_joinedNow())
        return;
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
    if (!_deps.sendReaction) {
        _notBuiltYet(QStringLiteral("Sending a reaction"));
        return false;
    }
    if (!_joinedNow() || !canUsePtt())
        return false;
    return _deps.sendReaction(id);
}

void TalkScreenController::openTheChannelChat()
{
    if (mayReadTheChannelChat())
        _notBuiltYet(QStringLiteral("The channel's chat"));
}

void TalkScreenController::openWhoIsHere()
{
    // The channel's roster is the participants page: there is no People tab to open on it.
    if (maySeeWhoIsHere())
        Q_EMIT routeRequested(QStringLiteral("participants"));
}

void TalkScreenController::openSOS()
{
    if (!_shown())
        return;
    if (!_joinedNow()) {
        _notBuiltYet(QStringLiteral("Asking the branch for help"));
        return;
    }
    if (!_canSendSos()) {
        _showToast(l10n(QStringLiteral("ptt.featureUnavailable")), lockIcon);
        return;
    }
    if (_openingSos)
        return;
    _openingSos = true;
    const auto clear = qScopeGuard([this] { _openingSos = false; });
    Q_EMIT routeRequested(QStringLiteral("sos"));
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
    co_await _ask(kind, content);
}

void TalkScreenController::setSpeakerOutputMuted(bool muted)
{
    startDetached(_deps.audioRoutes->setSpeakerOutputMuted(muted), origin);
    _refresh();
}

void TalkScreenController::audioRouteChosen(int route)
{
    _chosenAudioRoute = route;
    _refresh();
}

// --- Dialogs ---------------------------------------------------------------------------------

QCoro::Task<bool> TalkScreenController::_ask(QString kind, QVariantMap content)
{
    const int id = ++_lastDialogId;
    auto wait = std::make_shared<DialogWait>();
    _dialogs[id] = wait;
    Q_EMIT dialogOpened(id, kind, content);
    DialogAwaiter awaiter { wait, &wait->answer, &wait->handle };
    co_await awaiter;
    co_return wait->answer.value_or(false);
}

void TalkScreenController::answerDialog(int id, bool accepted)
{
    if (id != 0 && id == _reconnectDialog) {
        // The reconnect dialog closed some other way; it is not on screen any more.
        _reconnectDialog = 0;
        _refresh();
        return;
    }
    const auto it = _dialogs.find(id);
    if (it == _dialogs.end())
        return;
    auto wait = it->second;
    _dialogs.erase(it);
    Q_EMIT dialogClosed(id);
    wait->answer = accepted;
    if (auto handle = std::exchange(wait->handle, {}))
        handle.resume();
}

void TalkScreenController::_showReconnectDialog()
{
    if (!_shown() || !_deps.prefs->getBoolValue(PttSessionKeys::connectionWarnings, true) || _reconnectDialog != 0)
        return;
    _reconnectDialog = ++_lastDialogId;
    Q_EMIT dialogOpened(_reconnectDialog, QStringLiteral("reconnect"),
        { { QStringLiteral("title"), l10n(QStringLiteral("ptt.reconnecting")) },
            { QStringLiteral("text"), SocketReconnecting::defaultMessage } });
    _refresh();
}

void TalkScreenController::_hideReconnectDialogIfAny()
{
    if (_reconnectDialog == 0)
        return;
    // Exactly the reconnect dialog goes; whatever else is open stays.
    Q_EMIT dialogClosed(std::exchange(_reconnectDialog, 0));
    _refresh();
}

// --- Session states --------------------------------------------------------------------------

void TalkScreenController::_resetFloor()
{
    _localMuted = false;
    _floorState = PttFloorControlState();
    _statusText.clear();
    _speakPermission = true;
}

void TalkScreenController::_applyFloorState(const PttFloorControlState &floor)
{
    _floorState = floor;
    const TalkFloorLine line = talkFloorLineFor(floor);
    _speakPermission = line.speakPermission;
    _statusText = line.statusText;
    _refresh();
}

void TalkScreenController::_onSocketState(const SocketState &state)
{
    if (_disposed)
        return;
    if (state.is<SocketReconnecting>()) {
        _showReconnectDialog();
    } else if (const auto *sos = state.as<SosSubmissionBlocState>()) {
        if (sos->submission && sos->submission->status == SosEventSubmissionStatus::acknowledged)
            _deps.notifications->success(sos->submission->message);
    } else if (const auto *guardrail = state.as<SocketGuardrailState>()) {
        if (guardrail->notice.quality == ClientConnectivityQuality::lowConnectivity && _reconnectDialog == 0)
            _deps.notifications->warning(guardrail->notice.message, QStringLiteral("connection-quality"));
    } else if (state.is<SocketConnected>()) {
        _hideReconnectDialogIfAny();
        if (!joining() || _joiningChannelId.value_or(QString()).trimmed().isEmpty())
            return;
        const QString name = _storedTrimmed(PttSessionKeys::displayName);
        if (!name.isEmpty()) {
            _deps.session->send(JoinChannel { *_joiningChannelId, name });
            return;
        }
        _clearJoining();
        _deps.session->setJoinedFlag(false);
        _refresh();
    } else if (state.is<SocketJoinedRoom>()) {
        _hideReconnectDialogIfAny();
        startDetached(_completeJoin(), origin);
    } else if (const auto *error = state.as<SocketError>()) {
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
        if (mic->event && !own.isEmpty() && mic->event->status.socketId.value_or(QString()).trimmed() == own) {
            _localMuted = mic->event->status.status;
            _refresh();
        }
    }
}

// --- Whispers, notices and channel text ---------------------------------------------------------

void TalkScreenController::_onParticipants(const ParticipantsState &state)
{
    if (_disposed)
        return;
    bool changed = false;
    if (state.incomingWhisper) {
        _whisperMode = true;
        _whispererSocketId = state.incomingWhisper->socketId;
        _statusText = talkWhisperLine(state.incomingWhisper->name);
        changed = true;
    }
    if (state.whisperEnded.value_or(false)) {
        _whisperMode = false;
        _speakPermission = true;
        _whispererSocketId.reset();
        _statusText.clear();
        changed = true;
    }
    const bool whispering = !state.whisperingTo.value_or(QString()).isEmpty();
    if (whispering != _whisperingToSomeone) {
        _whisperingToSomeone = whispering;
        changed = true;
    }
    if (changed)
        _refresh();
}

void TalkScreenController::useNotices(QObject *holder)
{
    if (_notices == holder)
        return;
    auto *notices = dynamic_cast<NoticesHolder *>(holder);
    if (holder && !notices)
        throw StateError(QStringLiteral("The talk screen was given something else than the notices state holder."));
    if (_notices)
        disconnect(_notices, nullptr, this, nullptr);
    _notices = notices;
    if (notices)
        notices->listen(this, [this](const NoticesState &state) { _onNotices(state); });
}

void TalkScreenController::_onNotices(const NoticesState &state)
{
    if (_disposed || !_notices)
        return;
    if (state.as<NoticesLoaded>()) {
        _notices->add(FetchNoticesDue {});
    } else if (const auto *due = state.as<NoticesDueLoaded>()) {
        if (!due->notices.isEmpty() && !_noticesDialogOpen)
            startDetached(_showDueNotices(due->notices), origin);
    }
}

QCoro::Task<> TalkScreenController::_showDueNotices(QList<NoticeItemEntity> notices)
{
    QPointer<TalkScreenController> self(this);
    _noticesDialogOpen = true;
    AudioPlayerHelper::playNotif();
    startDetached(_speakUnreadNotices(notices), origin);
    QStringList ids;
    for (const NoticeItemEntity &notice : std::as_const(notices))
        ids << notice.uniqueId;
    _notices->add(NoticesWereShown { ids });
    _noticesDialog->present(notices, _notices);
    co_await _ask(QStringLiteral("notices"), {});
    if (self)
        _noticesDialogOpen = false;
}

QCoro::Task<> TalkScreenController::_speakUnreadNotices(QList<NoticeItemEntity> notices)
{
    const QString text = talkUnreadNoticesSpeech(notices);
    if (text.isEmpty())
        co_return;
    auto speak = _deps.speakNotice;
    // Named: GCC 12 destroys brace-made temporaries in a co_await statement twice.
    Cli009SpeechRequest request { Cli009ScenarioSource::channelNotice, text };
    co_await speak(std::move(request));
}

void TalkScreenController::_onMessages(const MessageState &state)
{
    const auto *updated = state.as<SocketMessagesUpdated>();
    if (_disposed || !updated)
        return;
    _showToast(
        updated->received.name.value_or(QString()) + QStringLiteral(": ") + updated->received.message.value_or(QString()), messageIcon);
    _deps.messages->add(EmptyEvent {});
}

} // namespace zelmor
