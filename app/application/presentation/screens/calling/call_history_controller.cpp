/*
 * Keeps a list of past calls and turns it into flat rows for a view. Opening shows cached entries
 * first, then merges in the newest page from the server, again on each tick, and whenever the
 * application becomes active; scrolling near the end appends older pages. Each of these paths
 * changes the entries and ends in _build(), which makes day headings and call rows and hands them
 * to the row model. The model compares old and new rows so that delegates are not all redrawn.
 * Replies that arrive after close() or destruction are ignored.
 */
#include "application/presentation/screens/calling/call_history_controller.h"

#include "core/account/my_account.h"
#include "core/async/async.h"
#include "core/calling/call_history_cache.h"
#include "core/calling/call_history_texts.h"
#include "core/calling/customer_call_service.h"
#include "core/calling/group_call_selection.h"
#include "core/chat/blocked_users.h"
#include "core/di/service_locator.h"
#include "core/media/person_picture_store.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QGuiApplication>

#include <algorithm>

namespace zelmor {

namespace {

const QString origin = QStringLiteral("CallHistoryController");

// The store is passed as a shared pointer by value, so it stays alive while the request is
// suspended even if the controller goes. The reply is awaited here rather than the task handed on,
// because the call service is local and must last until the answer. No id asks for the newest
// page.
QCoro::Task<CallHistoryPage> askServer(std::shared_ptr<SharedPrefsStorageService> prefs, std::optional<qint64> beforeId)
{
    CustomerCallService calls(*prefs);
    co_return co_await calls.history(beforeId);
}

QCoro::Task<bool> hasSession(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    const auto token = co_await CustomerApiClient::instance().token(*prefs);
    // A token of nothing but spaces counts as no session.
    co_return token && !token->trimmed().isEmpty();
}

QString toneOf(const CallLogEntry &entry)
{
    // The outcome is tested before the direction, so a failed outgoing call is "error" and not
    // "primary".
    const CallOutcome result = entry.result();
    if (result == CallOutcome::missed || result == CallOutcome::failed)
        return QStringLiteral("error");
    return entry.outgoing ? QStringLiteral("primary") : QStringLiteral("tertiary");
}

// A row against the one at its place before: every call row carries its entry's index, which
// moves by one for each call put on top, so rows compared with it would all differ and a new call
// would redraw every delegate in place (a row under the user's finger would change or be remade).
enum class RowMatch { same, moved, other };

RowMatch matchOf(const QVariant &was, const QVariant &now)
{
    if (was == now)
        return RowMatch::same;
    // Comparing without the index tells a shifted row from a changed one: a call going from index
    // 3 to 4 with all else equal is "moved". Heading rows carry no index, so they are either the
    // same or other.
    QVariantMap left = was.toMap();
    QVariantMap right = now.toMap();
    left.remove(QStringLiteral("index"));
    right.remove(QStringLiteral("index"));
    return left == right ? RowMatch::moved : RowMatch::other;
}

} // namespace

CallHistoryController::CallHistoryController(QObject *parent)
    : CallHistoryController(
        CallHistoryCache::instance(), Clock::instance(), BlockedUsers::instance(), {}, sl().get<SharedPrefsStorageService>(), parent)
{
    // The other constructor has already checked the store, and the fetch it received was empty.
    // The bound function gets its own share of the store, independent of the controller's
    // lifetime.
    std::shared_ptr<SharedPrefsStorageService> prefs = _prefs;
    _fetch = std::bind_front(&askServer, prefs);
}

CallHistoryController::CallHistoryController(CallHistoryCache &cache, Clock &clock, BlockedUsers &blocked, Fetch fetch,
    std::shared_ptr<SharedPrefsStorageService> prefs, QObject *parent)
    : QObject(parent)
    , _cache(cache)
    , _clock(clock)
    , _blocked(blocked)
    , _fetch(std::move(fetch))
    , _prefs(std::move(prefs))
{
    // Checked here because open() and the row building use the store without testing it again.
    if (!_prefs)
        throw StateError(QStringLiteral("The call history needs the preferences store."));
}

CallHistoryController::~CallHistoryController()
{
    close();
}

void CallHistoryController::open()
{
    // Works once per controller: the flag is never reset, so a closed controller cannot be opened
    // again.
    if (_opened)
        return;
    _opened = true;
    // The permissions have to be read before the first _build(), which asks canCallBack() for
    // every entry.
    _perms = AppPermissions::of(*_prefs);
    // Without a GUI application the cast gives null, and only the ticker and direct calls refresh
    // the list.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        _connections << connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refresh();
        });
    // Blocking or unblocking someone changes who may be called back, so the rows are built again
    // without asking the server.
    _connections << connect(&_blocked, &BlockedUsers::changed, this, &CallHistoryController::_build);
    if (const auto cached = _cache.read()) {
        _entries = *cached;
        _loading = false;
    }
    // Runs even without a cache, so the model and view have a defined state before the server
    // answers.
    _build();
    startDetached(_readSession(), origin);
    refresh();
    _ticker = std::make_unique<Ticker>(_clock, refreshMs, this, [this] { refresh(); });
}

