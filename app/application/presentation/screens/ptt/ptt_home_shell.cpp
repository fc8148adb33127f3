/*
 * Keeps the state of the home frame: the selected tab, what the user may open, whether a channel
 * is joined, and whether the Me tab has news. Each value is read again from its source when
 * something may have changed it, and its signal goes out only when the result differs. The
 * constructor takes the first readings; start() then connects the listeners and follows requests
 * already waiting. A pressed notice for a chat is turned into a pending chat target, and that
 * target's listener moves the tab. Taps go through select(), which checks the capability; other
 * moves call _setSelected directly.
 */
#include "application/presentation/screens/ptt/ptt_home_shell.h"

#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"
#include "application/presentation/manager/blocs/socket/socket_bloc_types.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/account/my_account.h"
#include "core/async/async.h"
#include "core/chat/chat_unread_store.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/localization/ptt_localizations.h"
#include "core/notifications/notice_route.h"
#include "core/notifications/toast_utils.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QQuickItem>
#include <QRegularExpression>

#include <algorithm>

namespace zelmor {

namespace {

const QString origin = QStringLiteral("ptt_home_shell");
const QString lockIcon = QStringLiteral("lock");

int &liveFrameCount()
{
    static int count = 0;
    return count;
}

// The capability each tab needs; Me needs none.
QString capabilityOf(int tab)
{
    switch (tab) {
    case PttHomeShellState::chatTab:
        return QStringLiteral("chat_tab");
    case PttHomeShellState::peopleTab:
        return QStringLiteral("users_tab");
    case PttHomeShellState::talkTab:
        return QStringLiteral("ptt_tab");
    case PttHomeShellState::mapTab:
        return QStringLiteral("map_tab");
    // Me and unknown numbers both end here, and allows() takes the empty key as permission.
    // select() therefore checks the range before it asks.
    default:
        return {};
    }
}

PttHomeShellState::Dependencies productionDependencies()
{
    PttHomeShellState::Dependencies deps;
    if (!sl().isRegistered<SharedPrefsStorageService>())
        throw StateError(QStringLiteral("The home frame needs the preferences store."));
    deps.prefs = sl().get<SharedPrefsStorageService>();
    // The same quit as the window's close: the root view's leaving steps (presence off screen,
    // leaving noted) run before the loop ends with 0.
    deps.quit = [] { QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit)); };
    // The session is looked up when leaving, not now, so one registered later is still found.
    // Without one, leaving does nothing.
    deps.leaveChannel = [] {
        if (sl().isRegistered<TalkChannelSession>())
            sl().get<TalkChannelSession>()->send(Leave {});
    };
    return deps;
}

bool hasUnreadNotices(const StateHolderBase *holder)
{
    // A null holder or one of another type gives a null pointer here and counts as no unread
    // notices.
    const auto *bloc = dynamic_cast<const NoticesHolder *>(holder);
    if (!bloc)
        return false;
    const NoticesState &state = bloc->state();
    // In the due state one entry is enough and its read flag is not looked at; in the loaded state
    // only entries not yet read count.
    if (const auto *due = state.as<NoticesDueLoaded>())
        return !due->notices.isEmpty();
    if (const auto *loaded = state.as<NoticesLoaded>())
        return std::any_of(loaded->notices.begin(), loaded->notices.end(), [](const NoticeItemEntity &n) { return !n.read; });
    return false;
}

// Pop-ups lie in the window's overlay as their items; their popup is the item's parent object.
int closePopups(QQuickItem *overlay)
{
    if (!overlay)
        return 0;
    int closed = 0;
    for (QQuickItem *item : overlay->childItems()) {
        if (!item->isVisible())
            continue;
        // Climbs the QObject parents, not the visual ones. The match is by class name and includes
        // derived types; the break counts each item at most once.
        for (QObject *at = item; at; at = at->parent()) {
            if (at->inherits("QQuickPopup")) {
                QMetaObject::invokeMethod(at, "close");
                ++closed;
                break;
            }
        }
    }
    return closed;
}

} // namespace

