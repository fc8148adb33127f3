/*
 * Reduces a list with one entry per connected device to facts per account. Each public function
 * walks the participants once and gathers ids, names or members, merging the devices of one
 * person. Entries without an account id drop out everywhere, but ids below 1 are skipped only for
 * the member list, link quality and raised hands. Nothing is kept between calls.
 */
#include "application/domain/entities/live_channel_roster.h"

#include <QHash>

namespace zelmor {

namespace {

// A map entry decides even when it is false: with socket "s1" mapped to false, a participant on it
// whose own flag is true counts as hand down.
bool handIsUp(const QHash<QString, bool> &handRaised, const Participant &participant)
{
    const QString socket = participant.socketId.value_or(QString());
    if (!socket.isEmpty()) {
        const auto found = handRaised.constFind(socket);
        if (found != handRaised.constEnd())
            return *found;
    }
    return participant.handRaised;
}

// Most severe first: reconnecting, very weak, weak (any other text), good.
int severity(const QString &quality)
{
    if (quality == QLatin1String("quiet"))
        return 3;
    if (quality == QLatin1String("bad"))
        return 2;
    return quality == QLatin1String("good") ? 0 : 1;
}

// Marked online because a placeholder is made only for someone present among the participants.
DirectoryMember placeholder(qint64 id, const std::optional<QString> &name)
{
    DirectoryMember member;
    member.id = id;
    const QString trimmed = name.value_or(QString()).trimmed();
    member.name = trimmed.isEmpty() ? QStringLiteral("Member") : trimmed;
    member.role = QString();
    member.online = true;
    return member;
}

// One flagged device is enough to put its account in the set. Only the presence of an id is
// tested, so 0 and negatives are kept.
QSet<qint64> idsWhere(const QList<Participant> &participants, bool Participant::*flag)
{
    QSet<qint64> ids;
    for (const Participant &participant : participants)
        if (participant.accountId && participant.*flag)
            ids.insert(*participant.accountId);
    return ids;
}

} // namespace

QList<DirectoryMember> liveChannelMembers(const MembersDirectory &directory, const QList<Participant> &participants)
{
    // A channel entry wins over a team entry, which wins over a branch entry.
    QHash<qint64, const DirectoryMember *> byId;
    // insert() replaces an earlier value, so the list order sets the precedence: id 7 in both
    // branch and channel ends as the channel entry. The pointers refer into directory, so it must
    // stay unchanged until the members are copied below.
    for (const QList<DirectoryMember> *list : { &directory.branch, &directory.team, &directory.channel })
        for (const DirectoryMember &member : *list)
            byId.insert(member.id, &member);
    QList<DirectoryMember> members;
    QSet<qint64> taken;
    for (const Participant &participant : participants) {
        // A missing account id becomes 0 and is skipped with the other ids below 1.
        const qint64 id = participant.accountId.value_or(0);
        if (id < 1 || taken.contains(id))
            continue;
        taken.insert(id);
        const auto found = byId.constFind(id);
        members.append(found != byId.constEnd() ? **found : placeholder(id, participant.name));
    }
    return members;
}

QSet<qint64> liveAccountIds(const QList<Participant> &participants)
{
    QSet<qint64> ids;
    for (const Participant &participant : participants)
        if (participant.accountId)
            ids.insert(*participant.accountId);
    return ids;
}

QSet<qint64> mutedAccountIds(const QList<Participant> &participants)
{
    return idsWhere(participants, &Participant::audioMuted);
}

QSet<qint64> whisperClosedAccountIds(const QList<Participant> &participants)
{
    return idsWhere(participants, &Participant::whisperClosed);
}

QHash<qint64, QString> linkQualityByAccount(const QList<Participant> &participants)
{
    QHash<qint64, QString> worst;
    for (const Participant &participant : participants) {
        const QString quality = participant.linkQuality.trimmed();
        const qint64 id = participant.accountId.value_or(0);
        if (id < 1 || quality.isEmpty() || quality == QLatin1String("good"))
            continue;
        const auto found = worst.constFind(id);
        // Devices reporting "bad", "quiet" and "bad" give "quiet", since 2 does not reach 3. On a
        // tie the later device wins, which shows only among the differing texts of severity 1.
        if (found == worst.constEnd() || severity(quality) >= severity(*found))
            worst.insert(id, quality);
    }
    return worst;
}

QSet<qint64> raisedHandAccountIds(const QHash<QString, bool> &handRaised, const QList<Participant> &participants)
{
    QSet<qint64> ids;
    for (const Participant &participant : participants)
        if (participant.accountId.value_or(0) >= 1 && handIsUp(handRaised, participant))
            ids.insert(*participant.accountId);
    return ids;
}

QStringList raisedHandNames(const QHash<QString, bool> &handRaised, const QList<Participant> &participants, const RosterNaming &naming)
{
    QStringList names;
    QSet<qint64> named;
    for (const Participant &participant : participants) {
        const qint64 id = participant.accountId.value_or(0);
        if (id < 1 || named.contains(id) || !handIsUp(handRaised, participant))
            continue;
        // Marked only after a raised hand was found, so a person's first device with the hand down
        // does not hide a second one with it up.
        named.insert(id);
        names << naming(id, participant.name);
    }
    return names;
}

} // namespace zelmor
