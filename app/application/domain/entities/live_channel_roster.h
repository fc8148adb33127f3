#pragma once

// The channel socket says who is on the joined channel per connected device; these reduce it to
// per-account facts. Stateless.
#include "application/domain/entities/participant.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace zelmor {

// The text shown for a person: account id and display name, each possibly none.
using RosterNaming = std::function<QString(std::optional<qint64> accountId, std::optional<QString> name)>;

// Accounts (id 1 or more) with a hand up. The hand map, by socket id, wins over the
// participant's own flag; a participant without a socket id, or one the map does not name,
// keeps its own flag.
[[nodiscard]] QSet<qint64> raisedHandAccountIds(const QHash<QString, bool> &handRaised, const QList<Participant> &participants);

// The same people named, in participant order, one entry per account (a person on two devices
// is named once).
[[nodiscard]] QStringList raisedHandNames(
    const QHash<QString, bool> &handRaised, const QList<Participant> &participants, const RosterNaming &naming);

} // namespace zelmor
