#pragma once

// The channel socket says who is on the joined channel per connected device; these join it with
// the people directory and reduce it to per-account facts. Stateless.
#include "application/domain/entities/participant.h"
#include "core/members/directory_member.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace zelmor {

// The text shown for a person: account id and display name, each possibly none.
using RosterNaming = std::function<QString(std::optional<qint64> accountId, std::optional<QString> name)>;

// The people on the joined channel as directory members, in participant order, each account
// once; a person the directory does not list is a placeholder named after the participant.
[[nodiscard]] QList<DirectoryMember> liveChannelMembers(const MembersDirectory &directory, const QList<Participant> &participants);
// Every account id present (0 and negatives included).
[[nodiscard]] QSet<qint64> liveAccountIds(const QList<Participant> &participants);
// Those who do not hear the channel.
[[nodiscard]] QSet<qint64> mutedAccountIds(const QList<Participant> &participants);
// Those who take no whispers.
[[nodiscard]] QSet<qint64> whisperClosedAccountIds(const QList<Participant> &participants);
// The most severe link quality of each account's devices, "good" left out.
[[nodiscard]] QHash<qint64, QString> linkQualityByAccount(const QList<Participant> &participants);

// Accounts (id 1 or more) with a hand up. The hand map, by socket id, wins over the
// participant's own flag; a participant without a socket id, or one the map does not name,
// keeps its own flag.
[[nodiscard]] QSet<qint64> raisedHandAccountIds(const QHash<QString, bool> &handRaised, const QList<Participant> &participants);

// The same people named, in participant order, one entry per account (a person on two devices
// is named once).
[[nodiscard]] QStringList raisedHandNames(
    const QHash<QString, bool> &handRaised, const QList<Participant> &participants, const RosterNaming &naming);

} // namespace zelmor
