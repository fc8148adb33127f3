#include "application/presentation/screens/chat/chat_scopes_screen.h"

#include "application/presentation/screens/chat/widgets/found_sections.h"
#include "core/async/async.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/customer_chat_service.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/live_event_notifier.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/security/screen_security.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <algorithm>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("chats tab");
const QString screenReason = QStringLiteral("chat");
int shownTabCount = 0;

QString storedTrimmed(const SharedPrefsStorageService &prefs, const QString &key)
{
    return prefs.getStringValue(key).value_or(QString()).trimmed();
}

void pushGroupPage(QVariantMap inputs)
{
    AppRouter::instance().push(QStringLiteral("group_chat"), {}, inputs);
}

ChatScopesScreenController::Dependencies registered()
{
    return { sl().get<SharedPrefsStorageService>(), &Clock::instance(), pushGroupPage };
}

} // namespace

QVariantMap GroupChatRow::toVariant() const
{
    return {
        { QStringLiteral("scope"), chatScopeWord(scope) },
        { QStringLiteral("title"), title },
        { QStringLiteral("subtitle"), subtitle },
        { QStringLiteral("canRead"), canRead },
        { QStringLiteral("canSend"), canSend },
        { QStringLiteral("groupId"), groupId.value_or(0) },
        { QStringLiteral("iconWord"), iconWord },
        { QStringLiteral("colourWord"), colourWord },
        { QStringLiteral("live"), live },
    };
}

QList<GroupChatRow> groupChatRows(const GroupChatSources &sources)
{
    const AppPermissions &perms = sources.perms;
    QList<GroupChatRow> rows;
    if (sources.onChannel) {
        GroupChatRow channel;
        channel.scope = ChatScope::channel;
        channel.title = QStringLiteral("Channel chat");
        channel.subtitle = sources.channelName.isEmpty() ? QStringLiteral("Everyone on this channel")
                                                         : QStringLiteral("Everyone on ") + sources.channelName;
        channel.canRead = perms.chatChannel();
        channel.canSend = perms.chatChannelSend();
        channel.live = true;
        rows << channel;
    }
    for (const GroupChat &group : sources.groups) {
        GroupChatRow row;
        row.scope = ChatScope::group;
        row.title = group.name;
        if (!group.mayWrite)
            row.subtitle = QStringLiteral("You can read this one");
        else
            row.subtitle = group.people == 1 ? QStringLiteral("1 person") : QString::number(group.people) + QStringLiteral(" people");
        row.canRead = true;
        row.canSend = group.mayWrite;
        row.groupId = group.id;
        row.iconWord = group.icon;
        rows << row;
    }
    const auto named = [](ChatScope scope, const std::optional<NamedChat> &chat, const QString &fallbackTitle) {
        GroupChatRow row;
        row.scope = scope;
        const QString name = chat ? chat->name : QString();
        row.title = name.trimmed().isEmpty() ? fallbackTitle : name;
        row.iconWord = chat ? chat->icon : QString();
        row.colourWord = chat ? chat->colour : QString();
        return row;
    };
    GroupChatRow team = named(ChatScope::team, sources.team, QStringLiteral("Team chat"));
    const QString saying = sources.team ? sources.team->saying.trimmed() : QString();
    team.subtitle = saying.isEmpty() ? QStringLiteral("Everyone on your team") : saying;
    team.canRead = perms.chatTeam();
    team.canSend = perms.chatTeamSend();
    rows << team;
    GroupChatRow branch = named(ChatScope::branch, sources.branch, QStringLiteral("Branch chat"));
    branch.subtitle = QStringLiteral("Everyone on this branch");
    branch.canRead = perms.chatBranch();
    branch.canSend = perms.chatBranchSend();
    rows << branch;
    rows.removeIf([](const GroupChatRow &row) { return !row.canRead && !row.canSend; });
    return rows;
}

QString prettyRole(const QString &role)
{
    QString readable = QString(role).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    if (readable.isEmpty())
        return QStringLiteral("Member");
    readable[0] = readable[0].toUpper();
    return readable;
}

ChatScopesScreenController::ChatScopesScreenController(QObject *parent)
    : ChatScopesScreenController(registered(), parent)
{ }

ChatScopesScreenController::ChatScopesScreenController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    if (!_deps.prefs || !_deps.clock || !_deps.openGroupPage)
        throw StateError(QStringLiteral("The chats tab is missing a service."));
    _perms = AppPermissions::of(*_deps.prefs);
}

ChatScopesScreenController::~ChatScopesScreenController()
{
    _end();
}

