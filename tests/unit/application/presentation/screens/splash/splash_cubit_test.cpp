/*
 * Drives the cubit through its three pages with no view. Routes land in a list through the
 * navigate callback and page turns are caught by a signal spy. The storage sits in a temporary
 * directory and is initialised before the cubit gets it.
 */
#include "application/presentation/screens/splash/splash_cubit.h"
#include "core/storage_services/secure_key_store.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "coro_test.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelmor;

TEST(SplashCubit, WalksThePagesAndLeavesForTheEntryScreen)
{
    QTemporaryDir dir;
    auto prefs = std::make_shared<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini"));
    zelmor::testing::runUntilDone(prefs->init());
    SplashCubit cubit;
    cubit.setStorage(prefs);
    QStringList went;
    cubit.setNavigate([&went](const QString &route) { went << route; });
    QSignalSpy turns(&cubit, &SplashCubit::nextRequested);

    EXPECT_EQ(cubit.pageCount(), 3);
    EXPECT_EQ(cubit.buttonLabel(), QStringLiteral("Continue"));
    EXPECT_TRUE(cubit.skipShown());
    cubit.primary();
    ASSERT_EQ(turns.count(), 1);
    EXPECT_EQ(turns.last().at(0).toInt(), 1);
    EXPECT_EQ(cubit.currentPage(), 0) << "the page changes when the view settles";

    // Plays the part of the view reporting the page it settled on. Only the label and the skip
    // button react; no route is sent yet.
    cubit.setCurrentPage(2);
    EXPECT_EQ(cubit.buttonLabel(), QStringLiteral("Get started"));
    EXPECT_FALSE(cubit.skipShown());
    EXPECT_TRUE(went.isEmpty());
    cubit.primary();
    EXPECT_EQ(turns.count(), 1) << "no page after the last";
    // Leaving is not immediate, so the test waits up to 2000 ms for the route. The stored flag is
    // read without a further wait, so it must be written before the route goes out.
    EXPECT_TRUE(zelmor::testing::waitUntil([&] { return !went.isEmpty(); }, 2000));
    EXPECT_EQ(went, QStringList { QStringLiteral("entry") });
    EXPECT_TRUE(prefs->getBoolValue(QString::fromLatin1(SplashCubit::previouslyRanKey)));

    cubit.setCurrentPage(0);
    EXPECT_EQ(cubit.buttonLabel(), QStringLiteral("Continue")) << "swiping back";
    EXPECT_TRUE(cubit.skipShown());
}
