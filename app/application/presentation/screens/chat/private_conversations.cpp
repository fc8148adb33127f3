#include "application/presentation/screens/chat/private_conversations.h"

#include "application/presentation/screens/chat/chat_scopes_screen.h"
#include "core/async/async.h"
#include "core/cache/screen_cache.h"
#include "core/chat/customer_chat_service.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/media/person_picture_store.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QSet>

#include <algorithm>

namespace zelmor {
namespace {

const QString origin = QStringLiteral("private conversation list");

void pushRoute(QString route, QVariantMap inputs, std::function<void()> closed)
{
    auto &router = AppRouter::instance();
    router.push(route, {}, inputs);
    QObject *page = router.top();
    if (page && closed)
        QObject::connect(page, &QObject::destroyed, page, [closed = std::move(closed)] { closed(); });
}

PrivateConversationList::Dependencies registered()
{
    return { sl().get<SharedPrefsStorageService>(), &Clock::instance(), pushRoute };
}

bool alive(const std::weak_ptr<bool> &token)
{
    const auto held = token.lock();
    return held && *held;
}

} // namespace

QVariantMap conversationToCache(const PrivateConversation &c)
{
    QVariantMap out {
        { QStringLiteral("user_id"), c.userId },
        { QStringLiteral("display_name"), c.displayName },
        { QStringLiteral("handle"), c.handle },
        { QStringLiteral("has_avatar"), c.hasAvatar },
        { QStringLiteral("last_message"), c.lastMessage },
        { QStringLiteral("last_message_from_me"), c.lastMessageFromMe },
        { QStringLiteral("last_message_has_image"), c.lastMessageHasImage },
        { QStringLiteral("last_message_read"), c.lastMessageRead },
        { QStringLiteral("unread"), c.unread },
        { QStringLiteral("online"), c.online },
        { QStringLiteral("pinned"), c.pinned },
    };
    if (c.lastMessageAt)
        out.insert(QStringLiteral("last_message_at"), toIsoUtc(*c.lastMessageAt));
    if (c.lastSeen)
        out.insert(QStringLiteral("last_seen"), *c.lastSeen);
    return out;
}

QVariantList conversationsToCache(const QList<PrivateConversation> &conversations)
{
    QVariantList out;
    out.reserve(conversations.size());
    for (const auto &c : conversations)
        out << conversationToCache(c);
    return out;
}

QList<PrivateConversation> conversationsFromCache(const QVariantList &cached)
{
    QList<PrivateConversation> out;
    out.reserve(cached.size());
    for (const auto &entry : cached)
        out << PrivateConversation::fromJson(entry.toMap());
    return out;
}

bool sameConversations(const QList<PrivateConversation> &a, const QList<PrivateConversation> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameConversation);
}

void sortConversations(QList<PrivateConversation> &conversations)
{
    std::stable_sort(conversations.begin(), conversations.end(), [](const PrivateConversation &a, const PrivateConversation &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (!a.lastMessageAt || !b.lastMessageAt)
            return false;
        return *a.lastMessageAt > *b.lastMessageAt;
    });
}

void sortPeople(QList<PeerCard> &people, const QList<PrivateConversation> &conversations)
{
    QSet<qint64> listed;
    for (const auto &c : conversations)
        listed.insert(c.userId);
    std::stable_sort(people.begin(), people.end(), [&listed](const PeerCard &a, const PeerCard &b) {
        const bool aListed = listed.contains(a.userId);
        if (aListed != listed.contains(b.userId))
            return aListed;
        return a.displayName.toLower() < b.displayName.toLower();
    });
}

PrivateConversationList::PrivateConversationList(QObject *parent)
    : PrivateConversationList(registered(), parent)
{ }

PrivateConversationList::PrivateConversationList(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    if (!_deps.prefs || !_deps.clock || !_deps.pushPage)
        throw StateError(QStringLiteral("The conversation list is missing a service."));
    _perms = AppPermissions::of(*_deps.prefs);
    _rows = new ConversationRows([this](qint64 userId, bool hasAvatar) { return _avatarUrl(userId, hasAvatar); }, this);
}