void ChatScopesScreenController::componentComplete()
{
    start();
}

int ChatScopesScreenController::shownTabs()
{
    return shownTabCount;
}

void ChatScopesScreenController::start()
{
    if (_started)
        return;
    _started = true;
    _perms = AppPermissions::of(*_deps.prefs);
    _peerRequest.reset();
    _readOnChannel();
    auto &groups = GroupChats::instance();
    groups.start();
    connect(&groups, &GroupChats::groupsChanged, this, &ChatScopesScreenController::_rebuildRows);
    connect(&groups, &GroupChats::teamChanged, this, &ChatScopesScreenController::_rebuildRows);
    connect(&groups, &GroupChats::branchChanged, this, &ChatScopesScreenController::_rebuildRows);
    auto &pending = ChatPendingTargets::instance();
    connect(&pending, &ChatPendingTargets::chatScopeChanged, this, &ChatScopesScreenController::_takePendingScope);
    connect(&pending, &ChatPendingTargets::chatPeerChanged, this, &ChatScopesScreenController::_takePendingPeer);
    _rebuildRows();
    // A request made before the tab existed is taken once the tab has drawn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            _takePendingPeer();
            _takePendingScope();
            _protect();
        },
        Qt::QueuedConnection);
    _channelWatch = std::make_unique<Ticker>(*_deps.clock, channelWatchMs, this, [this] {
        const bool was = _onChannel;
        _readOnChannel();
        if (was != _onChannel)
            _rebuildRows();
    });
    auto &unread = ChatUnreadStore::instance();
    connect(&unread, &ChatUnreadStore::changed, this, &ChatScopesScreenController::_takeUnread);
    _takeUnread();
    startDetached(unread.refresh(), origin);
    _countShown(_isTabSelected);
    _sync();
}

void ChatScopesScreenController::_end()
{
    if (_ended || !_started)
        return;
    _ended = true;
    *_alive = false;
    if (_channelWatch)
        _channelWatch->stop();
    if (_searchTimer)
        _deps.clock->cancel(_searchTimer);
    disconnect(&GroupChats::instance(), nullptr, this, nullptr);
    disconnect(&ChatPendingTargets::instance(), nullptr, this, nullptr);
    disconnect(&ChatUnreadStore::instance(), nullptr, this, nullptr);
    ScreenSecurity::instance().release(screenReason);
    _countShown(false);
    auto &marks = ChatViewingMarks::instance();
    if (_countedOnScreen) {
        _countedOnScreen = false;
        marks.readAloudHolds = std::max(0, marks.readAloudHolds - 1);
        marks.viewingChannelChat = false;
        marks.viewingScope.reset();
        marks.viewingPeerId.reset();
    }
}

void ChatScopesScreenController::setIsTabSelected(bool selected)
{
    if (selected == _isTabSelected)
        return;
    _isTabSelected = selected;
    Q_EMIT selectedChanged();
    if (!_started || _ended)
        return;
    _countShown(selected);
    _protect();
    _sync();
    if (selected) {
        _takePendingPeer();
        _takePendingScope();
    }
}

void ChatScopesScreenController::setCountsAsViewing(bool counts)
{
    if (counts == _countsAsViewing)
        return;
    _countsAsViewing = counts;
    Q_EMIT selectedChanged();
    if (_started && !_ended)
        _sync();
}

void ChatScopesScreenController::_countShown(bool shown)
{
    if (shown == _countedShown)
        return;
    _countedShown = shown;
    shownTabCount += shown ? 1 : -1;
}

void ChatScopesScreenController::_readOnChannel()
{
    _onChannel = !storedTrimmed(*_deps.prefs, PttSessionKeys::roomName).isEmpty();
}

void ChatScopesScreenController::_rebuildRows()
{
    GroupChatSources sources;
    sources.perms = _perms;
    sources.onChannel = _onChannel;
    sources.channelName = storedTrimmed(*_deps.prefs, PttSessionKeys::activeChannelName);
    if (sources.channelName.isEmpty())
        sources.channelName = storedTrimmed(*_deps.prefs, PttSessionKeys::roomName);
    const auto &groups = GroupChats::instance();
    sources.groups = groups.groups();
    sources.team = groups.team();
    sources.branch = groups.branch();
    auto rows = groupChatRows(sources);
    if (rows == _rows)
        return;
    _rows = std::move(rows);
    Q_EMIT groupsChanged();
}

QVariantList ChatScopesScreenController::groups() const
{
    QVariantList out;
    for (const auto &row : _rows)
        out << row.toVariant();
    return out;
}

