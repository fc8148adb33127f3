#pragma once

// The people directory over the customer API: fetch (single flight, cached for the process),
// branch paging and branch search. Every successful answer teaches the names, ranks, picture
// versions and the own account what it holds. Failures are values, never exceptions.
#include "core/members/directory_member.h"
#include "core/members/members_neighbours.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

class SharedPrefsStorageService;

// The server refused the directory with 403: the people menu is off for this account.
struct MembersMenuClosed
{
    bool operator==(const MembersMenuClosed &) const = default;
};

// What a fetch gives: nothing (no token, a failed exchange, an unreadable answer), a directory,
// or the closed menu. In a coroutine, co_return `MembersFetched {}` for nothing: a bare
// std::monostate lands in the task's own empty slot and reads as a broken result.
using MembersFetched = std::variant<std::monostate, MembersDirectory, MembersMenuClosed>;

class CustomerMembersService final : public MembersNeighbours
{
public:
    static constexpr int searchPageSize = 200;
    static constexpr int morePageSize = 50;

    explicit CustomerMembersService(std::shared_ptr<SharedPrefsStorageService> store);

    QCoro::Task<MembersFetched> fetch();
    // Whether the branch list has further pages after the one loaded.
    QCoro::Task<bool> loadMore();
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString query) override;

    // The process-wide cache and change counter.
    [[nodiscard]] static std::optional<MembersDirectory> cached();
    [[nodiscard]] static MembersRevision &revision();
    // The active account or server changed: the cache goes and `revision` rises (when it held
    // anything). Requests in flight land in the cleared cache only if they began after this.
    static void clearCache();

    // The page size that covers `cachedBranch` members: 50, 100 or 200.
    [[nodiscard]] static int _sizeCovering(qsizetype cachedBranch);

private:
    QCoro::Task<MembersFetched> _fetch();
    QCoro::Task<bool> _loadMore();
    static void _learn(const QList<DirectoryMember> &members);

    std::shared_ptr<SharedPrefsStorageService> _store;
};

} // namespace zelmor
