/*
 * Reads people from "/members" and keeps one directory for the whole process. fetch() replaces
 * that directory with the answer for page 1, loadMore() appends the following branch page to it,
 * and findPeople() returns matches without touching it. Each gets a token, posts, unwraps "data"
 * and parses it, then hands the people to _learn(). fetch() and loadMore() also share a running
 * request through a slot in the common state and raise the revision after storing. clearCache()
 * moves the generation, which both compare after their last wait, so an answer to an older request
 * is dropped.
 */
#include "core/members/customer_members_service.h"

#include "core/account/my_account.h"
#include "core/async/async.h"
#include "core/helper/ordered_json.h"
#include "core/helper/variant_kinds.h"
#include "core/media/person_picture_store.h"
#include "core/members/directory_names.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/rank/known_ranks.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QLoggingCategory>
#include <QSet>

namespace zelmor {

namespace {

Q_LOGGING_CATEGORY(membersLog, "zelmor.members")

const QString membersPath = QStringLiteral("/members");

// Process-wide: every service object shares the cache and the two requests in flight.
struct MembersState
{
    std::optional<MembersDirectory> cache;
    // Filled only while a run is suspended. Callers copy the handle out before waiting, because
    // the slot can be emptied under them.
    std::optional<Shared<MembersFetched>> fetching;
    std::optional<Shared<bool>> loadingMore;
    // Moves when the cache is cleared: answers to requests made before it are not kept.
    quint64 generation = 0;
};

MembersState &state()
{
    static MembersState members;
    return members;
}

HttpOptions membersOptions()
{
    HttpOptions options;
    // Idempotent reads, but the single flight already shares one; a 403 must come back as is.
    options.extra.insert(QStringLiteral("zelmor_skip_retry"), true);
    return options;
}

// The answer's "data" when "ok" is true and "data" an object.
std::optional<QVariantMap> dataOf(const HttpResponse &response)
{
    if (!isMap(response.data))
        return std::nullopt;
    // An answer whose "ok" is not true gives the same nothing as an unreadable one, so callers
    // cannot tell the two apart.
    const QVariantMap answer = asMap(response.data);
    if (!isTrue(answer.value(QStringLiteral("ok"))) || !isMap(answer.value(QStringLiteral("data"))))
        return std::nullopt;
    return asMap(answer.value(QStringLiteral("data")));
}

// The parameters are taken by value because the coroutine outlives the call expression: the shared
// pointer keeps the store alive across the wait. Exceptions from the client pass through to the
// caller, which turns them into a status.
QCoro::Task<std::optional<QVariantMap>> post(std::shared_ptr<SharedPrefsStorageService> store, OrderedJson body)
{
    const QVariant data = QVariant::fromValue(body);
    const QVariantMap noQuery;
    const HttpOptions options = membersOptions();
    const HttpResponse response = co_await CustomerApiClient::instance().clientFor(*store)->post(membersPath, data, noQuery, options);
    co_return dataOf(response);
}

QCoro::Task<std::optional<QString>> tokenOf(std::shared_ptr<SharedPrefsStorageService> store)
{
    auto token = co_await CustomerApiClient::instance().token(*store);
    // A token of spaces only counts as none, but a usable one is returned as stored, not trimmed.
    if (!token || token->trimmed().isEmpty())
        co_return std::nullopt;
    co_return token;
}

// The failure's status, for the log (never the address or the body).
int statusOf(std::exception_ptr error)
{
    // Rethrowing lets one function sort every kind of failure for the three callers. 0 stands for
    // a failure without an HTTP status, and those are the ones whose cause is logged here.
    try {
        std::rethrow_exception(error);
    } catch (const HttpRequestError &failed) {
        if (failed.statusCode() == 0)
            qCDebug(membersLog) << "members request failed:" << httpErrorKindName(failed.kind());
        return failed.statusCode();
    } catch (const std::exception &failed) {
        qCDebug(membersLog) << "members request failed:" << failed.what();
        return 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

CustomerMembersService::CustomerMembersService(std::shared_ptr<SharedPrefsStorageService> store)
    : _store(std::move(store))
{ }

// Gives a copy, so a directory held by a caller does not change when a later fetch or page is
// stored.
std::optional<MembersDirectory> CustomerMembersService::cached()
{
    return state().cache;
}

MembersRevision &CustomerMembersService::revision()
{
    return MembersRevision::instance();
}

void CustomerMembersService::clearCache()
{
    auto &members = state();
    // Moved even when nothing is cached, since a first fetch may be under way and its answer must
    // be dropped too.
    ++members.generation;
    // Requests under way finish for their waiters, but later callers start afresh.
    members.fetching.reset();
    members.loadingMore.reset();
    if (!members.cache)
        return;
    members.cache.reset();
    revision().raise();
}

int CustomerMembersService::_sizeCovering(qsizetype cachedBranch)
{
    // The smallest allowed size that holds the cached list: 0 or 50 members give 50, 51 give 100,
    // 120 give 200, and anything above 200 stays at 200.
    for (const int size : { 25, 50, 100, 200 })
        if (size >= cachedBranch && size >= 50)
            return size;
    return 200;
}

void CustomerMembersService::_learn(const QList<DirectoryMember> &members)
{
    DirectoryNames::instance().rememberAll(members);
    for (const DirectoryMember &member : members) {
        KnownRanks::instance().remember(member.id, member.rank, member.teamRank);
        // An absent version reads as 0 and leaves the picture store alone; a version of 3 is
        // passed on as 3000.
        if (member.avatarVersion > 0)
            PersonPictureStore::instance().movedTo(member.id, member.avatarVersion * 1000);
    }
}

QCoro::Task<MembersFetched> CustomerMembersService::fetch()
{
    auto &members = state();
    if (members.fetching && !members.fetching->isDone()) {
        // The copy keeps the run reachable while this caller waits, even if clearCache() or the
        // end of the run empties the slot.
        const Shared<MembersFetched> running = *members.fetching;
        co_return co_await running;
    }
    const Shared<MembersFetched> mine = Shared<MembersFetched>::start(_fetch());
    // The task starts at once and may end without suspending, for example when no token is found.
    // Such a run never enters the slot, as there is nothing left to share.
    if (!mine.isDone()) {
        members.fetching = mine;
        // Forgotten when it ends, unless a clear or a newer run took the slot meanwhile.
        mine.whenDone([] {
            auto &slot = state().fetching;
            if (slot && slot->isDone())
                slot.reset();
        });
    }
    co_return co_await mine;
}

QCoro::Task<MembersFetched> CustomerMembersService::_fetch()
{
    // The store and the generation are taken before the first wait. After it the coroutine uses
    // only this copy and static members, so it does not depend on the service object still
    // existing.
    auto store = _store;
    const quint64 generation = state().generation;
    const auto token = co_await tokenOf(store);
    if (!token)
        co_return MembersFetched {};
    // The room only decides whether the stored channel id counts: without a room name the id is
    // left out of the request.
    const QString room = store->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed();
    const QString channelId
        = room.isEmpty() ? QString() : store->getStringValue(PttSessionKeys::activeChannelId).value_or(QString()).trimmed();
    // Sizing page 1 by what is already loaded keeps a refresh from shortening a list that
    // loadMore() has grown: 120 cached members ask for 200, not 50.
    const qsizetype cachedBranch = state().cache ? state().cache->branch.size() : 0;

    OrderedJson body { { QStringLiteral("session_token"), *token } };
    if (!channelId.isEmpty())
        body.append({ QStringLiteral("active_channel_id"), channelId });
    body.append({ QStringLiteral("per_page"), _sizeCovering(cachedBranch) });
    body.append({ QStringLiteral("page"), 1 });

    std::optional<QVariantMap> data;
    try {
        data = co_await post(store, body);
    } catch (...) {
        const int status = statusOf(std::current_exception());
        qCInfo(membersLog) << "directory fetch failed, status" << status;
        // Only a 403 is told apart, as the closed menu. Any other failure gives nothing and leaves
        // the cached directory in place.
        if (status == 403)
            co_return MembersMenuClosed {};
        co_return MembersFetched {};
    }
    if (!data)
        co_return MembersFetched {};
    const auto parsed = MembersDirectory::fromJson(*data);
    if (parsed.isLeft()) {
        qCWarning(membersLog) << parsed.leftValue().message;
        co_return MembersFetched {};
    }
    const MembersDirectory directory = parsed.rightValue();
    // Another account or server took over while this was under way: its people are not ours.
    if (state().generation != generation)
        co_return MembersFetched {};

    // The channel list comes last because later entries overwrite earlier ones in DirectoryNames.
    // It is also the list me() searches first, so both prefer the same entry.
    _learn(directory.branch + directory.team + directory.channel);
    if (const auto me = directory.me()) {
        QVariantMap facts;
        if (!me->handle.isEmpty())
            facts.insert(QStringLiteral("handle"), me->handle);
        // The four rank facts go together or not at all. "has_team" is needed because a missing
        // team rank is sent as 0, which a real rank of 0 would otherwise look like.
        if (me->rank) {
            facts.insert(QStringLiteral("rank"), *me->rank);
            facts.insert(QStringLiteral("team_rank"), me->teamRank.value_or(0));
            facts.insert(QStringLiteral("has_team"), me->teamRank.has_value());
            facts.insert(QStringLiteral("team"), me->team.value_or(QString()));
        }
        MyAccount::instance().heard(*store, facts);
    }
    // Stored before the revision rises, so whoever reacts to the change and calls cached() gets
    // this directory.
    state().cache = directory;
    revision().raise();
    co_return directory;
}

// Single flight like fetch(): callers arriving during a run wait for it and get its result, so the
// same page is not requested twice at once.
QCoro::Task<bool> CustomerMembersService::loadMore()
{
    auto &members = state();
    if (members.loadingMore && !members.loadingMore->isDone()) {
        const Shared<bool> running = *members.loadingMore;
        co_return co_await running;
    }
    const Shared<bool> mine = Shared<bool>::start(_loadMore());
    if (!mine.isDone()) {
        members.loadingMore = mine;
        // Forgotten when it ends, unless a clear or a newer run took the slot meanwhile.
        mine.whenDone([] {
            auto &slot = state().loadingMore;
            if (slot && slot->isDone())
                slot.reset();
        });
    }
    co_return co_await mine;
}

QCoro::Task<bool> CustomerMembersService::_loadMore()
{
    auto store = _store;
    const quint64 generation = state().generation;
    const std::optional<MembersDirectory> start = state().cache;
    // Without a cached directory, or with no further page known, no request is made.
    if (!start || !start->paging || !start->paging->more)
        co_return false;
    const auto token = co_await tokenOf(store);
    if (!token)
        co_return false;
    const OrderedJson body { { QStringLiteral("session_token"), *token }, { QStringLiteral("scope"), QStringLiteral("branch") },
        { QStringLiteral("page"), start->paging->page + 1 }, { QStringLiteral("per_page"), morePageSize } };

    std::optional<QVariantMap> data;
    try {
        data = co_await post(store, body);
    } catch (...) {
        // A failure gives the same false as the last page. The cached paging is untouched, so
        // another call asks for the same page again.
        qCInfo(membersLog) << "load more failed, status" << statusOf(std::current_exception());
        co_return false;
    }
    if (!data)
        co_return false;
    const auto found = MembersDirectory::_list(data->value(QStringLiteral("branch")));
    const auto paging = BranchPage::fromJson(data->value(QStringLiteral("paging")));
    // Both parts are checked before anything is stored, so an unreadable paging cannot leave a
    // half-merged list.
    if (found.isLeft() || paging.isLeft()) {
        qCWarning(membersLog) << (found.isLeft() ? found.leftValue() : paging.leftValue()).message;
        co_return false;
    }
    if (state().generation != generation)
        co_return false;
    _learn(found.rightValue());

    // A fetch that finished meanwhile is the base.
    const MembersDirectory base = state().cache.value_or(*start);
    // Keeps each id once when pages overlap or the base has changed. With 1, 2, 3 cached, a page
    // of 3, 4, 4 gives 1, 2, 3, 4; the entry already listed stays and the newer copy is dropped.
    QSet<qint64> listed;
    for (const DirectoryMember &member : base.branch)
        listed.insert(member.id);
    QList<DirectoryMember> merged = base.branch;
    for (const DirectoryMember &member : found.rightValue())
        if (!listed.contains(member.id)) {
            listed.insert(member.id);
            merged.append(member);
        }
    // An answer without a paging object clears the stored paging: the next loadMore() then returns
    // false at once, and branchCount() falls back to the list's length.
    const std::optional<BranchPage> next = paging.rightValue();
    state().cache = base.withBranch(std::move(merged), next);
    revision().raise();
    co_return next && next->more;
}

QCoro::Task<std::optional<QList<DirectoryMember>>> CustomerMembersService::findPeople(QString query)
{
    auto store = _store;
    const QString trimmed = query.trimmed();
    // Nothing means a blank query, no token or a failure; an empty list means the search ran and
    // found nobody.
    if (trimmed.isEmpty())
        co_return std::nullopt;
    const auto token = co_await tokenOf(store);
    if (!token)
        co_return std::nullopt;
    // No page is asked for, so one search returns a single answer, requested at searchPageSize
    // people.
    const OrderedJson body { { QStringLiteral("session_token"), *token }, { QStringLiteral("scope"), QStringLiteral("branch") },
        { QStringLiteral("q"), trimmed }, { QStringLiteral("per_page"), searchPageSize } };
    std::optional<QVariantMap> data;
    try {
        data = co_await post(store, body);
    } catch (...) {
        qCInfo(membersLog) << "people search failed, status" << statusOf(std::current_exception());
        co_return std::nullopt;
    }
    if (!data)
        co_return std::nullopt;
    const auto found = MembersDirectory::_list(data->value(QStringLiteral("branch")));
    if (found.isLeft()) {
        qCWarning(membersLog) << found.leftValue().message;
        co_return std::nullopt;
    }
    _learn(found.rightValue());
    co_return found.rightValue();
}

} // namespace zelmor
