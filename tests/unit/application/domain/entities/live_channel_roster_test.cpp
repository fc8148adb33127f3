// Who is on the joined channel, per account, from the per-device participant list.

#include "application/domain/entities/live_channel_roster.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Leaving out the account is not the same as account 0: liveAccountIds reports 0 but passes over a
// device that has no account.
Participant device(std::optional<QString> socket, std::optional<qint64> account, std::optional<QString> name = std::nullopt)
{
    Participant participant;
    participant.socketId = std::move(socket);
    participant.accountId = account;
    participant.name = std::move(name);
    return participant;
}

// Role and rank are filled in so that an entry from the directory can be told from a placeholder,
// which has neither.
DirectoryMember listed(qint64 id, const QString &name)
{
    DirectoryMember member;
    member.id = id;
    member.name = name;
    member.role = QStringLiteral("lead");
    member.rank = 6;
    return member;
}

TEST(LiveChannelRosterTest, MembersComeOncePerAccountWithTheChannelEntryWinning)
{
    // Account 1 is listed in branch and team, account 2 in branch and channel. The names expected
    // below show team winning over branch, and channel winning over branch.
    MembersDirectory directory;
    directory.branch = { listed(1, QStringLiteral("Branch One")), listed(2, QStringLiteral("Branch Two")) };
    directory.team = { listed(1, QStringLiteral("Team One")) };
    directory.channel = { listed(2, QStringLiteral("Channel Two")) };
    // Members follow the order of the devices. Account 2 has two, s1 and s4, and appears once, at
    // the place of the first. Account 0 and the device without an account give no member. Accounts
    // 7 and 8 are in no list and get placeholders: 7 under its trimmed name "Guest", 8 under
    // "Member" because its name is blank.
    const QList<Participant> participants = { device(QStringLiteral("s1"), 2), device(QStringLiteral("s2"), 0, QStringLiteral("Zero")),
        device(QStringLiteral("s3"), 1), device(QStringLiteral("s4"), 2), device(QStringLiteral("s5"), 7, QStringLiteral("  Guest  ")),
        device(QStringLiteral("s6"), 8, QStringLiteral("  ")), device(QStringLiteral("s7"), std::nullopt, QStringLiteral("Anon")) };

    const QList<DirectoryMember> members = liveChannelMembers(directory, participants);
    QStringList names;
    for (const DirectoryMember &m : members)
        names << m.name;
    EXPECT_EQ(names, (QStringList { "Channel Two", "Team One", "Guest", "Member" }));
    const DirectoryMember &guest = members[2];
    EXPECT_EQ(guest.id, 7);
    EXPECT_TRUE(guest.online);
    EXPECT_EQ(guest.role, QString()) << "a placeholder has an empty role";
    EXPECT_EQ(guest.rank, std::nullopt);
    EXPECT_EQ(guest.team, std::nullopt);
    EXPECT_EQ(liveAccountIds(participants), (QSet<qint64> { 0, 1, 2, 7, 8 })) << "0 counts here";
    // The directory alone puts nobody on the channel; without devices the result is empty.
    EXPECT_TRUE(liveChannelMembers(directory, {}).isEmpty());
}

TEST(LiveChannelRosterTest, FlagsHandsAndLinkQualityPerAccount)
{
    QList<Participant> p = { device(QStringLiteral("a"), 1), device(QStringLiteral("b"), 1), device(std::nullopt, 2, QStringLiteral("Bo")),
        device(QStringLiteral("c"), 3, QStringLiteral("Cy")), device(QStringLiteral("d"), 0), device(QString(), 4, QStringLiteral("Di")) };
    p[0].handRaised = true; // the map says down
    p[1].audioMuted = true;
    p[2].handRaised = true; // no socket: its own flag
    p[3].whisperClosed = true;
    p[4].handRaised = true; // account 0 never counts
    p[4].linkQuality = QStringLiteral("bad");
    p[5].handRaised = true; // empty socket: its own flag
    // For a socket found in this map, the map decides over the device's own flag. Socket a has its
    // flag up but is down here, so account 1 is left out; socket c sets no flag but is up here, so
    // account 3 counts.
    const QHash<QString, bool> hands = { { QStringLiteral("a"), false }, { QStringLiteral("c"), true } };

    EXPECT_EQ(raisedHandAccountIds(hands, p), (QSet<qint64> { 2, 3, 4 }));
    const auto naming = [](std::optional<qint64> id, std::optional<QString> name) {
        return QString::number(id.value_or(-1)) + QLatin1Char(':') + name.value_or(QStringLiteral("?"));
    };
    EXPECT_EQ(raisedHandNames(hands, p, naming), (QStringList { "2:Bo", "3:Cy", "4:Di" }));
    // One muted device is enough for its account: only the second of account 1's two devices is
    // muted.
    EXPECT_EQ(mutedAccountIds(p), (QSet<qint64> { 1 }));
    EXPECT_EQ(whisperClosedAccountIds(p), (QSet<qint64> { 3 }));

    struct Case
    {
        QStringList qualities;
        std::optional<QString> worst;
    };
    // "bad" outranks "weak" and "quiet" outranks "bad", whichever comes first. "good" alone gives
    // the account no entry. Values are trimmed, so "  weak  " is reported as "weak", and "flaky"
    // outranks "weak".
    const Case cases[] = {
        { { "weak", "bad" }, QStringLiteral("bad") },
        { { "bad", "weak" }, QStringLiteral("bad") },
        { { "quiet", "bad" }, QStringLiteral("quiet") },
        { { "bad", "quiet" }, QStringLiteral("quiet") },
        { { "good" }, std::nullopt },
        { { "  weak  ", "good", "" }, QStringLiteral("weak") },
        { { "weak", "flaky" }, QStringLiteral("flaky") },
    };
    for (const Case &c : cases) {
        QList<Participant> devices;
        for (const QString &q : c.qualities) {
            // Each quality becomes a device of its own on account 5, added in the order given, so
            // the reversed pairs test that order makes no difference.
            devices.append(device(QStringLiteral("x"), 5));
            devices.last().linkQuality = q;
        }
        const auto byAccount = linkQualityByAccount(devices);
        EXPECT_EQ(byAccount.contains(5) ? std::optional(byAccount.value(5)) : std::nullopt, c.worst) << c.qualities.join(',').toStdString();
    }
    // Of the devices in p only the one on account 0 had a quality set, so no entry may remain.
    EXPECT_TRUE(linkQualityByAccount(p).isEmpty()) << "account 0 never gets a quality";
    EXPECT_TRUE(raisedHandNames(hands, {}, naming).isEmpty());
}

} // namespace
