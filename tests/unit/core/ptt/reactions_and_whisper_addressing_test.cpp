/*
 * Covers two lookups: a reaction id to its label and emoji, and a whisper's target socket id
 * against the live and the stored one. Both trim what they compare, and neither takes blank text
 * for a match.
 */
#include "core/ptt/ptt_reactions.h"
#include "core/ptt/whisper_addressing.h"

#include <gtest/gtest.h>

using namespace zelmor;

TEST(PttReactionsTest, IdsAreLookedUpTrimmedAndUnknownOnesAreNone)
{
    ASSERT_EQ(pttReactions().size(), 10);
    EXPECT_EQ(pttReactions().first().id, "ok");
    EXPECT_EQ(pttReactions().last().id, "no");
    const auto thanks = pttReactionById(QStringLiteral(" thanks "));
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(thanks);
    EXPECT_EQ(thanks->label, "Love it");
    EXPECT_EQ(thanks->emoji, QString::fromUtf8("\u2764\uFE0F"));
    EXPECT_EQ(pttReactionById(QStringLiteral("wow"))->emoji, QString::fromUtf8("\U0001F62E"));
    EXPECT_FALSE(pttReactionById(QStringLiteral("  ")));
    // "ok" is the first id in the list, so this shows that the lookup is case-sensitive.
    EXPECT_FALSE(pttReactionById(QStringLiteral("OK")));
}

TEST(WhisperAddressingTest, TheLiveOrTheStoredSocketIdMatches)
{
    struct Case
    {
        const char *target;
        std::optional<QString> live;
        std::optional<QString> stored;
        bool forMe;
    };
    // The row with three empty strings keeps equality from being enough: an empty target is for
    // nobody.
    const Case cases[] = {
        { " s1 ", QStringLiteral("s1"), std::nullopt, true },
        { "s1", QStringLiteral("s2"), QStringLiteral("s1"), true }, // the stored id still counts
        { "s1", QStringLiteral("s2"), QStringLiteral("s3"), false },
        { "s1", std::nullopt, QStringLiteral(" s1"), true },
        { "", QStringLiteral(""), QStringLiteral(""), false },
        { "s1", std::nullopt, std::nullopt, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(whisperIsAddressedTo(QString::fromLatin1(c.target), c.live, c.stored), c.forMe) << c.target;
}
