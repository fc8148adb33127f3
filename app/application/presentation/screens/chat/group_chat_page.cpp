/*
 * Runs the page around one team, branch, channel or group conversation. The inputs have to be set
 * before start(), which reads them once to build the thread; later changes do not rebuild it,
 * though the search text and the on-screen state are passed on as they change. A ticker compares
 * the stored permissions with the scope and closes the page once access is lost, through the
 * page's back callback if there is one and through the router otherwise. Destruction stops the
 * ticker and gives back the read-aloud hold that start() took. Script errors and missing openers
 * are reported to GuardedZone instead of thrown.
 */
#include "application/presentation/screens/chat/group_chat_page.h"

#include "application/presentation/screens/chat/chat_information_page.h"
#include "application/presentation/screens/chat/conversation_thread.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/notifications/live_event_notifier.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QCoroSignal>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("group chat page");

bool closeOwnRoute(QObject *controller)
{
    return AppRouter::instance().closeRouteOf(controller);
}

ChatThreadPort *threadOfConversation(ChatThreadConfig config, QObject *parent)
{
    return new ConversationThread(
        std::move(config), ConversationThreadServices::processWide(sl().get<SharedPrefsStorageService>()), parent);
}

GroupChatPageController::Dependencies registered()
{
    return { sl().get<SharedPrefsStorageService>(), &Clock::instance(), threadOfConversation, openChatInformation, closeOwnRoute };
}

} // namespace

GroupChatPageController::GroupChatPageController(QObject *parent)
    : GroupChatPageController(registered(), parent)
{ }

GroupChatPageController::GroupChatPageController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // openInformation is left out of this check: openWhatThisIs() reports its absence when it is
    // asked for.
    if (!_deps.prefs || !_deps.clock || !_deps.makeThread || !_deps.closeRoute)
        throw StateError(QStringLiteral("The group chat page is missing a service."));
}

GroupChatPageController::~GroupChatPageController()
{
    _end();
}

void GroupChatPageController::componentComplete()
{
    // The page sets its inputs first and calls start() itself.
}

void GroupChatPageController::start()
{
    if (_started)
        return;
    _started = true;
    auto &marks = ChatViewingMarks::instance();
    ++marks.readAloudHolds;
    // Remembers that this page took a hold, so _end() gives back exactly one, even if it runs
    // twice or start() was never called.
    _counted = true;
    // With neither right no thread is made and _thread stays null; the signal and the access check
    // below follow all the same.
    if (_canRead || _canSend) {
        ChatThreadConfig config;
        config.scope = _scope;
        config.groupId = _scope == ChatScope::group ? _groupId : std::nullopt;
        config.canRead = _canRead;
        config.canWrite = _canSend;
        config.searchQuery = _query;
        config.unreadAtOpen = _unreadWhenOpened;
        _thread = _deps.makeThread(std::move(config), this);
        // An injected makeThread may return another kind of ChatThreadPort, which then gets
        // neither the profile connection nor the shown state.
        if (auto *conversation = qobject_cast<ConversationThread *>(_thread.data())) {
            connect(conversation, &ConversationThread::profileWanted, this, &GroupChatPageController::openProfile);
            conversation->setShown(_onScreen);
        }
    }
    Q_EMIT threadChanged();
    // Ticks on the injected clock. A page off screen skips the check, so lost access closes it at
    // the first tick after it is shown again.
    _accessCheck = std::make_unique<Ticker>(*_deps.clock, accessCheckMs, this, [this] {
        if (_onScreen)
            _closeIfItIsNotTheirsAnyMore();
    });
}

void GroupChatPageController::_end()
{
    if (_accessCheck)
        _accessCheck->stop();
    if (_counted) {
        _counted = false;
        auto &marks = ChatViewingMarks::instance();
        marks.readAloudHolds = std::max(0, marks.readAloudHolds - 1);
    }
}

bool GroupChatPageController::accessCheckRunning() const
{
    return _accessCheck && _accessCheck->isActive();
}

QString GroupChatPageController::capabilityOf(ChatScope scope)
{
    switch (scope) {
    case ChatScope::channel:
        return QStringLiteral("chat_channel");
    case ChatScope::private_:
        return QStringLiteral("chat_private");
    case ChatScope::team:
        return QStringLiteral("chat_team");
    case ChatScope::branch:
        return QStringLiteral("chat_branch");
    case ChatScope::group:
        return QStringLiteral("chat_tab");
    }
    return QStringLiteral("chat_tab");
}

