/*
 * Drives the page where the user picks a talk channel and joins it. start() hooks the page to the
 * channel list and the session's socket, then _loadPrefs() ends a held channel session and asks
 * for the list. A join has two halves: checkAndNavigate() goes through the conditions, stores the
 * choice and asks for a connection, and _onSocketState() then sends the join and requests the talk
 * route once the room is joined. The halves share _joining, the pending id and name, and a
 * timeout.
 */
#include "application/presentation/screens/ptt/channel_selection_controller.h"

#include "application/presentation/screens/ptt/take_the_voice_from_a_call.h"
#include "application/presentation/screens/ptt/talk_screen_rules.h"
#include "core/async/async.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/di/service_locator.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/platform_permissions.h"
#include "core/policy/customer_feature_policy.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {
namespace {

const QString origin = QStringLiteral("ChannelSelectionController");

ChannelSelectionController::Dependencies registered()
{
    ChannelSelectionController::Dependencies deps;
    deps.session = sl().get<TalkChannelSession>();
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.notifications = &AppNotifications::instance();
    deps.clock = &Clock::instance();
    return deps;
}

} // namespace

ChannelSelectionController::ChannelSelectionController(QObject *parent)
    : ChannelSelectionController(registered(), parent)
{ }

ChannelSelectionController::ChannelSelectionController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // Checked once here, so the methods below use these services without null tests.
    if (!_deps.session || !_deps.prefs || !_deps.notifications || !_deps.clock)
        throw StateError(QStringLiteral("The channel selection page is missing one of its services."));
}

// The listeners and the join timer call back into this object, so they are ended before its
// members go.
ChannelSelectionController::~ChannelSelectionController()
{
    _disposed = true;
    for (const auto &connection : std::as_const(_connections))
        QObject::disconnect(connection);
    _cancelJoinTimer();
}

// Works once; later calls do nothing. A wrong object throws before _started is set, so a later
// call with the right one can still succeed.
void ChannelSelectionController::start(QObject *channelBloc)
{
    if (_started)
        return;
    auto *list = dynamic_cast<ChannelSelectionListHolder *>(channelBloc);
    if (!list)
        throw StateError(QStringLiteral("The channel selection page needs its route's channel list."));
    _started = true;
    startDetachedIgnoringErrors(AudioModeReset::reset());
    // Only states that arrive from now on count; the current one is not replayed.
    _connections << _deps.session->socket().listen(this, [this](const SocketState &state) { _onSocketState(state); });
    _listHolder = list;
    _connections << list->listen(this, [this](const ChannelState &state) { _onChannelState(state); });
    // Comes last because it runs at once up to its first await and can already cause socket or
    // list states, which both listeners have to see.
    startDetached(_loadPrefs(), origin);
}

// Restores the stored name, leaves a channel that is still held, and only then requests the list.
QCoro::Task<> ChannelSelectionController::_loadPrefs()
{
    QPointer<ChannelSelectionController> self(this);
    setName(_deps.prefs->getStringValue(PttSessionKeys::displayName).value_or(QString()));
    // Only the channel session is ended here, and only when one is held: the user's own
    // settings (whisper, SOS timer, background service) stay as they were.
    if (_deps.session->hasJoinedChannel()) {
        // Counted before leaving, while the current state still tells whether a LeaveState will
        // follow; uncounted, it would be reported as a failed join.
        _countOwnLeave();
        co_await _deps.session->leaveChannel();
    }
    if (!self || !_shown() || !_list())
        co_return;
    _list()->add(LoadChannelsRequested {});
}

void ChannelSelectionController::setName(const QString &name)
{
    // An unchanged name sends no signal, which keeps a two-way QML binding from echoing.
    if (_name == name)
        return;
    _name = name;
    Q_EMIT nameChanged();
}

// Empty in every state but ChannelLoaded, so also while a reload runs.
QList<ChannelEntity> ChannelSelectionController::_channels() const
{
    if (!_list())
        return {};
    if (const auto *loaded = std::get_if<ChannelLoaded>(&_list()->state()))
        return loaded->channels;
    return {};
}

