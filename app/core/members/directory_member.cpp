/*
 * Turns the server's loosely typed maps into a MembersDirectory. MembersDirectory::fromJson()
 * reads the scopes, then the three lists through _list() and DirectoryMember::fromJson(), then the
 * paging. Each reader returns either a value or an error naming the key, and the first error is
 * passed straight up, so one unreadable person fails the whole answer. Missing parts are tolerated
 * and take defaults. The remaining methods only read a finished directory or return a changed
 * copy.
 */
#include "core/members/directory_member.h"

#include "core/helper/variant_kinds.h"
#include "core/helper/wire_reading.h"

#include <QSet>

#include <cmath>

namespace zelmor {

namespace {

// A key missing from a QVariantMap comes back as an invalid variant, a JSON null as a null one;
// both count as not sent.
bool absent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// A JSON number cut to a whole one; a real beyond the integer range stops at its edge.
qint64 truncated(const QVariant &value)
{
    // Integers skip the detour through double, which holds whole numbers exactly only up to 2^53
    // and would alter larger ids.
    if (isIntegerType(value))
        return value.toLongLong();
    // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double real = std::trunc(value.toDouble());
    if (std::isnan(real))
        return 0;
    // The limit lies just below 2^63 (about 9.223e18), because casting a double outside the qint64
    // range is undefined. Anything from 9.2e18 up, infinity included, becomes the maximum.
    if (real >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (real <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(real);
}

// A number when present, `missing` when absent or null; any other type fails.
std::optional<qint64> wholeOr(const QVariant &value, qint64 missing)
{
    if (absent(value))
        return missing;
    if (!isNumber(value))
        return std::nullopt;
    return truncated(value);
}

// Unlike wholeOr(), a value of the wrong type gives nothing instead of an error, so an odd rank
// does not cost the whole directory.
std::optional<qint64> numberOnly(const QVariant &value)
{
    return isNumber(value) ? std::optional(truncated(value)) : std::nullopt;
}

// Folds an empty text into "not set", so a "team" of "" reads as no team.
std::optional<QString> nonEmptyText(const QVariant &value)
{
    const QString text = wire::textOrEmpty(value);
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

MembersFormatError wrong(const QString &key)
{
    return MembersFormatError { QStringLiteral("The members answer has an unreadable \"%1\"").arg(key) };
}

} // namespace

MembersParse<DirectoryMember> DirectoryMember::fromJson(const QVariantMap &json)
{
    const QVariant id = json.value(QStringLiteral("id"));
    // The id has no default, since names, ranks and the merging of pages are keyed by it. It is
    // checked for type only, not for range.
    if (!isNumber(id))
        return MembersParse<DirectoryMember>::left(wrong(QStringLiteral("id")));
    const auto avatarVersion = wholeOr(json.value(QStringLiteral("avatar_version")), 0);
    if (!avatarVersion)
        return MembersParse<DirectoryMember>::left(wrong(QStringLiteral("avatar_version")));
    const auto speakingRank = wholeOr(json.value(QStringLiteral("speaking_rank")), 0);
    if (!speakingRank)
        return MembersParse<DirectoryMember>::left(wrong(QStringLiteral("speaking_rank")));

    DirectoryMember member;
    member.id = truncated(id);
    member.name = wire::text(json.value(QStringLiteral("name"))).value_or(QStringLiteral("Member"));
    member.handle = wire::textOrEmpty(json.value(QStringLiteral("handle")));
    member.role = wire::text(json.value(QStringLiteral("role"))).value_or(QStringLiteral("member"));
    member.online = isTrue(json.value(QStringLiteral("online")));
    member.hasAvatar = isTrue(json.value(QStringLiteral("has_avatar")));
    member.isSelf = isTrue(json.value(QStringLiteral("self")));
    member.avatarVersion = *avatarVersion;
    member.speakingRank = *speakingRank;
    member.team = nonEmptyText(json.value(QStringLiteral("team")));
    // Kept optional so that a rank of 0 stays distinct from no rank.
    member.rank = numberOnly(json.value(QStringLiteral("rank")));
    member.teamRank = numberOnly(json.value(QStringLiteral("team_rank")));
    member.lastSeen = nonEmptyText(json.value(QStringLiteral("last_seen")));
    return MembersParse<DirectoryMember>::right(std::move(member));
}

MembersParse<std::optional<BranchPage>> BranchPage::fromJson(const QVariant &value)
{
    using Parse = MembersParse<std::optional<BranchPage>>;
    // A missing paging is a valid answer, so it succeeds with an empty value rather than failing.
    if (!isMap(value))
        return Parse::right(std::nullopt);
    const QVariantMap json = asMap(value);
    const auto page = wholeOr(json.value(QStringLiteral("page")), 1);
    if (!page)
        return Parse::left(wrong(QStringLiteral("page")));
    const auto pages = wholeOr(json.value(QStringLiteral("pages")), 1);
    if (!pages)
        return Parse::left(wrong(QStringLiteral("pages")));
    const auto total = wholeOr(json.value(QStringLiteral("total")), 0);
    if (!total)
        return Parse::left(wrong(QStringLiteral("total")));
    // Either sign is enough: page 2 of 3 has more even when "more" is false or missing. With
    // "page" and "pages" both absent, 1 < 1 leaves the decision to the flag. The page count itself
    // is not kept.
    return Parse::right(BranchPage { *page, *total, isTrue(json.value(QStringLiteral("more"))) || *page < *pages });
}

MembersParse<QList<DirectoryMember>> MembersDirectory::_list(const QVariant &value)
{
    using Parse = MembersParse<QList<DirectoryMember>>;
    QList<DirectoryMember> members;
    if (!isList(value))
        return Parse::right(members);
    const QVariantList elements = value.toList();
    members.reserve(elements.size());
    for (const QVariant &element : elements) {
        // Elements that are not objects are skipped, but an object that cannot be read fails the
        // list, so the result may be shorter than the input yet never holds a half-read person.
        if (!isMap(element))
            continue;
        auto member = DirectoryMember::fromJson(asMap(element));
        if (member.isLeft())
            return Parse::left(member.leftValue());
        members.append(member.rightValue());
    }
    return Parse::right(std::move(members));
}

MembersParse<MembersDirectory> MembersDirectory::fromJson(const QVariantMap &data)
{
    using Parse = MembersParse<MembersDirectory>;
    MembersDirectory directory;
    const QVariant scopes = data.value(QStringLiteral("scopes"));
    // Absent scopes leave all three flags false; scopes of another type make the answer
    // unreadable.
    if (!absent(scopes)) {
        if (!isMap(scopes))
            return Parse::left(wrong(QStringLiteral("scopes")));
        const QVariantMap flags = asMap(scopes);
        directory.channelScope = isTrue(flags.value(QStringLiteral("channel")));
        directory.teamScope = isTrue(flags.value(QStringLiteral("team")));
        directory.branchScope = isTrue(flags.value(QStringLiteral("branch")));
    }
    // Pairs each key with the list it fills, in place through the pointer. A missing key gives an
    // empty list, not an error.
    for (const auto &[key, list] : { std::pair { QStringLiteral("channel"), &directory.channel },
             std::pair { QStringLiteral("team"), &directory.team }, std::pair { QStringLiteral("branch"), &directory.branch } }) {
        auto members = _list(data.value(key));
        if (members.isLeft())
            return Parse::left(members.leftValue());
        *list = members.rightValue();
    }
    auto paging = BranchPage::fromJson(data.value(QStringLiteral("paging")));
    if (paging.isLeft())
        return Parse::left(paging.leftValue());
    directory.paging = paging.rightValue();
    return Parse::right(std::move(directory));
}

std::optional<DirectoryMember> MembersDirectory::me() const
{
    for (const QList<DirectoryMember> *list : { &channel, &team, &branch })
        for (const DirectoryMember &member : *list)
            if (member.isSelf)
                return member;
    return std::nullopt;
}

qint64 MembersDirectory::branchCount() const
{
    // With 50 of 120 people loaded and a paging total of 120, this gives 120.
    return paging ? paging->total : branch.size();
}

// The scopes, channel and team lists carry over unchanged. The paging is replaced even by an empty
// one, so pass the current paging to keep it.
MembersDirectory MembersDirectory::withBranch(QList<DirectoryMember> list, std::optional<BranchPage> newPaging) const
{
    MembersDirectory copy = *this;
    copy.branch = std::move(list);
    copy.paging = newPaging;
    return copy;
}

} // namespace zelmor