QString GroupChatPageController::placeWords(ChatScope scope)
{
    switch (scope) {
    case ChatScope::team:
        return QStringLiteral("your team");
    case ChatScope::branch:
        return QStringLiteral("your branch");
    case ChatScope::group:
        return QStringLiteral("this group");
    default:
        return QStringLiteral("this channel");
    }
}

// A channel page closes on either of two losses: no room name is stored, where blank counts as
// none, or the scope's capability is no longer allowed. The other scopes depend on the capability
// alone.
void GroupChatPageController::_closeIfItIsNotTheirsAnyMore()
{
    if (_closed)
        return;
    if (_scope == ChatScope::channel && _deps.prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty()) {
        _close();
        return;
    }
    if (!AppPermissions::of(*_deps.prefs).allows(capabilityOf(_scope)))
        _close();
}

void GroupChatPageController::_close()
{
    // The check stops first, so one loss of access closes the page once.
    if (_accessCheck)
        _accessCheck->stop();
    // The callback takes precedence over the route. _closed is set before the call, so an access
    // check made while the callback runs returns at once.
    if (_onBack.isCallable()) {
        _closed = true;
        QJSValue back = _onBack;
        const QJSValue result = back.call();
        if (result.isError())
            GuardedZone::report(std::make_exception_ptr(StateError(result.toString())), origin);
        Q_EMIT closed();
        return;
    }
    if (_deps.closeRoute(this)) {
        _closed = true;
        Q_EMIT closed();
    }
}

QColor GroupChatPageController::accent() const
{
    switch (_scope) {
    case ChatScope::team:
        return QColor::fromRgba(0xFF4C8DFF);
    case ChatScope::branch:
        return QColor::fromRgba(0xFFE0A33A);
    default:
        // An invalid QColor says the scope has no accent of its own; isValid() tells it apart from
        // a real colour.
        return {};
    }
}

QString GroupChatPageController::badgeIcon() const
{
    switch (_scope) {
    case ChatScope::team:
        return QStringLiteral("group");
    case ChatScope::branch:
        return QStringLiteral("building");
    default:
        return QStringLiteral("broadcast");
    }
}

void GroupChatPageController::toggleSearch()
{
    _searching = !_searching;
    // Closing the search clears the query before it is handed over, so the thread gets an empty
    // text and lets go of its matches.
    if (!_searching)
        _query.clear();
    handTheQueryOver();
    Q_EMIT searchChanged();
}

// Works before start() too: there is no thread to hand the text to yet, but start() copies _query
// into the thread's config.
void GroupChatPageController::setQuery(const QString &query)
{
    if (query == _query)
        return;
    _query = query;
    handTheQueryOver();
    Q_EMIT searchChanged();
}

void GroupChatPageController::openWhatThisIs()
{
    if (!_deps.openInformation) {
        GuardedZone::report(
            std::make_exception_ptr(StateError(QStringLiteral("The chat's information page is not available in this build."))), origin);
        return;
    }
    _deps.openInformation(ChatInformationRequest {
        _scope, _scope == ChatScope::group ? _groupId : std::nullopt, _title, _subtitle, badgeIcon(), accent(), _thread });
}

void GroupChatPageController::askForHelp()
{
    if (!_asking)
        startDetached(_askForHelp(), origin);
}

QCoro::Task<> GroupChatPageController::_askForHelp()
{
    QPointer<GroupChatPageController> self(this);
    _asking = true;
    HelpTarget target { _scope, placeWords(_scope), _scope == ChatScope::group ? _groupId : std::nullopt, std::nullopt };
    auto prefs = _deps.prefs;
    Clock &clock = *_deps.clock;
    // Qualified because the member askForHelp() hides the free function of that name. The page may
    // be destroyed during the wait, hence the guarded pointer before _asking is cleared.
    co_await zelmor::askForHelp(*this, std::move(prefs), std::move(target), clock);
    if (self)
        _asking = false;
}

QCoro::Task<bool> GroupChatPageController::askAboutHelp(QVariantMap content)
{
    // Whoever shows the question must emit helpAnswered after this signal has returned, because
    // the wait for it begins on the next line and an earlier answer would not be heard.
    Q_EMIT helpQuestionAsked(content);
    const bool yes = co_await qCoro(this, &GroupChatPageController::helpAnswered);
    co_return yes;
}

// ---- Inputs ----

