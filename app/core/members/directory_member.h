#pragma once

// The people directory as the server answers it: one person, the branch paging and one whole
// answer. Readers never throw: a malformed answer is a value that says what was wrong.
#include "core/helper/either.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace zelmor {

// What made an answer unreadable.
struct MembersFormatError
{
    QString message;
};

template <typename T> using MembersParse = Either<MembersFormatError, T>;

// One person of the directory.
struct DirectoryMember
{
    qint64 id = 0;
    QString name = QStringLiteral("Member");
    QString handle {};
    QString role = QStringLiteral("member");
    bool online = false;
    bool hasAvatar = false;
    bool isSelf = false;
    qint64 avatarVersion = 0;
    qint64 speakingRank = 0;
    std::optional<QString> team {};
    // As the server sent them (not clamped).
    std::optional<qint64> rank {};
    std::optional<qint64> teamRank {};
    // Shown as the server wrote it.
    std::optional<QString> lastSeen {};

    // Fails for an entry without a numeric "id" or with a non-numeric "avatar_version" or
    // "speaking_rank".
    static MembersParse<DirectoryMember> fromJson(const QVariantMap &json);

    bool operator==(const DirectoryMember &) const = default;
};

// The paging of the branch list.
struct BranchPage
{
    qint64 page = 1;
    qint64 total = 0;
    bool more = false;

    // None (as the value) unless `value` is an object; fails on a non-numeric "page", "pages"
    // or "total".
    static MembersParse<std::optional<BranchPage>> fromJson(const QVariant &value);

    bool operator==(const BranchPage &) const = default;
};

// One directory answer.
struct MembersDirectory
{
    bool channelScope = false;
    bool teamScope = false;
    bool branchScope = false;
    QList<DirectoryMember> channel;
    QList<DirectoryMember> team;
    QList<DirectoryMember> branch;
    std::optional<BranchPage> paging;

    // From the answer's "data" object.
    static MembersParse<MembersDirectory> fromJson(const QVariantMap &data);
    // One member per object element of a list; anything else gives an empty list.
    static MembersParse<QList<DirectoryMember>> _list(const QVariant &value);

    // The user: first in the channel, then the team, then the branch list.
    [[nodiscard]] std::optional<DirectoryMember> me() const;
    // The paging's total when paged (0 included), else the branch list's length.
    [[nodiscard]] qint64 branchCount() const;
    [[nodiscard]] MembersDirectory withBranch(QList<DirectoryMember> list, std::optional<BranchPage> paging) const;

    bool operator==(const MembersDirectory &) const = default;
};

} // namespace zelmor
