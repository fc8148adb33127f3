#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// One of the fixed reactions a member can send to the channel; the id goes on the wire.
struct PttReaction
{
    QString id;
    QString emoji;
    QString label;
    bool operator==(const PttReaction &) const = default;
};

// The ten reactions, in the order the tray offers them.
const QList<PttReaction> &pttReactions();
// The reaction with exactly the trimmed id; none for a blank or unknown id.
std::optional<PttReaction> pttReactionById(const QString &id);

} // namespace zelmor
