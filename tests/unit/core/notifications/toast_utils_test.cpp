/*
 * Checks that a toast's type is inferred from its wording, and that this build names its platform
 * and device kind as a Linux desktop.
 */
#include "core/config/client_platform.h"
#include "core/notifications/toast_utils.h"

#include "coro_test.h"

#include <gtest/gtest.h>

using namespace zelmor;

TEST(ToastUtils, KindFollowsTheWordingErrorsFirst)
{
    struct Case
    {
        const char *text;
        AppToastType type;
    };
    // The first row holds both "failed" and "saved" and is an error, so error words win over
    // success words. Case does not matter, and a text that matches neither, even an empty one, is
    // info.
    const Case cases[] = {
        { "Upload failed, draft saved", AppToastType::error },
        { "Message SENT", AppToastType::success },
        { "Link copied", AppToastType::success },
        { "You are now in channel 3", AppToastType::info },
        { "2 errors", AppToastType::error },
        { "User unblocked", AppToastType::error }, // plain substring test: "unblocked" holds "blocked"
        { "Couldn't reach the server", AppToastType::error },
        { "", AppToastType::info },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToastUtils::inferType(QString::fromUtf8(c.text)), c.type) << c.text;
}

TEST(ClientPlatform, ThisBuildReportsTheLinuxWordsAndADesktop)
{
    EXPECT_EQ(ClientPlatform::customerPlatform(), QStringLiteral("linux_desktop"));
    EXPECT_EQ(ClientPlatform::operatingSystem(), QStringLiteral("linux"));
    EXPECT_EQ(clientPlatformName(currentClientPlatform()), QStringLiteral("linux_desktop"));
    // Drops what an earlier test may have left, so the first guess is made before current() has
    // run; the last check shows that current() leaves the same word.
    WhatKindOfDevice::resetForTests();
    EXPECT_EQ(WhatKindOfDevice::guessedNow(), QStringLiteral("desktop"));
    EXPECT_EQ(zelmor::testing::runUntilDone(WhatKindOfDevice::current()), QStringLiteral("desktop"));
    EXPECT_EQ(WhatKindOfDevice::guessedNow(), QStringLiteral("desktop"));
}
