#include "core/helper/initial_of.h"

#include <gtest/gtest.h>

using namespace zelmor;

// A badge shows one whole character: a surrogate pair, a letter with its marks or an emoji with
// its modifier is never cut in half.
TEST(InitialOf, TakesTheFirstWholeCharacterOfTheTrimmedName)
{
    const struct
    {
        QString name;
        QString initial;
    } cases[] = {
        { QStringLiteral("  dana "), QStringLiteral("D") },
        { QString(), QStringLiteral("?") },
        { QStringLiteral("   "), QStringLiteral("?") },
        { QStringLiteral("\U0001F600 Happy"), QStringLiteral("\U0001F600") },
        { QStringLiteral("\U0001F44D\U0001F3FD crew"), QStringLiteral("\U0001F44D\U0001F3FD") },
        { QStringLiteral("e\u0301lise"), QStringLiteral("E\u0301") },
        { QStringLiteral("\U0001D4D0lpha"), QStringLiteral("\U0001D4D0") },
        { QStringLiteral("سارا"), QStringLiteral("س") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(initialOf(c.name), c.initial);
    }
}
