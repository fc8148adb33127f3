/*
 * Holds the fixed table of quick reactions and looks entries up in it. The table is built once, on
 * the first call of pttReactions(), and pttReactionById() walks that same table, so both agree on
 * order and content.
 */
#include "core/ptt/ptt_reactions.h"

namespace zelmor {

namespace {

// Takes code points as numbers, which keeps the source free of emoji literals. One emoji may need
// several: "thanks" joins 0x2764 and 0xFE0F. Code points above 0xFFFF take two QChars each, so
// size() of the result is not the number of emoji.
QString codePoints(std::initializer_list<char32_t> points)
{
    QString text;
    for (char32_t point : points)
        text += QString::fromUcs4(&point, 1);
    return text;
}

} // namespace

const QList<PttReaction> &pttReactions()
{
    static const QList<PttReaction> table {
        { QStringLiteral("ok"), codePoints({ 0x1F44D }), QStringLiteral("Yes") },
        { QStringLiteral("thanks"), codePoints({ 0x2764, 0xFE0F }), QStringLiteral("Love it") },
        { QStringLiteral("party"), codePoints({ 0x1F389 }), QStringLiteral("Celebrate") },
        { QStringLiteral("clap"), codePoints({ 0x1F44F }), QStringLiteral("Well done") },
        { QStringLiteral("laugh"), codePoints({ 0x1F602 }), QStringLiteral("Funny") },
        { QStringLiteral("wow"), codePoints({ 0x1F62E }), QStringLiteral("Surprised") },
        { QStringLiteral("sad"), codePoints({ 0x1F622 }), QStringLiteral("Sorry") },
        { QStringLiteral("think"), codePoints({ 0x1F914 }), QStringLiteral("Not sure") },
        { QStringLiteral("raise"), codePoints({ 0x1F64C }), QStringLiteral("Nice") },
        { QStringLiteral("no"), codePoints({ 0x1F44E }), QStringLiteral("No") },
    };
    return table;
}

// Matches the id exactly, including case: " ok " finds "ok", "OK" finds nothing. The result is a
// copy of the table entry.
std::optional<PttReaction> pttReactionById(const QString &id)
{
    const QString wanted = id.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const PttReaction &reaction : pttReactions())
        if (reaction.id == wanted)
            return reaction;
    return std::nullopt;
}

} // namespace zelmor