// Pictures are asked for only with a session.
QCoro::Task<> CallHistoryController::_readSession()
{
    QPointer<CallHistoryController> self(this);
    const bool session = co_await hasSession(_prefs);
    // The pointer is tested first, since a deleted controller has no _closed to read. The first
    // rows are built without pictures; the second _build() adds them once a session is known.
    if (!self || _closed || !session)
        co_return;
    _avatarsAllowed = true;
    _build();
}

void CallHistoryController::close()
{
    // Set first, so that requests still waiting find it when they resume and leave without
    // touching the list. A second call, such as the destructor's after an explicit close, finds no
    // ticker and no connections.
    _closed = true;
    _ticker.reset();
    for (const auto &connection : std::as_const(_connections))
        disconnect(connection);
    _connections.clear();
}

void CallHistoryController::refresh()
{
    if (_closed)
        return;
    startDetached(_refresh(), origin);
}

QCoro::Task<> CallHistoryController::_refresh()
{
    QPointer<CallHistoryController> self(this);
    const CallHistoryPage page = co_await _fetch(std::nullopt);
    if (!self || self->_closed)
        co_return;
    _entries = mergeFreshCallHistory(page.calls, _entries);
    _loading = false;
    // Only the first useful page sets the cursor. If scrolling has moved it to 40 and a refresh
    // brings a newest page whose next id is 80, it stays at 40; otherwise the pages already loaded
    // would be fetched again. A refresh can raise _hasMore but never lowers it, as the newest page
    // does not tell where the older ones end.
    if (!(_cursor && page.calls.isEmpty())) {
        if (page.hasMore)
            _hasMore = true;
        if (!_cursor)
            _cursor = page.nextBeforeId;
    }
    _cache.write(_entries);
    _build();
}

void CallHistoryController::scrolled(double toEnd)
{
    if (_closed || !_hasMore || _pageRunning || !_cursor)
        return;
    if (toEnd < loadMoreWithin)
        startDetached(_loadMore(), origin);
}

QCoro::Task<> CallHistoryController::_loadMore()
{
    if (!_cursor || _pageRunning)
        co_return;
    // Raised before the wait, so the many scroll events during a request cannot start a second
    // page. The signal after it shows the loading state without building the rows again.
    _pageRunning = true;
    _loadingMore = true;
    Q_EMIT viewChanged();
    QPointer<CallHistoryController> self(this);
    const CallHistoryPage page = co_await _fetch(_cursor);
    if (!self || self->_closed)
        co_return;
    _pageRunning = false;
    _loadingMore = false;
    // Here the known entries come first and the older page second. The cache is not written now;
    // the next refresh stores the merged list.
    _entries = mergeCallHistory(_entries, page.calls);
    _cursor = page.nextBeforeId;
    _hasMore = page.hasMore;
    _build();
}

// Decides both whether a row offers calling back and whether callAgain() goes ahead. A single call
// needs the start permission and a first callable person who is not blocked.
bool CallHistoryController::canCallBack(const CallLogEntry &entry) const
{
    if (!_perms.callStart())
        return false;
    const QList<qint64> ids = entry.callablePeerIds();
    const QSet<qint64> &blocked = _blocked.ids();
    if (entry.isGroup()) {
        if (!_perms.groupCall())
            return false;
        const qint64 own = MyAccount::instance().userId();
        // A group call needs at least two people who can still be picked: of four callable ids
        // with two refused, two remain and the call is offered; with three refused it is not.
        qsizetype pickable = 0;
        for (const qint64 id : ids)
            if (groupCallPickRefusal(id, own, blocked) == GroupCallPickRefusal::none)
                ++pickable;
        return pickable > 1;
    }
    return !ids.isEmpty() && !blocked.contains(ids.first());
}

