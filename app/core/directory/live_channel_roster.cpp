/*
 * Works out whose hand is raised in a list of participants, as a set of account ids or as a list
 * of display names. Both functions skip participants without an account id of at least 1 and share
 * one rule for the state of a hand.
 */
#include "core/directory/live_channel_roster.h"

namespace zelmor {

namespace {

// The map entry for the participant's socket wins, even when it says false; the participant's own
// flag counts only without a socket id or an entry.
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

} // namespace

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
        // Marked only once a raised hand is found, so an account whose first connection has its
        // hand down is still named through its second, and only once.
        named.insert(id);
        names << naming(id, participant.name);
    }
    return names;
}

} // namespace zelmor