// Runs of underscores and blanks separate words: "SHIFT__lead" gives "Shift Lead". A role of
// separators only, such as "_", gives an empty text.
QString prettyRoleName(const QString &role)
{
    static const QRegularExpression separators(QStringLiteral("[_\\s]+"));
    const QString trimmed = role.trimmed();
    if (trimmed.isEmpty())
        return {};
    QStringList words;
    for (const QString &part : trimmed.split(separators, Qt::SkipEmptyParts))
        words.append(part.left(1).toUpper() + part.mid(1).toLower());
    return words.join(QLatin1Char(' '));
}

PttHomeShellState::PttHomeShellState(QObject *parent)
    : PttHomeShellState(productionDependencies(), parent)
{ }

PttHomeShellState::PttHomeShellState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    if (!_deps.prefs || !_deps.quit || !_deps.leaveChannel)
        throw StateError(QStringLiteral("The home frame is missing one of its services."));
    // Raised only after the check above: a constructor that throws gets no destructor call, and
    // the count would stay one too high.
    ++liveFrameCount();
    _readCapabilities();
    _onChannel = _readOnChannel();
    _readMeNews();
}

PttHomeShellState::~PttHomeShellState()
{
    *_alive = false;
    --liveFrameCount();
}

int PttHomeShellState::liveFrames()
{
    return liveFrameCount();
}

void PttHomeShellState::start()
{
    // A second start would connect every listener again, and each request would then be handled
    // twice.
    if (_started)
        return;
    _started = true;
    // Not awaited: the connections below are made without waiting for the restore, which refreshes
    // the channel state itself when it is done.
    startDetached(_restoreOrClearConnectionFlags(), origin);
    auto &pending = ChatPendingTargets::instance();
    // Makes a slot from a member function that runs inside GuardedZone under this origin. The
    // connections name the frame as context, so Qt drops them when it is destroyed.
    const auto guarded = [this](void (PttHomeShellState::*listener)()) {
        return [this, listener] { GuardedZone::run([this, listener] { (this->*listener)(); }, origin); };
    };
    connect(&pending, &ChatPendingTargets::chatPeerChanged, this, guarded(&PttHomeShellState::_onPendingChatPeer));
    connect(&pending, &ChatPendingTargets::chatScopeChanged, this, guarded(&PttHomeShellState::_onPendingChatScope));
    connect(&pending, &ChatPendingTargets::peopleTabChanged, this, guarded(&PttHomeShellState::_onPendingPeopleTab));
    connect(&PendingNoticeRoute::instance(), &PendingNoticeRoute::changed, this, guarded(&PttHomeShellState::_onNoticePressed));
    connect(&AppPermissionsController::instance(), &AppPermissionsController::versionChanged, this, [this] {
        _readCapabilities();
        _readMeNews();
    });
    connect(&AppCapabilityLedger::instance(), &AppCapabilityLedger::changed, this, &PttHomeShellState::_readMeNews);
    connect(&MyAccount::instance(), &MyAccount::changed, this, &PttHomeShellState::_readMeNews);
    // A notice pressed before the frame existed is followed now; a request waiting likewise.
    _onNoticePressed();
    // These run after the notice, which may have just set a chat target. When several requests
    // still wait, the last call decides: with a chat peer and the people tab both pending, the
    // frame ends on People.
    _onPendingChatScope();
    _onPendingChatPeer();
    _onPendingPeopleTab();
}

int PttHomeShellState::shownIndex() const
{
    // In the sidebar pattern Chat and People show the Talk page. _selected keeps the real choice,
    // so a return to another pattern shows that tab again.
    if (navigationPattern() == AppNavigationPattern::sidebar && (_selected == chatTab || _selected == peopleTab))
        return talkTab;
    return _selected;
}