// The index counts entries, not rows, because headings take up rows too. The right to call is
// checked again, since the row may have been drawn earlier.
void CallHistoryController::callAgain(int index)
{
    if (index < 0 || index >= _entries.size())
        return;
    const CallLogEntry &entry = _entries.at(index);
    if (!canCallBack(entry)) {
        AppNotifications::instance().warning(cannotCallText);
        return;
    }
    const QList<qint64> ids = entry.callablePeerIds();
    if (!entry.isGroup()) {
        Q_EMIT callWanted(entry.peerName, ids.first());
        return;
    }
    // Blocked people are left out, so the new group can be smaller than the old one.
    QVariantList open;
    for (const qint64 id : ids)
        if (!_blocked.isBlocked(id))
            open.append(id);
    Q_EMIT groupCallWanted(open);
}

// An index outside the list gives an empty map. All facts are worked out against one reading of
// the clock, and the people are listed for group calls only.
QVariantMap CallHistoryController::details(int index) const
{
    if (index < 0 || index >= _entries.size())
        return {};
    const CallLogEntry &entry = _entries.at(index);
    const QDateTime now = _clock.now();
    QVariantList facts;
    for (const CallDetailsFact &fact : callDetailsFacts(entry, now))
        facts.append(QVariantMap { { QStringLiteral("label"), fact.label }, { QStringLiteral("value"), fact.value } });
    QVariantList peers;
    if (entry.isGroup())
        for (const CallLogPeer &peer : entry.peers)
            peers.append(QVariantMap { { QStringLiteral("name"), peer.name }, { QStringLiteral("initial"), callInitial(peer.name) },
                { QStringLiteral("answered"), peer.answered } });
    const CallOutcome result = entry.result();
    return {
        { QStringLiteral("index"), index },
        { QStringLiteral("group"), entry.isGroup() },
        { QStringLiteral("title"), entry.isGroup() ? QStringLiteral("Group call") : entry.peerName },
        { QStringLiteral("glyph"), callIconGlyph(callOutcomeIcon(entry.isGroup(), result, entry.outgoing)) },
        { QStringLiteral("iconError"), result == CallOutcome::missed || result == CallOutcome::failed },
        { QStringLiteral("facts"), facts },
        { QStringLiteral("peers"), peers },
        { QStringLiteral("canCallBack"), canCallBack(entry) },
    };
}

// Two calls on one day and a third on another give heading, 0, 1, heading, 2: the third call has
// index 2 but stands in row 4. Twice the entry count is reserved for the case where each call has
// its own heading.
void CallHistoryController::_build()
{
    const QDateTime now = _clock.now();
    QVariantList rows;
    rows.reserve(_entries.size() * 2);
    QString heading;
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        const CallLogEntry &entry = _entries.at(i);
        // The test for the first entry guarantees a heading at the top, even if its text were
        // equal to the empty starting value.
        if (const QString day = callHistoryHeading(entry, now); i == 0 || day != heading) {
            heading = day;
            rows.append(QVariantMap { { QStringLiteral("heading"), day } });
        }
        const QString title = callHistoryTitle(entry);
        const QString summary = callHistorySummary(entry, now);
        const bool group = entry.isGroup();
        const CallOutcome result = entry.result();
        QString spoken = title + QStringLiteral(", ") + summary;
        if (group)
            spoken += QStringLiteral(", group call with ") + QString::number(entry.peerCount) + QStringLiteral(" people");
        QString avatar;
        if (!group && entry.peerHasAvatar && _avatarsAllowed)
            avatar = memberAvatarAddress(*_prefs, entry.peerId, PersonPictureStore::instance());
        rows.append(QVariantMap {
            { QStringLiteral("index"), int(i) },
            { QStringLiteral("title"), title },
            { QStringLiteral("summary"), summary },
            { QStringLiteral("glyph"), callIconGlyph(callOutcomeIcon(group, result, entry.outgoing)) },
            { QStringLiteral("tone"), toneOf(entry) },
            { QStringLiteral("titleError"), result == CallOutcome::missed || result == CallOutcome::failed },
            { QStringLiteral("group"), group },
            { QStringLiteral("initial"), callInitial(entry.peerName) },
            { QStringLiteral("avatarUrl"), avatar },
            { QStringLiteral("canCallBack"), canCallBack(entry) },
            { QStringLiteral("callHint"),
                group ? QStringLiteral("Start this group call again")
                      : QStringLiteral("Call ") + entry.peerName + QStringLiteral(" back") },
            { QStringLiteral("spoken"), spoken },
        });
    }
    _rows = std::move(rows);
    // The model is updated before the signal, so a listener finds the rows already in place.
    _rowModel.set(_rows);
    Q_EMIT viewChanged();
}