QString ChannelSelectionController::listState() const
{
    if (!_list())
        return QStringLiteral("initial");
    // A loaded list without channels reads as "empty", the same as ChannelEmpty, so QML has one
    // case for both.
    return std::visit(
        [](const auto &state) -> QString {
            using T = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<T, ChannelLoading>)
                return QStringLiteral("loading");
            else if constexpr (std::is_same_v<T, ChannelLoaded>)
                return state.channels.isEmpty() ? QStringLiteral("empty") : QStringLiteral("loaded");
            else if constexpr (std::is_same_v<T, ChannelEmpty>)
                return QStringLiteral("empty");
            else if constexpr (std::is_same_v<T, ChannelError>)
                return QStringLiteral("error");
            else
                return QStringLiteral("initial");
        },
        _list()->state());
}

QStringList ChannelSelectionController::channelNames() const
{
    QStringList names;
    for (const ChannelEntity &channel : _channels())
        names << channel.name;
    return names;
}

// Shows the first channel's name until one is selected; canJoin() is still false then.
QString ChannelSelectionController::pickerTitle() const
{
    if (_selected)
        return _selected->name;
    const auto channels = _channels();
    return channels.isEmpty() ? QString() : channels.first().name;
}

QString ChannelSelectionController::errorMessage() const
{
    if (const auto *error = _list() ? std::get_if<ChannelError>(&_list()->state()) : nullptr)
        return error->message;
    return {};
}

bool ChannelSelectionController::canJoin() const
{
    return !_joining && _selected && _selected->canJoinForPtt();
}

// With channels refused, allowed, allowed, the second is chosen. If none is allowed the first is
// returned, so the picker has a selection while canJoin() stays false.
std::optional<ChannelEntity> ChannelSelectionController::_firstJoinableChannel(const QList<ChannelEntity> &channels)
{
    for (const ChannelEntity &channel : channels) {
        if (channel.canJoinForPtt())
            return channel;
    }
    if (channels.isEmpty())
        return std::nullopt;
    return channels.first();
}

void ChannelSelectionController::_onChannelState(const ChannelState &state)
{
    Q_EMIT viewChanged();
    const auto *loaded = std::get_if<ChannelLoaded>(&state);
    if (!loaded || loaded->channels.isEmpty())
        return;
    // Every load brings new channel objects, so the earlier choice is never among them.
    const QList<ChannelEntity> channels = loaded->channels;
    // The choice is made from the event loop, after this state has been delivered, so the channels
    // are copied for it. With this as the context, the call is dropped if the page is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this, channels] {
            if (!_shown())
                return;
            _selected = _firstJoinableChannel(channels);
            Q_EMIT viewChanged();
        },
        Qt::QueuedConnection);
}

// The picker hands over only a name; one that matches nothing selects the first channel.
void ChannelSelectionController::pickChannel(const QString &name)
{
    const auto channels = _channels();
    if (channels.isEmpty())
        return;
    // Two channels of one name: the name means the first of them.
    _onItemTap(talkChannelByName(channels, name).value_or(channels.first()));
}

// A refused channel shows the reason and leaves the earlier selection in place.
void ChannelSelectionController::_onItemTap(const ChannelEntity &channel)
{
    if (!channel.canJoinForPtt()) {
        _showError(notApprovedSentence);
        return;
    }
    _selected = channel;
    Q_EMIT viewChanged();
}

void ChannelSelectionController::retry()
{
    if (_list())
        _list()->add(LoadChannelsRequested {});
}

// The selection is passed by value, so a reload that replaces _selected does not change a join
// already under way.
void ChannelSelectionController::join()
{
    startDetached(checkAndNavigate(_selected), origin);
}