QVariantMap ChatScopesScreenController::unreadWords() const
{
    QVariantMap out;
    for (auto it = _unread.begin(); it != _unread.end(); ++it)
        out.insert(chatScopeWord(it.key()), it.value());
    return out;
}

void ChatScopesScreenController::_takeUnread()
{
    QMap<ChatScope, qint64> counts = ChatUnreadStore::instance().counts();
    if (_shownScope)
        counts.remove(*_shownScope);
    if (counts == _unread)
        return;
    _unread = std::move(counts);
    Q_EMIT unreadChanged();
}

void ChatScopesScreenController::searchFor(const QString &text)
{
    if (text != _query) {
        _query = text;
        Q_EMIT queryChanged();
    }
    if (_searchTimer) {
        _deps.clock->cancel(_searchTimer);
        _searchTimer = 0;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 2) {
        const bool changed = !_found.isEmpty() || _searching;
        _found.clear();
        _searching = false;
        if (changed)
            Q_EMIT foundChanged();
        return;
    }
    const int generation = ++_searchGeneration;
    if (!_searching) {
        _searching = true;
        Q_EMIT foundChanged();
    }
    _searchTimer = _deps.clock->schedule(searchDelayMs, this, [this, trimmed, generation] {
        _searchTimer = 0;
        startDetached(_search(trimmed, generation), origin);
    });
}

QCoro::Task<> ChatScopesScreenController::_search(QString trimmed, int generation)
{
    const std::weak_ptr<bool> alive = _alive;
    CustomerChatService service(_deps.prefs);
    auto found = co_await service.searchEverywhere(trimmed);
    // A newer search, or a tab that went away, drops this answer.
    if (alive.expired() || !*alive.lock() || generation != _searchGeneration)
        co_return;
    _found = std::move(found);
    _searching = false;
    Q_EMIT foundChanged();
}

QVariantList ChatScopesScreenController::foundSections() const
{
    return FoundSections::sections(_found, _query.trimmed(), _deps.clock->now());
}

void ChatScopesScreenController::showing(const QString &scope, qint64 peerId)
{
    showing(scope.isEmpty() ? std::nullopt : chatScopeOfWord(scope), peerId > 0 ? std::optional<qint64>(peerId) : std::nullopt);
}

void ChatScopesScreenController::showing(std::optional<ChatScope> scope, std::optional<qint64> peerId)
{
    if (_ended || (scope == _shownScope && peerId == _shownPeer))
        return;
    _shownScope = scope;
    _shownPeer = peerId;
    if (scope && _unread.remove(*scope) > 0)
        Q_EMIT unreadChanged();
    Q_EMIT shownChanged();
    _protect();
    _sync();
}

void ChatScopesScreenController::_sync()
{
    const bool viewing = _isTabSelected && _countsAsViewing;
    auto &marks = ChatViewingMarks::instance();
    if (viewing != _countedOnScreen) {
        _countedOnScreen = viewing;
        marks.readAloudHolds = viewing ? marks.readAloudHolds + 1 : std::max(0, marks.readAloudHolds - 1);
    }
    if (!_countsAsViewing)
        return; // the side panel leaves the marks to the screens that count
    marks.viewingChannelChat = viewing && _shownScope == ChatScope::channel;
    marks.viewingScope = viewing ? _shownScope : std::nullopt;
    if (!viewing || _shownScope != ChatScope::private_)
        marks.viewingPeerId.reset();
}

void ChatScopesScreenController::_protect()
{
    // The tab itself never protects the screen; it withdraws the reason a conversation gave.
    if (!_ended)
        ScreenSecurity::instance().request(screenReason, false);
}

void ChatScopesScreenController::_takePendingPeer()
{
    // A tab out of sight leaves the request to the one that shows, or to the opener.
    if (_ended || !_isTabSelected || !ChatPendingTargets::instance().chatPeer())
        return;
    const auto peer = ChatPendingTargets::instance().takeChatPeer();
    messagePrivately(peer->id, peer->name);
}

void ChatScopesScreenController::messagePrivately(qint64 userId, const QString &name)
{
    if (_ended)
        return;
    if (!_perms.chatPrivate() && !_perms.privateSend()) {
        AppNotifications::instance().warning(QStringLiteral("Private chat is turned off for your account."));
        return;
    }
    _peerRequest = ChatPeer { userId, name };
    ++_peerRequestCount;
    Q_EMIT peerRequested();
}