QVariant CallHistoryRows::data(const QModelIndex &index, int role) const
{
    // There is one role, and it delivers the whole row map; any other role or an invalid place
    // gives an empty value.
    if (!index.isValid() || index.row() >= _rows.size() || role != Qt::UserRole)
        return {};
    return _rows.at(index.row());
}

QHash<int, QByteArray> CallHistoryRows::roleNames() const
{
    return { { Qt::UserRole, QByteArrayLiteral("row") } };
}

void CallHistoryRows::set(const QVariantList &rows)
{
    // The rows both lists share at their start and at their end stay; the middle is replaced.
    const qsizetype oldSize = _rows.size();
    const qsizetype newSize = rows.size();
    // New places of rows that stay but now stand at another index.
    QList<qsizetype> moved;
    // Example: the old rows H, a0, b1 become H, n0, a1, b2. The head keeps H and stops at n0; the
    // tail then matches b and a as moved to places 3 and 2. Nothing is left of the old middle, so
    // one row is inserted at place 1 and one signal covers places 2 to 3.
    qsizetype head = 0;
    for (; head < oldSize && head < newSize; ++head) {
        const RowMatch match = matchOf(_rows.at(head), rows.at(head));
        if (match == RowMatch::other)
            break;
        if (match == RowMatch::moved)
            moved << head;
    }
    qsizetype tail = 0;
    // Taking the head off both limits keeps a row from being counted in both the head and the
    // tail.
    for (; tail < oldSize - head && tail < newSize - head; ++tail) {
        const RowMatch match = matchOf(_rows.at(oldSize - 1 - tail), rows.at(newSize - 1 - tail));
        if (match == RowMatch::other)
            break;
        if (match == RowMatch::moved)
            moved << newSize - 1 - tail;
    }
    const qsizetype oldMiddle = oldSize - head - tail;
    const qsizetype newMiddle = newSize - head - tail;
    // As many middle rows as both lists have are overwritten in place; only the difference in
    // length is removed or inserted behind them. The stored rows change strictly between the begin
    // and end calls, as Qt's item models require.
    const qsizetype changed = std::min(oldMiddle, newMiddle);
    for (qsizetype i = 0; i < changed; ++i)
        _rows[head + i] = rows.at(head + i);
    if (changed > 0)
        Q_EMIT dataChanged(index(int(head)), index(int(head + changed - 1)));
    if (oldMiddle > changed) {
        beginRemoveRows({}, int(head + changed), int(head + oldMiddle - 1));
        _rows.remove(head + changed, oldMiddle - changed);
        endRemoveRows();
    } else if (newMiddle > changed) {
        beginInsertRows({}, int(head + changed), int(head + newMiddle - 1));
        for (qsizetype i = changed; i < newMiddle; ++i)
            _rows.insert(head + i, rows.at(head + i));
        endInsertRows();
    }
    // One signal for each run of neighbours (a call on top moves every row below it).
    std::sort(moved.begin(), moved.end());
    // The collected places belong to the new list, so they are valid only now that the rows have
    // their new length. Sorting is needed because the tail was gathered from the end backwards.
    for (qsizetype i = 0; i < moved.size();) {
        qsizetype end = i;
        while (end + 1 < moved.size() && moved.at(end + 1) == moved.at(end) + 1)
            ++end;
        for (qsizetype k = i; k <= end; ++k)
            _rows[moved.at(k)] = rows.at(moved.at(k));
        Q_EMIT dataChanged(index(int(moved.at(i))), index(int(moved.at(end))));
        i = end + 1;
    }
}

QCoro::Task<std::optional<QString>> personAvatarUrl(qint64 userId)
{
    std::shared_ptr<SharedPrefsStorageService> prefs = sl().get<SharedPrefsStorageService>();
    // Ids below 1 are refused before the session is asked for. A missing session and an empty
    // address give the same "no picture" answer, so callers have one case to test.
    if (userId < 1)
        co_return std::nullopt;
    const bool session = co_await hasSession(prefs);
    if (!session)
        co_return std::nullopt;
    const QString address = memberAvatarAddress(*prefs, userId, PersonPictureStore::instance());
    co_return address.isEmpty() ? std::nullopt : std::optional(address);
}

} // namespace zelmor
