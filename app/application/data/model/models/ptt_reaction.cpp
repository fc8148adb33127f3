/*
 * Holds the fixed table of reactions and looks one up by id. Both functions work on the same list,
 * so an entry added to the table is offered and found without further changes.
 */
#include "application/data/model/models/ptt_reaction.h"

namespace zelmor {

const QList<PttReaction> &pttReactions()
{
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid. The heart needs two code points: U+FE0F asks for its emoji form.
    static const QList<PttReaction> all{
        {QStringLiteral("ok"), QStringLiteral("\U0001F44D"), QStringLiteral("Yes")},
        {QStringLiteral("thanks"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("Love it")},
        {QStringLiteral("party"), QStringLiteral("\U0001F389"), QStringLiteral("Celebrate")},
        {QStringLiteral("clap"), QStringLiteral("\U0001F44F"), QStringLiteral("Well done")},
        {QStringLiteral("laugh"), QStringLiteral("\U0001F602"), QStringLiteral("Funny")},
        {QStringLiteral("wow"), QStringLiteral("\U0001F62E"), QStringLiteral("Surprised")},
        {QStringLiteral("sad"), QStringLiteral("\U0001F622"), QStringLiteral("Sorry")},
        {QStringLiteral("think"), QStringLiteral("\U0001F914"), QStringLiteral("Not sure")},
        {QStringLiteral("raise"), QStringLiteral("\U0001F64C"), QStringLiteral("Nice")},
        {QStringLiteral("no"), QStringLiteral("\U0001F44E"), QStringLiteral("No")},
    };
    return all;
}

std::optional<PttReaction> pttReactionById(const QString &id)
{
    const QString wanted = id.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const PttReaction &reaction : pttReactions()) {
        // The comparison is case-sensitive after trimming: " ok " finds the first entry, "OK"
        // finds none. The caller receives a copy.
        if (reaction.id == wanted)
            return reaction;
    }
    return std::nullopt;
}

} // namespace zelmor