PrivateConversationList::~PrivateConversationList()
{
    *_alive = false;
    if (_peopleTimer)
        _deps.clock->cancel(_peopleTimer);
}

void PrivateConversationList::componentComplete()
{
    start();
}

void PrivateConversationList::setTab(ChatScopesScreenController *tab)
{
    if (tab == _tab)
        return;
    if (_tab)
        disconnect(_tab, nullptr, this, nullptr);
    _tab = tab;
    if (_tab) {
        connect(_tab, &ChatScopesScreenController::queryChanged, this, &PrivateConversationList::_onQueryChanged);
        connect(_tab, &ChatScopesScreenController::peerRequested, this, &PrivateConversationList::_onPeerRequest);
        connect(_tab, &ChatScopesScreenController::scopeRequested, this, &PrivateConversationList::_onScopeRequest);
        connect(_tab, &ChatScopesScreenController::groupsChanged, this, &PrivateConversationList::_onGroupsChanged);
        // A request older than the list is not replayed.
        _seenScopeRequest = _tab->scopeRequestCount();
    }
    Q_EMIT tabChanged();
}

void PrivateConversationList::setWidth(qreal width)
{
    if (qFuzzyCompare(width, _width))
        return;
    _width = width;
    Q_EMIT layoutChanged();
}

void PrivateConversationList::setWindowWidth(qreal width)
{
    if (qFuzzyCompare(width, _windowWidth))
        return;
    _windowWidth = width;
    Q_EMIT layoutChanged();
}

void PrivateConversationList::start()
{
    if (_started)
        return;
    if (!_tab) {
        GuardedZone::report(
            std::make_exception_ptr(StateError(QStringLiteral("The conversation list was started without its tab."))), origin);
        return;
    }
    _started = true;
    startDetached(_prime(), origin);
}

QCoro::Task<> PrivateConversationList::_prime()
{
    const std::weak_ptr<bool> token = _alive;
    _poll.reset();
    if (!_tab->privateAllowed()) {
        _loading = false;
        Q_EMIT conversationsChanged();
        co_return;
    }
    if (const auto cached = ChatConversationsCache::instance().read(ChatConversationsCache::key); cached && !cached->isEmpty()) {
        _rows->apply(conversationsFromCache(*cached));
        _loading = false;
        Q_EMIT conversationsChanged();
    }
    co_await loadNow();
    if (!alive(token))
        co_return;
    _poll = std::make_unique<Ticker>(*_deps.clock, pollMs, this, [this] {
        if (!_loadRunning)
            startDetached(loadNow(), origin);
    });
    _onPeerRequest();
}

bool PrivateConversationList::polling() const
{
    return _poll && _poll->isActive();
}

void PrivateConversationList::load()
{
    startDetached(loadNow(), origin);
}

QCoro::Task<> PrivateConversationList::loadNow(bool afterAChange)
{
    if (!_tab || !_tab->privateAllowed())
        co_return;
    const std::weak_ptr<bool> token = _alive;
    _loadRunning = true;
    const int generation = ++_loadGeneration;
    std::optional<QList<PrivateConversation>> answer;
    try {
        CustomerChatService service(_deps.prefs);
        if (afterAChange)
            answer = co_await service.conversationsAfterAChange();
        else
            answer = co_await service.conversationsIfAnswered();
    } catch (const ChatMenuClosed &) {
        if (alive(token)) {
            _loadRunning = false;
            _loading = false;
            Q_EMIT conversationsChanged();
        }
        co_return;
    } catch (const std::exception &) {
        answer = std::nullopt;
    }
    if (!alive(token))
        co_return;
    _loadRunning = false;
    // A later load, a pin or a delete came after this question: its answer may not hold what
    // they changed, so only the later answer is shown.
    if (generation != _loadGeneration)
        co_return;
    if (!answer) {
        // A failed or refused load keeps the rows and the cache; only an empty list says so.
        _loading = false;
        _failed = _rows->rows().isEmpty();
        Q_EMIT conversationsChanged();
        co_return;
    }
    ChatConversationsCache::instance().write(ChatConversationsCache::key, conversationsToCache(*answer));
    _show(std::move(*answer));
}