void ChatScopesScreenController::_takePendingScope()
{
    if (_ended || !_isTabSelected || !ChatPendingTargets::instance().chatScope())
        return;
    const ChatScope scope = *ChatPendingTargets::instance().takeChatScope();
    _readOnChannel();
    _rebuildRows();
    const bool listed = std::any_of(_rows.begin(), _rows.end(), [scope](const GroupChatRow &row) { return row.scope == scope; });
    if (!listed)
        return;
    _scopeRequest = scope;
    ++_scopeRequestCount;
    Q_EMIT scopeRequested();
}

void ChatScopesScreenController::openWhereItWasSaid(qint64 messageId)
{
    const auto hit = std::find_if(_found.begin(), _found.end(), [messageId](const FoundMessage &f) { return f.message.id == messageId; });
    if (hit == _found.end())
        return;
    const FoundIn &where = hit->foundIn;
    if (where.scope == ChatScope::private_) {
        if (where.recipientId > 0)
            ChatPendingTargets::instance().setChatPeer(ChatPeer { where.recipientId, where.title });
        return;
    }
    QVariantMap inputs {
        { QStringLiteral("scope"), chatScopeWord(where.scope) },
        { QStringLiteral("title"), where.title },
        { QStringLiteral("subtitle"), QString() },
        { QStringLiteral("live"), false },
        { QStringLiteral("embedded"), false },
        { QStringLiteral("unreadWhenOpened"), 0 },
        { QStringLiteral("profileOpener"), QVariant::fromValue<QObject *>(this) },
    };
    switch (where.scope) {
    case ChatScope::team:
        inputs.insert(QStringLiteral("canRead"), _perms.chatTeam());
        inputs.insert(QStringLiteral("canSend"), _perms.chatTeamSend());
        break;
    case ChatScope::branch:
        inputs.insert(QStringLiteral("canRead"), _perms.chatBranch());
        inputs.insert(QStringLiteral("canSend"), _perms.chatBranchSend());
        break;
    case ChatScope::channel:
        inputs.insert(QStringLiteral("canRead"), _perms.chatChannel());
        inputs.insert(QStringLiteral("canSend"), _perms.chatChannelSend());
        break;
    case ChatScope::group: {
        inputs.insert(QStringLiteral("groupId"), where.groupId);
        inputs.insert(QStringLiteral("canRead"), true);
        // A read-only group opens without a composer; the page re-checks access itself.
        const auto group = GroupChats::instance().withId(where.groupId);
        inputs.insert(QStringLiteral("canSend"), group ? group->mayWrite : true);
        break;
    }
    case ChatScope::private_:
        break;
    }
    _deps.openGroupPage(inputs);
}

void ChatScopesScreenController::openProfile(qint64 userId, const QString &name, const QString &avatarUrl)
{
    if (_ended)
        return;
    const bool mayMessage = _perms.chatPrivate() || _perms.privateSend();
    Q_EMIT profileWanted(userId, name, avatarUrl, mayMessage, _perms.callStart());
    if (receivers(SIGNAL(profileWanted(qint64, QString, QString, bool, bool))) < 1)
        GuardedZone::report(std::make_exception_ptr(StateError(QStringLiteral("Nothing opens the public profile here."))), origin);
}

ChatTabOpener::ChatTabOpener(QObject *parent)
    : QObject(parent)
{ }

ChatTabOpener &ChatTabOpener::instance()
{
    static ChatTabOpener opener;
    return opener;
}

void ChatTabOpener::start()
{
    if (_started)
        return;
    _started = true;
    auto &pending = ChatPendingTargets::instance();
    connect(&pending, &ChatPendingTargets::chatPeerChanged, this, &ChatTabOpener::_onPending);
    connect(&pending, &ChatPendingTargets::chatScopeChanged, this, &ChatTabOpener::_onPending);
}

void ChatTabOpener::_onPending()
{
    auto &pending = ChatPendingTargets::instance();
    if (!pending.chatPeer() && !pending.chatScope())
        return;
    if (ChatScopesScreenController::shownTabs() > 0)
        return;
    // The home frame has selected its Chat tab by now; what lies over the frame goes so the tab
    // shows and takes the request (a frame not on the stack is opened).
    auto &router = AppRouter::instance();
    const auto isFrame = [](QObject *page) {
        auto *route = qobject_cast<RoutePage *>(page);
        return route && route->name() == QStringLiteral("ptt");
    };
    const auto pages = router.pagesForView();
    if (std::none_of(pages.begin(), pages.end(), isFrame)) {
        router.go(QStringLiteral("ptt"));
        return;
    }
    while (router.depth() > 1 && !isFrame(router.top()))
        router.pop();
}

} // namespace zelmor