void PttHomeShellState::setWidth(double width)
{
    // qFuzzyCompare is unreliable when a value is 0; adding 1 to both sides keeps a width of 0
    // comparable.
    if (qFuzzyCompare(width + 1, _width + 1))
        return;
    // The old values must be taken before _width changes, or there is nothing to compare the new
    // ones with.
    const int shownBefore = shownIndex();
    const AppNavigationPattern before = navigationPattern();
    const double overhangBefore = orbOverhang();
    _width = width;
    Q_EMIT widthChanged();
    // Only a new pattern: the frame places a new tab stack for each.
    if (before != navigationPattern() || overhangBefore != orbOverhang())
        Q_EMIT patternChanged();
    // The shown page can change while the selection stays: with Chat selected, entering the
    // sidebar pattern moves the index from Chat to Talk.
    if (shownBefore != shownIndex())
        Q_EMIT shownIndexChanged();
}

QVariantMap PttHomeShellState::capabilities() const
{
    QVariantMap out;
    for (auto it = _caps.begin(); it != _caps.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

bool PttHomeShellState::allows(int tab) const
{
    const QString key = capabilityOf(tab);
    // A capability missing from the hash counts as refused.
    return key.isEmpty() || _caps.value(key, false);
}

QObject *PttHomeShellState::notices() const
{
    return _notices.data();
}

void PttHomeShellState::setNotices(QObject *notices)
{
    auto *holder = qobject_cast<StateHolderBase *>(notices);
    if (holder == _notices)
        return;
    // Without this the former holder would go on triggering _readMeNews after being replaced.
    disconnect(_noticesWatch);
    _notices = holder;
    if (holder)
        _noticesWatch = connect(holder, &StateHolderBase::stateChanged, this, &PttHomeShellState::_readMeNews);
    Q_EMIT noticesChanged();
    _readMeNews();
}

void PttHomeShellState::select(int index)
{
    if (index == _selected || index < 0 || index >= tabCount)
        return;
    // Read afresh, so the tap is judged by the stored permissions of this moment and not by the
    // last signal.
    _readCapabilities();
    if (!allows(index)) {
        ToastUtils::showCustomPositionedToast(l10n(QStringLiteral("ptt.featureUnavailable")), lockIcon);
        return;
    }
    _setSelected(index);
}

void PttHomeShellState::handleBack(QQuickItem *overlay)
{
    // A pop-up open when Back comes is what Back closes; the tab stays.
    if (closePopups(overlay) > 0)
        return;
    if (_selected == talkTab) {
        // Back on Talk only asks; the quit happens when leaveAnswered(true) comes in.
        Q_EMIT leaveAsked();
        return;
    }
    _setSelected(talkTab);
}

void PttHomeShellState::leaveAnswered(bool exit)
{
    if (exit)
        _deps.quit();
}

void PttHomeShellState::refreshConnection()
{
    // Nothing here watches the stored room name, so this has to be called after it changes for
    // onChannel to follow.
    const bool now = _readOnChannel();
    if (now == _onChannel)
        return;
    _onChannel = now;
    Q_EMIT onChannelChanged();
}

void PttHomeShellState::refreshUnreadNotices()
{
    if (auto *bloc = dynamic_cast<NoticesHolder *>(_notices.data()))
        bloc->add(FetchNoticesDue {});
}

QCoro::Task<> PttHomeShellState::_restoreOrClearConnectionFlags()
{
    // The frame may be destroyed during any co_await below. The copied flag tells whether it still
    // lives, and the copied pointer keeps the preferences usable either way; touch members only
    // after checking *alive.
    const auto alive = _alive;
    auto prefs = _deps.prefs;
    auto &session = PttSessionServiceController::instance();
    // Asked before the restore, so that a session the user has already asked to leave is not
    // brought back.
    const bool leave = co_await session.consumePendingLeaveRequest();
    if (leave) {
        if (*alive)
            GuardedZone::run([this] { _deps.leaveChannel(); }, origin);
        // The keys go even when the frame is gone, or the next frame would read the old room as
        // joined.
        co_await prefs->removeKey(PttSessionKeys::roomName);
        co_await prefs->removeKey(PttSessionKeys::socketId);
        if (*alive)
            refreshConnection();
        co_return;
    }
    const bool hasRoom = !prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty();
    const bool restored = co_await session.restoreActiveSession();
    // Only a restored session with a stored room is kept. A room without a session has its keys
    // cleared; a session without a room is stopped; with neither there is nothing to do.
    if (!(restored && hasRoom)) {
        if (hasRoom) {
            co_await prefs->removeKey(PttSessionKeys::roomName);
            co_await prefs->removeKey(PttSessionKeys::socketId);
        } else if (restored) {
            co_await session.stopSession();
        }
    }
    if (*alive)
        refreshConnection();
}

void PttHomeShellState::_setSelected(int index)
{
    // Repeated from select(), because Back and the pending requests come here directly.
    if (index == _selected || index < 0 || index >= tabCount)
        return;
    const int shownBefore = shownIndex();
    _selected = index;
    Q_EMIT selectedTabChanged();
    // In the sidebar pattern a move from Talk to Chat changes the selection but not the shown
    // page, so only the first signal goes out.
    if (shownBefore != shownIndex())
        Q_EMIT shownIndexChanged();
}

void PttHomeShellState::_readCapabilities()
{
    const AppPermissions permissions = AppPermissions::of(*_deps.prefs);
    QHash<QString, bool> caps;
    // The three call keys belong to no tab; they are only handed on through capabilities().
    for (const char *key : { "chat_tab", "users_tab", "ptt_tab", "map_tab", "call_answer", "call_start", "group_call" })
        caps.insert(QString::fromLatin1(key), permissions.allows(QString::fromLatin1(key)));
    if (caps == _caps)
        return;
    _caps = std::move(caps);
    Q_EMIT capabilitiesChanged();
}

void PttHomeShellState::_readMeNews()
{
    const bool news = hasUnreadNotices(_notices.data()) || AppCapabilityLedger::unseenChangeCount(*_deps.prefs) > 0
        || MyAccount::instance().hasNews(*_deps.prefs);
    if (news == _meNews)
        return;
    _meNews = news;
    Q_EMIT meNewsChanged();
}

void PttHomeShellState::_onNoticePressed()
{
    auto &pending = PendingNoticeRoute::instance();
    const std::optional<NoticeRoute> route = pending.value();
    if (!route)
        return;
    // Cleared before it is acted on, so one press is followed once even if a step below leads back
    // here. `route` is a copy and stays valid.
    pending.set(std::nullopt);
    switch (route->target) {
    case NoticeTarget::privateChat:
        // A notice without a positive person id is dropped and the tab stays. Otherwise the tab
        // moves through _onPendingChatPeer, not here.
        if (route->person.value_or(0) > 0)
            ChatPendingTargets::instance().setChatPeer(ChatPeer { *route->person, route->name });
        break;
    case NoticeTarget::chatSection:
        ChatPendingTargets::instance().setChatScope(route->scope.value_or(ChatScope::branch));
        break;
    case NoticeTarget::talkScreen:
        _setSelected(talkTab);
        break;
    case NoticeTarget::notices:
        Q_EMIT noticesPageWanted();
        break;
    case NoticeTarget::nowhere:
        break;
    }
}

void PttHomeShellState::_onPendingChatPeer()
{
    // The peer is only looked at, not cleared, so it still waits once the chat tab is open.
    if (ChatPendingTargets::instance().chatPeer() && _selected != chatTab)
        _setSelected(chatTab);
}

void PttHomeShellState::_onPendingChatScope()
{
    if (ChatPendingTargets::instance().chatScope())
        _setSelected(chatTab);
}

void PttHomeShellState::_onPendingPeopleTab()
{
    if (ChatPendingTargets::instance().peopleTab() && _selected != peopleTab)
        _setSelected(peopleTab);
}

bool PttHomeShellState::_readOnChannel() const
{
    // A blank name counts as no channel, the same test the restore makes for hasRoom; the two must
    // agree.
    return !_deps.prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty();
}

} // namespace zelmor