void PrivateConversationList::_show(QList<PrivateConversation> conversations)
{
    // The same answer again changes nothing on screen.
    if (!_loading && !_failed && sameConversations(conversations, _rows->rows()))
        return;
    _rows->apply(conversations);
    _loading = false;
    _failed = false;
    Q_EMIT conversationsChanged();
}

QString PrivateConversationList::_avatarUrl(qint64 userId, bool hasAvatar) const
{
    if (!hasAvatar)
        return {};
    return memberAvatarAddress(*_deps.prefs, userId, PersonPictureStore::instance());
}

QVariantList PrivateConversationList::peopleRows() const
{
    QSet<qint64> listed;
    for (const auto &c : _rows->rows())
        listed.insert(c.userId);
    QVariantList out;
    for (const auto &p : _people) {
        QString status;
        if (p.online)
            status = QStringLiteral("Online");
        else if (!p.team.isEmpty())
            status = p.team;
        else
            status = prettyRole(p.role);
        out << QVariantMap {
            { QStringLiteral("userId"), p.userId },
            { QStringLiteral("displayName"), p.displayName },
            { QStringLiteral("handle"), p.handle.trimmed() },
            { QStringLiteral("online"), p.online },
            { QStringLiteral("status"), status },
            { QStringLiteral("action"), listed.contains(p.userId) ? QStringLiteral("Open") : QStringLiteral("Message") },
            { QStringLiteral("avatarUrl"), _avatarUrl(p.userId, p.hasAvatar) },
        };
    }
    return out;
}

void PrivateConversationList::_onQueryChanged()
{
    const QString query = _tab ? _tab->query() : QString();
    if (query == _lastQuery)
        return;
    _lastQuery = query;
    if (_peopleTimer) {
        _deps.clock->cancel(_peopleTimer);
        _peopleTimer = 0;
    }
    const QString trimmed = query.trimmed();
    _peopleQuery = trimmed;
    if (trimmed.isEmpty()) {
        _people.clear();
        _findingPeople = false;
        Q_EMIT peopleChanged();
        return;
    }
    _findingPeople = true;
    Q_EMIT peopleChanged();
    _peopleTimer = _deps.clock->schedule(peopleDelayMs, this, [this, trimmed] {
        _peopleTimer = 0;
        startDetached(_findPeople(trimmed), origin);
    });
}

QCoro::Task<> PrivateConversationList::_findPeople(QString trimmed)
{
    const std::weak_ptr<bool> token = _alive;
    CustomerChatService service(_deps.prefs);
    auto people = co_await service.searchRecipients(trimmed);
    if (!alive(token) || _peopleQuery != trimmed)
        co_return;
    sortPeople(people, _rows->rows());
    _people = std::move(people);
    _findingPeople = false;
    Q_EMIT peopleChanged();
}

void PrivateConversationList::_showingNothing()
{
    if (_tab)
        _tab->showing(std::nullopt, std::nullopt);
}

void PrivateConversationList::openThread(qint64 userId, const QString &name)
{
    qint64 waiting = 0;
    for (const auto &c : _rows->rows()) {
        if (c.userId == userId)
            waiting = c.unread;
    }
    if (_windowWidth >= inPlaceFrom) {
        _openPeer = userId;
        _openPeerName = name;
        _openPeerWaiting = waiting;
        _openGroupScope.reset();
        _openGroupId.reset();
        Q_EMIT openChanged();
        if (_tab)
            _tab->showing(ChatScope::private_, userId);
        return;
    }
    if (_tab)
        _tab->showing(ChatScope::private_, userId);
    const QVariantMap inputs {
        { QStringLiteral("userId"), userId },
        { QStringLiteral("displayName"), name },
        { QStringLiteral("canRead"), _tab && _tab->privateAllowed() },
        { QStringLiteral("canSend"), _tab && _tab->privateSendAllowed() },
        { QStringLiteral("embedded"), false },
        { QStringLiteral("unreadWhenOpened"), waiting },
    };
    const std::weak_ptr<bool> token = _alive;
    _deps.pushPage(QStringLiteral("private_chat"), inputs, [this, token] {
        if (!alive(token))
            return;
        _showingNothing();
        load();
    });
}