// Each failed condition has its own message, and the steps that may ask the user something come
// after the plain checks. _joining is set only once all have passed, so an early return has
// nothing to undo.
QCoro::Task<> ChannelSelectionController::checkAndNavigate(std::optional<ChannelEntity> channel)
{
    QPointer<ChannelSelectionController> self(this);
    if (_joining)
        co_return;
    const QString name = _name.trimmed();
    if (name.isEmpty()) {
        _showError(l10n(QStringLiteral("auth.nameRequired")));
        Q_EMIT focusName();
        co_return;
    }
    if (!channel) {
        _showError(l10n(QStringLiteral("channel.chooseChannel")));
        co_return;
    }
    if (!channel->canJoinForPtt()) {
        _showError(notApprovedSentence);
        co_return;
    }
    // The talk screen's feature rule: no join the server's policy does not allow.
    if (!CustomerFeaturePolicySnapshot::fromPrefs(*_deps.prefs).allows(CustomerFeature::webrtcPtt)) {
        _showError(l10n(QStringLiteral("ptt.featureUnavailable")));
        co_return;
    }
    // A channel and a call never share the voice: while one rings or is up, the user decides.
    if (ActiveCallGuard::instance().busy() != CallBusyState::free) {
        const TakeTheVoiceFromACall::Ask ask = std::bind_front(&ChannelSelectionController::_ask, this);
        // Suspends until the call question is settled, with _ask() showing the dialog; the page
        // may be gone or hidden by then, so both are tested next.
        const bool mayJoin = co_await TakeTheVoiceFromACall::mayJoin(
            channel->name, ask, ActiveCallGuard::instance(), OngoingCall::instance(), OneVoicePath::instance());
        if (!self || !mayJoin || !_shown())
            co_return;
    }
    const bool microphone = co_await _microphoneAllowed();
    if (!self || !microphone || !_shown())
        co_return;
    _joining = true;
    Q_EMIT viewChanged();
    // Started before the writes, so the limit covers them as well as the connection.
    _startJoinTimeout();
    // A reference of its own lets the writes finish even if the page is destroyed between them;
    // self is needed only afterwards.
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    co_await prefs->setStringValue(PttSessionKeys::displayName, name);
    co_await prefs->removeKey(PttSessionKeys::roomName);
    co_await prefs->setStringValue(PttSessionKeys::activeChannelId, talkPttIdOf(*channel));
    co_await prefs->setStringValue(PttSessionKeys::activeChannelName, channel->name);
    if (!self)
        co_return;
    // Set before ConnectSocket is sent, because the SocketConnected branch reads both and sends no
    // join when either is blank.
    _pendingChannelId = channel->serverChannelId.value_or(QString());
    _pendingName = name;
    if (_shown())
        _deps.session->send(ConnectSocket {});
}

namespace {

// Parks the awaiting coroutine: its handle goes into slot, and it stays suspended until someone
// resumes that handle. The slot must outlive the wait.
struct SelectionDialogAwaiter
{
    std::coroutine_handle<> *slot;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { *slot = handle; }
    void await_resume() const noexcept { }
};

} // namespace

// Opens a question in QML and answers when answerDialog() is called with the same id; a wait
// without an answer counts as no.
QCoro::Task<bool> ChannelSelectionController::_ask(QVariantMap content)
{
    auto wait = std::make_shared<DialogWait>();
    // Ids only rise, so a late answer to an earlier dialog does not match the current one.
    wait->id = ++_lastDialogId;
    _dialog = wait;
    Q_EMIT dialogOpened(wait->id, QStringLiteral("oneAtATime"), content);
    // The coroutine's own shared pointer keeps the slot valid after answerDialog() has emptied
    // _dialog.
    SelectionDialogAwaiter awaiter { &wait->handle };
    co_await awaiter;
    co_return wait->answer.value_or(false);
}

void ChannelSelectionController::answerDialog(int id, bool accepted)
{
    // A stale id or a second answer to the same dialog is ignored.
    if (!_dialog || _dialog->id != id)
        return;
    // Emptied before resuming, because the coroutine continues inside this call and may open
    // another dialog.
    auto wait = std::exchange(_dialog, nullptr);
    wait->answer = accepted;
    if (auto handle = std::exchange(wait->handle, {}))
        handle.resume();
}

// Asks the system only when access is not already granted. A permanent refusal shows a message
// with a button to the settings, any other refusal a plain error.
QCoro::Task<bool> ChannelSelectionController::_microphoneAllowed()
{
    QPointer<ChannelSelectionController> self(this);
    if (co_await PlatformPermissions::status(Permission::microphone) == PermissionStatus::granted)
        co_return true;
    const PermissionStatus answer = co_await PlatformPermissions::request(Permission::microphone);
    if (answer == PermissionStatus::granted)
        co_return true;
    // No message once the page is gone. A grant returns above without this test, so the caller
    // checks self again.
    if (!self || !_shown())
        co_return false;
    if (answer == PermissionStatus::permanentlyDenied) {
        AppNotifications::Options options;
        options.type = AppToastType::error;
        options.actionLabel = l10n(QStringLiteral("action.openSettings"));
        // Captures nothing, since the message can stay up longer than the page.
        options.onAction = [] { startDetachedIgnoringErrors(PlatformPermissions::openSettings()); };
        _deps.notifications->show(l10n(QStringLiteral("permission.microphoneBlocked")), options);
    } else {
        _showError(l10n(QStringLiteral("permission.microphoneRequired")));
    }
    co_return false;
}

