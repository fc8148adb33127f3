// The two update services of the simulated panel as the client meets them: the maker's start-up
// check (gate, late answer, remembered answer) and the customer server's checks behind the
// entry screen.
#include "application/data/data_sources/update/update_client.h"
#include "application/data/data_sources/update/update_remote_data_source.h"
#include "application/data/repositories/update_repository_impl.h"
#include "application/domain/use_cases/update/update_use_cases.h"
#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"
#include "application/presentation/screens/entry/entry_screen_controller.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/updates/app_update_check.h"

#include "coro_test.h"
#include "fake_entry_flow_services.h"
#include "panel_fixture.h"
#include "quiet_startup_services.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::PanelFixture;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;
using Phase = AppStartup::Phase;

namespace {

// Runs update checks against a panel that is reset before and after the test, with preferences
// kept in a temporary directory. What one start-up remembers is therefore seen by later start-ups
// of the same test, but not by another test.
class UpdateChecksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::exportTrustEnvironment();
        // The check finds its server through this variable, so it is set before a start-up is made
        // and removed again in TearDown. The forced update test changes it to play being offline.
        qputenv("ZELMOR_ADMIN_ORIGIN", PanelFixture::info().origin.toString().toUtf8());
        runUntilDone(PanelFixture::reset());
        prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")));
        runUntilDone(prefs->init());
    }
    void TearDown() override
    {
        runUntilDone(PanelFixture::reset());
        qunsetenv("ZELMOR_ADMIN_ORIGIN");
    }

    // Start-up whose only step is the real update ask against the panel.
    class AskThePanel final : public zelmor::testing::QuietStartupServices
    {
    public:
        explicit AskThePanel(SharedPrefsStorageService &prefs)
            : _prefs(prefs)
        { }
        QCoro::Task<AppUpdateAnswer> askUpdate(bool fresh) override
        {
            // A new checker is made for each ask, so what is remembered between asks has to pass
            // through _prefs. It lives in the coroutine's frame and so stays valid across the
            // co_await.
            AppUpdateCheck check(_prefs);
            co_return co_await check.ask(fresh);
        }

    private:
        SharedPrefsStorageService &_prefs;
    };

    // Text that does not parse gives a null document and therefore an empty object, with no error
    // here. A typing slip in a scenario shows up only as a failed expectation later in the test.
    void scenario(const char *json) { runUntilDone(PanelFixture::setScenario(QJsonDocument::fromJson(QByteArray(json)).object())); }

    // The start-ups made in one test share prefs, so a second one behaves like the app being
    // opened again on the same machine.
    std::unique_ptr<AppStartup> makeStartup() { return std::make_unique<AppStartup>(std::make_shared<AskThePanel>(*prefs)); }

    // Declared before prefs so that the storage is destroyed first and the directory holding its
    // file is removed after it.
    QTemporaryDir dir;
    std::unique_ptr<SharedPrefsStorageService> prefs;
};

} // namespace

TEST_F(UpdateChecksTest, closedForMaintenanceUntilTheServiceReopens)
{
    scenario(R"({"maintenance": {"on": true, "title": "Repairs", "message": "Back soon", "back_by": "2030-01-01T10:00:00Z"}})");
    auto startup = makeStartup();
    startup->start();
    // start() returns before the panel has answered, so the phase is settled only once it has left
    // settingUp.
    ASSERT_TRUE(waitUntil([&] { return startup->phase() != Phase::settingUp; }));
    EXPECT_EQ(startup->phase(), Phase::stopped);
    EXPECT_TRUE(startup->answer().maintenanceOn);
    EXPECT_EQ(startup->answer().title, QStringLiteral("Repairs"));
    ASSERT_TRUE(startup->answer().backBy.has_value());

    runUntilDone(startup->askAgainFromTheGate());
    EXPECT_EQ(startup->phase(), Phase::stopped) << "still closed";

    scenario(R"({"maintenance": {"on": false}})");
    runUntilDone(startup->askAgainFromTheGate());
    EXPECT_EQ(startup->phase(), Phase::ready);

    // The gate's asks say that the user asked.
    const QJsonArray log = runUntilDone(PanelFixture::requestLog());
    // Only the last entry is examined, and it is meant to be the second ask from the gate. Another
    // client request between that ask and the reading of the log would break this check.
    EXPECT_TRUE(log.last().toObject().value(QStringLiteral("query")).toObject().contains(QStringLiteral("asked")));
}