int PrivateConversationList::waitingInGroup(int row) const
{
    if (!_tab || row < 0 || row >= _tab->groupRows().size())
        return 0;
    const GroupChatRow &group = _tab->groupRows().at(row);
    if (group.scope == ChatScope::group)
        return int(group.groupId ? CustomerChatService::unreadByGroup().value().value(*group.groupId, 0) : 0);
    return int(_tab->unread().value(group.scope, 0));
}

void PrivateConversationList::openGroup(int row)
{
    if (!_tab || row < 0 || row >= _tab->groupRows().size())
        return;
    const GroupChatRow &group = _tab->groupRows().at(row);
    if (_windowWidth < inPlaceFrom) {
        _tab->showing(group.scope, std::nullopt);
        QVariantMap inputs = group.toVariant();
        inputs.insert(QStringLiteral("embedded"), false);
        inputs.insert(QStringLiteral("unreadWhenOpened"), waitingInGroup(row));
        inputs.insert(QStringLiteral("profileOpener"), QVariant::fromValue<QObject *>(_tab.data()));
        const std::weak_ptr<bool> token = _alive;
        _deps.pushPage(QStringLiteral("group_chat"), inputs, [this, token] {
            if (alive(token))
                _showingNothing();
        });
        return;
    }
    _openGroupScope = group.scope;
    _openGroupId = group.groupId;
    _openPeer.reset();
    Q_EMIT openChanged();
    _tab->showing(group.scope, std::nullopt);
}

std::optional<QVariantMap> PrivateConversationList::_openGroupRowNow() const
{
    if (!_openGroupScope || !_tab)
        return std::nullopt;
    const auto &rows = _tab->groupRows();
    for (int i = 0; i < rows.size(); ++i) {
        const auto &row = rows.at(i);
        if (row.scope != *_openGroupScope || (row.scope == ChatScope::group && row.groupId != _openGroupId))
            continue;
        QVariantMap inputs = row.toVariant();
        inputs.insert(QStringLiteral("unreadWhenOpened"), waitingInGroup(i));
        return inputs;
    }
    return std::nullopt;
}

QString PrivateConversationList::openKind() const
{
    if (_openGroupRowNow())
        return QStringLiteral("group");
    return _openPeer ? QStringLiteral("private") : QString();
}

QVariantMap PrivateConversationList::openInputs() const
{
    QVariantMap inputs;
    if (const auto group = _openGroupRowNow()) {
        inputs = *group;
    } else if (_openPeer) {
        inputs = {
            { QStringLiteral("userId"), *_openPeer },
            { QStringLiteral("displayName"), _openPeerName },
            { QStringLiteral("canRead"), _tab && _tab->privateAllowed() },
            { QStringLiteral("canSend"), _tab && _tab->privateSendAllowed() },
            { QStringLiteral("unreadWhenOpened"), _openPeerWaiting },
        };
    } else {
        return {};
    }
    inputs.insert(QStringLiteral("embedded"), true);
    return inputs;
}

QString PrivateConversationList::openIdentity() const
{
    const QString prefix = wide() ? QStringLiteral("detail-") : QStringLiteral("pane-");
    if (const auto group = _openGroupRowNow())
        return prefix + QStringLiteral("group-") + group->value(QStringLiteral("scope")).toString() + QLatin1Char('-')
            + QString::number(group->value(QStringLiteral("groupId")).toLongLong());
    return _openPeer ? prefix + QString::number(*_openPeer) : QString();
}

void PrivateConversationList::closeOpen()
{
    if (_openGroupRowNow())
        _openGroupScope.reset();
    else
        _openPeer.reset();
    Q_EMIT openChanged();
    _showingNothing();
}