void GroupChatPageController::setScopeWord(const QString &word)
{
    const auto scope = chatScopeOfWord(word);
    // An unknown word or the private scope throws before _scope is touched, so the earlier scope
    // stands.
    if (!scope || *scope == ChatScope::private_)
        throw ArgumentError(QStringLiteral("A group chat page's scope is team, branch, channel or group, not \"%1\".").arg(word));
    _scope = *scope;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setGroupId(qint64 id)
{
    // Zero and negative ids mean no group. That covers a groupId missing from the map given to
    // setInputs(), which reads as 0.
    _groupId = id > 0 ? std::optional<qint64>(id) : std::nullopt;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setTitle(const QString &title)
{
    _title = title;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setSubtitle(const QString &subtitle)
{
    _subtitle = subtitle;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setCanRead(bool canRead)
{
    _canRead = canRead;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setCanSend(bool canSend)
{
    _canSend = canSend;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setLive(bool live)
{
    _live = live;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setEmbedded(bool embedded)
{
    _embedded = embedded;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setUnreadWhenOpened(int count)
{
    _unreadWhenOpened = count;
    Q_EMIT inputsChanged();
}

void GroupChatPageController::setOnBack(const QJSValue &onBack)
{
    _onBack = onBack;
    Q_EMIT inputsChanged();
}

// A missing scope keeps the current one, but the other keys are applied even when absent: a map
// without canRead sets it to false, and one without a title empties it. Pass the full set each
// time, not just what changed.
void GroupChatPageController::setInputs(const QVariantMap &inputs)
{
    if (inputs.contains(QStringLiteral("scope")))
        setScopeWord(inputs.value(QStringLiteral("scope")).toString());
    setGroupId(inputs.value(QStringLiteral("groupId")).toLongLong());
    setTitle(inputs.value(QStringLiteral("title")).toString());
    setSubtitle(inputs.value(QStringLiteral("subtitle")).toString());
    setCanRead(inputs.value(QStringLiteral("canRead")).toBool());
    setCanSend(inputs.value(QStringLiteral("canSend")).toBool());
    setLive(inputs.value(QStringLiteral("live")).toBool());
    setEmbedded(inputs.value(QStringLiteral("embedded")).toBool());
    setUnreadWhenOpened(inputs.value(QStringLiteral("unreadWhenOpened")).toInt());
    _profileOpener = inputs.value(QStringLiteral("profileOpener")).value<QObject *>();
}

void GroupChatPageController::setOnOpenProfile(const QJSValue &onOpenProfile)
{
    _onOpenProfile = onOpenProfile;
    Q_EMIT inputsChanged();
}

// Tries the script callback first, then an openProfile method looked up by name on _profileOpener.
// invokeMethod() returns false when that object has no matching method, and the request then ends
// in a report, as it does with no opener.
void GroupChatPageController::openProfile(qint64 userId, const QString &name, const QString &avatarUrl)
{
    if (!_onOpenProfile.isCallable()) {
        if (_profileOpener
            && QMetaObject::invokeMethod(
                _profileOpener, "openProfile", Q_ARG(qint64, userId), Q_ARG(QString, name), Q_ARG(QString, avatarUrl)))
            return;
        GuardedZone::report(
            std::make_exception_ptr(StateError(QStringLiteral("Opening a member's profile is not available here."))), origin);
        return;
    }
    QJSValue open = _onOpenProfile;
    // Script numbers are doubles, so the id is exact up to 2^53. An empty avatar address is passed
    // as null, which lets the script tell a missing picture from a text.
    const QJSValue result = open.call(
        { QJSValue(double(userId)), QJSValue(name), avatarUrl.isEmpty() ? QJSValue(QJSValue::NullValue) : QJSValue(avatarUrl) });
    if (result.isError())
        GuardedZone::report(std::make_exception_ptr(StateError(result.toString())), origin);
}

// Before start() there is no thread to tell; the flag is kept and start() passes it on.
void GroupChatPageController::setOnScreen(bool onScreen)
{
    if (onScreen == _onScreen)
        return;
    _onScreen = onScreen;
    // Only the thread on screen polls; shown again it reads at once.
    if (auto *conversation = qobject_cast<ConversationThread *>(_thread.data()))
        conversation->setShown(onScreen);
    Q_EMIT onScreenChanged();
}

void GroupChatPageController::handTheQueryOver()
{
    if (auto *conversation = qobject_cast<ConversationThread *>(_thread.data()))
        conversation->setSearchQuery(_query);
}

} // namespace zelmor
