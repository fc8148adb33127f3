#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// One quick reaction of the talk screen: its wire id, what it shows and what it says.
struct PttReaction
{
    QString id;
    QString emoji;
    QString label;

    bool operator==(const PttReaction &) const = default;
};

// The fixed set, in the order the talk screen offers it.
const QList<PttReaction> &pttReactions();
// The reaction with the trimmed id; none for a blank or unknown id.
std::optional<PttReaction> pttReactionById(const QString &id);

} // namespace zelmor