void PrivateConversationList::_onPeerRequest()
{
    if (!_tab || !_tab->peerRequest() || _tab->peerRequestCount() == _seenPeerRequest)
        return;
    _seenPeerRequest = _tab->peerRequestCount();
    const ChatPeer peer = *_tab->peerRequest();
    const std::weak_ptr<bool> token = _alive;
    QMetaObject::invokeMethod(
        this,
        [this, token, peer] {
            if (alive(token))
                openThread(peer.id, peer.name);
        },
        Qt::QueuedConnection);
}

void PrivateConversationList::_onScopeRequest()
{
    if (!_tab || _tab->scopeRequestCount() == _seenScopeRequest)
        return;
    _seenScopeRequest = _tab->scopeRequestCount();
    const auto scope = _tab->scopeRequest();
    const auto &rows = _tab->groupRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).scope != scope)
            continue;
        const std::weak_ptr<bool> token = _alive;
        QMetaObject::invokeMethod(
            this,
            [this, token, i] {
                if (alive(token))
                    openGroup(i);
            },
            Qt::QueuedConnection);
        return;
    }
}

void PrivateConversationList::_onGroupsChanged()
{
    Q_EMIT openChanged(); // the open row's texts or gates may have moved
    if (_openGroupScope != ChatScope::channel || !_tab)
        return;
    const auto &rows = _tab->groupRows();
    const bool channelListed = std::any_of(rows.begin(), rows.end(), [](const GroupChatRow &r) { return r.scope == ChatScope::channel; });
    if (channelListed)
        return;
    // The user left the channel: its open conversation closes.
    _openGroupScope.reset();
    Q_EMIT openChanged();
    _showingNothing();
}

void PrivateConversationList::pin(qint64 userId, bool pinned)
{
    startDetached(_pin(userId, pinned), origin);
}

QCoro::Task<> PrivateConversationList::_pin(qint64 userId, bool pinned)
{
    const std::weak_ptr<bool> token = _alive;
    QList<PrivateConversation> rows = _rows->rows();
    for (auto &c : rows) {
        if (c.userId == userId)
            c.pinned = pinned;
    }
    sortConversations(rows);
    _rows->apply(rows);
    ++_loadGeneration;
    Q_EMIT conversationsChanged();
    CustomerChatService service(_deps.prefs);
    const bool done = co_await service.pinConversation(pinned, userId);
    if (!alive(token))
        co_return;
    if (!done)
        AppNotifications::instance().warning(
            pinned ? QStringLiteral("That could not be pinned.") : QStringLiteral("That could not be unpinned."), {},
            QStringLiteral("pin"));
    co_await loadNow(true);
}

QString PrivateConversationList::deleteQuestion() const
{
    return _perms.chatClearBoth() ? QStringLiteral("Empty it here, or on their phone as well.")
                                  : QStringLiteral("It is emptied here and leaves your list. They keep theirs.");
}

void PrivateConversationList::deleteConversation(qint64 userId, const QString &choice)
{
    if (choice != QLatin1String("me") && choice != QLatin1String("both"))
        return;
    startDetached(_delete(userId, choice == QLatin1String("both")), origin);
}

QCoro::Task<> PrivateConversationList::_delete(qint64 userId, bool both)
{
    const std::weak_ptr<bool> token = _alive;
    CustomerChatService service(_deps.prefs);
    const bool done = co_await service.clearConversation(both, userId);
    if (!alive(token))
        co_return;
    if (!done) {
        AppNotifications::instance().warning(QStringLiteral("That chat could not be deleted."), {}, QStringLiteral("error"));
        co_return;
    }
    QList<PrivateConversation> rows = _rows->rows();
    rows.removeIf([userId](const PrivateConversation &c) { return c.userId == userId; });
    _rows->apply(rows);
    ++_loadGeneration;
    Q_EMIT conversationsChanged();
    co_await loadNow(true);
}

} // namespace zelmor