TEST_F(UpdateChecksTest, aForcedUpdateBlocksAndAnOptionalOneIsOffered)
{
    scenario(R"({"update": {"mode": "forced", "version": "99.0.0", "build": 1, "notes": "Big one"}})");
    auto forced = makeStartup();
    forced->start();
    ASSERT_TRUE(waitUntil([&] { return forced->phase() != Phase::settingUp; }));
    EXPECT_EQ(forced->phase(), Phase::stopped);
    EXPECT_EQ(forced->answer().gate(), AppGate::mustUpdate);
    EXPECT_EQ(forced->answer().downloads.size(), 1);
    forced->carryOn();
    EXPECT_EQ(forced->phase(), Phase::stopped) << "a forced update cannot be put off";

    // Offline, the remembered demand still applies to this older build.
    qputenv("ZELMOR_ADMIN_ORIGIN", "https://127.0.0.2:1");
    AppUpdateCheck offline(*prefs);
    EXPECT_EQ(runUntilDone(offline.ask(false), 20000).gate(), AppGate::mustUpdate);
    // The panel must be reachable again before the optional scenario, or the next start-up would
    // be judged on the remembered demand instead of the new answer.
    qputenv("ZELMOR_ADMIN_ORIGIN", PanelFixture::info().origin.toString().toUtf8());

    scenario(R"({"update": {"mode": "optional", "version": "99.0.0"}})");
    // The forced demand was remembered in the same prefs, so this start-up also shows that a newer
    // answer from the panel replaces it. Here carryOn() does lead to ready, unlike in the forced
    // case.
    auto optional = makeStartup();
    optional->start();
    ASSERT_TRUE(waitUntil([&] { return optional->phase() != Phase::settingUp; }));
    EXPECT_EQ(optional->phase(), Phase::stopped);
    EXPECT_EQ(optional->answer().gate(), AppGate::offerUpdate);
    optional->carryOn();
    EXPECT_EQ(optional->phase(), Phase::ready);
}

// No answer within 3 s: start-up goes on; the answer that comes later still closes the app.
TEST_F(UpdateChecksTest, aLateAnswerClosesTheRunningApp)
{
    // The delay has to lie beyond the 3 s that start-up waits, yet well inside the 10 s allowed
    // further down for the late answer.
    const QJsonObject late { { QStringLiteral("match"),
                                 QJsonObject { { QStringLiteral("method"), QStringLiteral("GET") },
                                     { QStringLiteral("path"), QStringLiteral("/api/v1/app/update") } } },
        { QStringLiteral("delay_ms"), 4500 } };
    runUntilDone(PanelFixture::queueAnswer(late));
    // The queued entry holds a delay and no content, so the maintenance notice that arrives late
    // is the one set here. Both must be in place before start() sends the request.
    scenario(R"({"maintenance": {"on": true}})");
    auto startup = makeStartup();
    QElapsedTimer timer;
    timer.start();
    startup->start();
    ASSERT_TRUE(waitUntil([&] { return startup->phase() != Phase::settingUp; }));
    EXPECT_EQ(startup->phase(), Phase::ready);
    // The lower bound leaves 100 ms of slack under the 3 s limit. The upper bound equals the
    // delay, which shows that start-up went on without the answer rather than after it.
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_LT(timer.elapsed(), 4500);
    // With readiness at about 3 s and the answer held for 4.5 s, the change is due roughly 1.5 s
    // after the phase became ready. The start-up object has to stay alive until then to receive
    // it.
    ASSERT_TRUE(waitUntil([&] { return startup->phase() == Phase::stopped; }, 10000));
    EXPECT_TRUE(startup->answer().maintenanceOn);
}