// Restarts the limit. It runs when a join begins and again on SocketJoining, so the time counts
// from the latest of these.
void ChannelSelectionController::_startJoinTimeout()
{
    _cancelJoinTimer();
    _joinTimer = _deps.clock->schedule(joinLimitMs, this, [this] {
        // The timer has fired, so its id is forgotten before _stopJoinLoading() could cancel it.
        _joinTimer = 0;
        if (!_shown() || !_joining)
            return;
        _clearPending();
        _stopJoinLoading();
        // A socket asked for and never joined would stay open behind the page.
        _leave();
        _showError(l10n(QStringLiteral("channel.joinTimeout")));
    });
}

void ChannelSelectionController::_cancelJoinTimer()
{
    // 0 stands for no timer; the exchange makes sure an id is cancelled only once.
    if (_joinTimer != 0)
        _deps.clock->cancel(std::exchange(_joinTimer, 0));
}

// The timer is cancelled even when the page is not shown; only the visible state is left alone
// then.
void ChannelSelectionController::_stopJoinLoading()
{
    _cancelJoinTimer();
    if (!_shown())
        return;
    _joining = false;
    Q_EMIT viewChanged();
}

void ChannelSelectionController::_clearPending()
{
    _pendingChannelId.reset();
    _pendingName.reset();
}

// Lets _onSocketState() tell a leave this page asked for from one that ended a join.
void ChannelSelectionController::_countOwnLeave()
{
    // A LeaveState that is already current is not emitted again, so it is not waited for.
    if (!_deps.session->socket().state().is<LeaveState>())
        ++_ownLeaves;
}

void ChannelSelectionController::_leave()
{
    // Counted first, because starting the leave may already change the socket state.
    _countOwnLeave();
    startDetached(_deps.session->leaveChannel(), origin);
}

void ChannelSelectionController::_showError(const QString &text)
{
    _deps.notifications->error(text);
}

// Carries a join from connection to room. States that arrive while the page is not shown are
// ignored.
void ChannelSelectionController::_onSocketState(const SocketState &state)
{
    if (!_shown())
        return;
    if (state.is<SocketJoining>()) {
        // Joining can be reported without join() having set the flag, and the page shows itself
        // busy then too.
        if (!_joining) {
            _joining = true;
            Q_EMIT viewChanged();
        }
        _startJoinTimeout();
    } else if (state.is<SocketConnected>()) {
        const QString room = _pendingChannelId.value_or(QString()).trimmed();
        const QString name = _pendingName.value_or(QString()).trimmed();
        // Only a join this page prepared is sent; a connection without pending values is left
        // alone.
        if (_joining && !room.isEmpty() && !name.isEmpty())
            _deps.session->send(JoinChannel { *_pendingChannelId, *_pendingName });
    } else if (state.is<SocketJoinedRoom>()) {
        _cancelJoinTimer();
        _clearPending();
        // The flag is set before the route is requested. _joining stays true, so canJoin() remains
        // false while the page gives way.
        _deps.session->setJoinedFlag(true);
        Q_EMIT routeRequested(QStringLiteral("/ptt"));
    } else if (const auto *error = state.as<SocketError>()) {
        // Dropped so that a later SocketConnected cannot send the failed join again.
        _clearPending();
        _stopJoinLoading();
        _showError(error->message);
    } else if (state.is<SocketReconnecting>() || state.is<LeaveState>()) {
        // Each own leave absorbs one LeaveState: with the count at 1, the first passes silently
        // and the next is shown as a failed join. Reconnecting is never absorbed.
        if (state.is<LeaveState>() && _ownLeaves > 0) {
            --_ownLeaves;
            return;
        }
        _clearPending();
        _stopJoinLoading();
        _showError(l10n(QStringLiteral("channel.joinFailed")));
    }
}

} // namespace zelmor
