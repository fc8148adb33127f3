/*
 * Runs the update check against a local HTTPS server and looks at what it sends, what it stores
 * and what it falls back on without a usable answer. A test sets `reply`, calls ask(), then reads
 * the answer, the recorded request or the stored keys. ask() builds a fresh AppUpdateCheck per
 * call, so what one ask passes on to the next goes through `prefs`. The offline case sends the ask
 * to a port without a listener while the same stored answer stays in place.
 */
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/updates/app_update_check.h"

#include "coro_test.h"
#include "test_https_server.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::TestHttpReply;
using zelmor::testing::TestHttpRequest;
using zelmor::testing::TestHttpsServer;
using zelmor::testing::TestPki;

namespace {

class AppUpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestPki::trustTestCa();
        prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")), clock);
        // init() is a coroutine and has to finish before the check reads or writes a key.
        runUntilDone(prefs->init());
        ASSERT_TRUE(server.start());
        // The handler captures `this` and copies `reply` when a request comes in, so assigning the
        // member changes the next answer without setting a new handler.
        server.setHandler([this](const TestHttpRequest &) { return reply; });
    }

    // An empty origin means the running test server; the offline cases pass deadOrigin() instead.
    AppUpdateAnswer ask(bool asked = false, QString origin = {})
    {
        AppUpdateCheck check(*prefs, clock, origin.isEmpty() ? server.origin() : origin);
        return runUntilDone(check.ask(asked), 20000);
    }

    // Needs at least one recorded request. An ask sent to deadOrigin() does not reach this server,
    // so the last entry is then still the one before it.
    QUrlQuery lastQuery() const
    {
        const QByteArray target = server.requests().constLast().target;
        return QUrlQuery(QUrl(QString::fromUtf8(target)).query());
    }

    // The prefs file lies in this folder. Members are destroyed in reverse order, so `prefs` goes
    // before the folder and the clock it was built with.
    QTemporaryDir dir;
    VirtualClock clock;
    std::unique_ptr<SharedPrefsStorageService> prefs;
    TestHttpsServer server;
    TestHttpReply reply;
};

// A down server: nothing listens there.
QString deadOrigin()
{
    return QStringLiteral("https://127.0.0.1:") + QString::number(zelmor::testing::unusedLocalPort());
}

// The tests count from the running build (build, build + 1) instead of fixed numbers, so a version
// bump does not break them.
const AppUpdateCheck::WhatWeAre we = AppUpdateCheck::whatWeAre();

QByteArray mustUpdateReply(qint64 build)
{
    return QStringLiteral(
        R"({"data":{"maintenance":{"on":true,"title":"Closed"},"update":{"needed":true,"must":true,"version":"%1","build":%2}}})")
        .arg(we.version)
        .arg(build)
        .toUtf8();
}

} // namespace

TEST_F(AppUpdateCheckTest, asksWithWhatWeAreAndRemembersTheReply)
{
    reply = TestHttpReply::json(200, mustUpdateReply(we.build + 1));
    const AppUpdateAnswer answer = ask();
    EXPECT_TRUE(answer.maintenanceOn);
    EXPECT_EQ(answer.build, we.build + 1);

    const TestHttpRequest &request = server.requests().constLast();
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.target.startsWith("/api/v1/app/update?"));
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    const QUrlQuery query = lastQuery();
    EXPECT_EQ(query.queryItemValue(QStringLiteral("platform")), QStringLiteral("linux"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("version")), we.version);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("build")), QString::number(we.build));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("asked")));

    EXPECT_EQ(prefs->getStringValue(QString::fromLatin1(AppUpdateCheck::lastAnswerKey)), answer.remembered());
    EXPECT_EQ(prefs->getStringValue(QString::fromLatin1(AppUpdateCheck::lastAnswerAtKey)), QStringLiteral("2026-01-15T12:00:00.000Z"));

    // The parameter carries the moment of asking in milliseconds since the epoch, not a plain yes.
    ask(true);
    EXPECT_EQ(lastQuery().queryItemValue(QStringLiteral("asked")), QString::number(clock.nowUtc().toMSecsSinceEpoch()));
}

// Offline, the remembered answer applies a demanded update only while this build is older, and
// never keeps the app closed for maintenance.
TEST_F(AppUpdateCheckTest, offlineFallsBackToTheRememberedAnswerReconsidered)
{
    reply = TestHttpReply::json(200, mustUpdateReply(we.build + 1));
    ask();
    const AppUpdateAnswer offline = ask(false, deadOrigin());
    EXPECT_EQ(offline.gate(), AppGate::mustUpdate);
    EXPECT_FALSE(offline.maintenanceOn);

    // The stored reply still says "must" and has maintenance on. An open gate offline shows that
    // both were set aside, because build N is not older than the demanded N.
    reply = TestHttpReply::json(200, mustUpdateReply(we.build));
    ask();
    EXPECT_EQ(ask(false, deadOrigin()).gate(), AppGate::open) << "the demanded build is the running one";

    // An error status counts as no answer too.
    reply = TestHttpReply::json(200, mustUpdateReply(we.build + 1));
    ask();
    // The body says no update is needed. If it were read, the gate would be open; mustUpdate shows
    // that the answer stored one ask earlier was used.
    reply = TestHttpReply::json(503, R"({"data":{"update":{"needed":false}}})");
    EXPECT_EQ(ask().gate(), AppGate::mustUpdate);
}

TEST_F(AppUpdateCheckTest, aReplyWithoutDataIsRememberedAsTheEmptyAnswer)
{
    reply = TestHttpReply::json(200, mustUpdateReply(we.build + 1));
    ask();
    reply = TestHttpReply::json(200, R"({"ok":true})");
    EXPECT_EQ(ask(), AppUpdateAnswer {});
    // The second ask reads the store: the empty answer has replaced the demanded update there and
    // was not just returned once.
    EXPECT_EQ(ask(false, deadOrigin()), AppUpdateAnswer {});
}

TEST(AppUpdateCheckWhatWeAre, splitsTheVersionText)
{
    const auto a = AppUpdateCheck::whatWeAreFrom(QStringLiteral(" 1.0.0+4"));
    EXPECT_EQ(a.version, QStringLiteral("1.0.0"));
    EXPECT_EQ(a.build, 4);
    // "+beta" is no number, so the build becomes 0 while the version part is still kept.
    const auto b = AppUpdateCheck::whatWeAreFrom(QStringLiteral("2.3.1+beta"));
    EXPECT_EQ(b.version, QStringLiteral("2.3.1"));
    EXPECT_EQ(b.build, 0);
    EXPECT_TRUE(AppUpdateCheck::whatWeAreFrom(QString()).version.isEmpty());
}