namespace {

// Adds a chosen customer server to the base fixture, together with a real update repository that
// talks to it. Routing goes to a recording fake, so a test reads where the entry screen would have
// gone.
class EntryAgainstPanelTest : public UpdateChecksTest
{
protected:
    void SetUp() override
    {
        UpdateChecksTest::SetUp();
        const auto &panel = PanelFixture::info();
        // These four values make up a finished server choice. The expiry lies a day ahead so that
        // it cannot lapse while a test runs, and all are written before the update client is made
        // from prefs.
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, panel.apiBase));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, panel.signalingUrl));
        runUntilDone(
            prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(QDateTime::currentDateTimeUtc().addDays(1))));
        auto http = HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase));
        repository = std::make_shared<UpdateRepositoryImpl>(std::make_shared<UpdateRemoteDataSource>(provideUpdateClient(http, *prefs)));
    }

    // Controllers made here write to the same record, so routes from several entries of one test
    // add up in a single list.
    std::unique_ptr<EntryScreenController> makeEntry()
    {
        return std::make_unique<EntryScreenController>(std::make_shared<zelmor::testing::FakeEntryFlowServices>(record, repository), *prefs,
            EntryBuildInfo { PanelFixture::info().projectId, QStringLiteral("1.0.0+4") }, Clock::instance());
    }

    std::shared_ptr<UpdateRepository> repository;
    zelmor::testing::EntryFlowRecord record;
    // A reference into record, which must therefore stay declared above it.
    QStringList &routes = record.routes;
};

} // namespace

TEST_F(EntryAgainstPanelTest, stopsOnMaintenanceAndOnAForcedUpdate)
{
    scenario(R"({"maintenance": {"on": true, "message": "Upgrading the database"}})");
    auto maintenance = makeEntry();
    maintenance->start();
    ASSERT_TRUE(waitUntil([&] { return maintenance->step() == EntryScreenController::Step::maintenance; }));
    EXPECT_EQ(maintenance->maintenanceMessage(), QStringLiteral("Upgrading the database"));

    scenario(R"({"maintenance": {"on": false}, "update": {"mode": "forced", "version": "99.0.0"}})");
    auto forced = makeEntry();
    forced->start();
    ASSERT_TRUE(waitUntil([&] { return forced->step() == EntryScreenController::Step::update; }));
    EXPECT_TRUE(forced->forceUpdate());
    EXPECT_EQ(forced->version(), QStringLiteral("99.0.0"));
    EXPECT_TRUE(forced->hasOfficial());

    scenario(R"({"update": {"mode": "optional", "version": "99.0.0"}})");
    auto optional = makeEntry();
    optional->start();
    ASSERT_TRUE(waitUntil([&] { return !routes.isEmpty(); }));
    // The list is shared by the three entries of this test. An exact match with one element thus
    // also shows that the maintenance and forced entries routed nowhere.
    EXPECT_EQ(routes, QStringList { QStringLiteral("server_setup") });
    EXPECT_EQ(optional->step(), EntryScreenController::Step::idle);
}

TEST_F(EntryAgainstPanelTest, theWatchdogRoutesOnAfterTwoSecondsOfSilence)
{
    // The matched request is left without an answer, so the entry can move on only by its own time
    // limit. The path ends in a wildcard because the project id follows it.
    const QJsonObject stall { { QStringLiteral("match"),
                                  QJsonObject { { QStringLiteral("method"), QStringLiteral("POST") },
                                      { QStringLiteral("path"), QStringLiteral("/api/customer/project/*") } } },
        { QStringLiteral("stall"), true } };
    runUntilDone(PanelFixture::queueAnswer(stall));
    auto entry = makeEntry();
    QElapsedTimer timer;
    timer.start();
    entry->start();
    ASSERT_TRUE(waitUntil([&] { return !routes.isEmpty(); }, 5000));
    // Allows 100 ms of slack under the two seconds; an earlier route would mean that something
    // other than the watchdog had moved the entry on.
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_EQ(routes.first(), QStringLiteral("server_setup"));
    // The step is still checking, since the watchdog only routes on and the check itself never got
    // its answer.
    EXPECT_EQ(entry->step(), EntryScreenController::Step::checking);
}
