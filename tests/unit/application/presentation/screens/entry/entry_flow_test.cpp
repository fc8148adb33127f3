/*
 * Runs the entry screen's decision from start to route on virtual time, after checking the version
 * comparison it relies on. A controller first needs a trusted server in the stored settings, then
 * asks about maintenance, version and sources in that order, and finally routes by the stored
 * sign-in. Maintenance or a forced newer version stops it on a view of its own, while a failed or
 * slow answer still lets it route on. The fixture joins real settings in a temporary folder, a
 * scripted update service and a record of routes and clearings. Tests set these up before start()
 * and then call settle(), without which the queued steps would not run.
 */
#include "application/domain/repositories/update_repository.h"
#include "application/domain/use_cases/update/update_use_cases.h"
#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"
#include "application/presentation/screens/entry/entry_screen_controller.h"
#include "application/presentation/screens/entry/entry_version_gate.h"
#include "core/account_scope/session_keys.h"
#include "core/auth/session_state.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "coro_test.h"
#include "fake_entry_flow_services.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using Step = EntryScreenController::Step;

TEST(EntryVersionGate, comparesNumericPieces)
{
    struct Case
    {
        const char *local;
        const char *remote;
        bool behind;
    };
    const Case cases[] = {
        { "1.0.0+4", "1.0.1", true },
        { "1.0.0+4", "1.0.0", false },
        { "1.0.0+4", "1.0.0+5", true },
        { "1.2", "1.2.0.0", false },
        { "1.2", "1.2", false },
        { "1.10", "1.9", false },
        { "v1.2", "1.3", true },
        { "1.2-beta", "1.2.0", false },
        { "1..2", "1.0.3", true },
        { "", "0", false },
        { "1.2rc3", "1.23", false },
        { "9223372036854775808", "1", true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(EntryVersionGate::isBehind(QString::fromLatin1(c.local), QString::fromLatin1(c.remote)), c.behind)
            << c.local << " vs " << c.remote;
    // Letters are dropped from a piece and the digits left are joined, so "2rc3" becomes 23. A
    // piece without digits becomes 0, and even an empty text gives one piece, so there is always
    // something to compare.
    EXPECT_EQ(EntryVersionGate::parts(QStringLiteral("1.2-beta")), (QList<qint64> { 1, 2, 0 }));
    EXPECT_EQ(EntryVersionGate::parts(QStringLiteral("1..2")), (QList<qint64> { 1, 0, 2 }));
    EXPECT_EQ(EntryVersionGate::parts(QStringLiteral("2rc3")), (QList<qint64> { 23 }));
    EXPECT_EQ(EntryVersionGate::parts(QString()), (QList<qint64> { 0 }));
}

namespace {

// The update service as the entry flow sees it: scripted answers after a delay on virtual time.
// The answer is taken when asked: a reply still pending when the test ends comes after the fake
// is gone (the clock resumes it as it goes).
class FakeUpdateRepository final : public UpdateRepository
{
public:
    explicit FakeUpdateRepository(VirtualClock &clock)
        : _clock(clock)
    { }
    // When set, every query answers with this error, whatever the scripted entities say.
    std::optional<ApiErrorModel> failure;
    // The default answers let the flow pass: no maintenance, and version 1.0.0, which is not newer
    // than the local 1.0.0+4. A test changes only what it is about.
    MaintenanceCheckEntity maintenance { true, QString(), QStringLiteral("linux_desktop"), false };
    VersionCheckEntity version { true, QString(), QStringLiteral("linux_desktop"), QStringLiteral("1.0.0"), false };
    AppSourcesEntity sources { true, QString(), AppPlatform::unknown, QStringLiteral("https://store.example/z"), QString() };
    qint64 delayMs = 0;
    QStringList asked;

    QCoro::Task<Either<ApiErrorModel, VersionCheckEntity>> checkVersion(QString) override
    {
        // Noted before the delay, so a test sees the question even if its reply is never reached.
        asked << QStringLiteral("version");
        auto answer = failure ? Either<ApiErrorModel, VersionCheckEntity>::left(*failure)
                              : Either<ApiErrorModel, VersionCheckEntity>::right(version);
        co_await _clock.delay(delayMs);
        co_return answer;
    }
    QCoro::Task<Either<ApiErrorModel, MaintenanceCheckEntity>> checkMaintenance(QString) override
    {
        asked << QStringLiteral("maintenance");
        auto answer = failure ? Either<ApiErrorModel, MaintenanceCheckEntity>::left(*failure)
                              : Either<ApiErrorModel, MaintenanceCheckEntity>::right(maintenance);
        co_await _clock.delay(delayMs);
        co_return answer;
    }
    QCoro::Task<Either<ApiErrorModel, AppSourcesEntity>> getAppSources(QString) override
    {
        asked << QStringLiteral("sources");
        auto answer
            = failure ? Either<ApiErrorModel, AppSourcesEntity>::left(*failure) : Either<ApiErrorModel, AppSourcesEntity>::right(sources);
        co_await _clock.delay(delayMs);
        co_return answer;
    }

private:
    VirtualClock &_clock;
};

class EntryFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings file lives in the fixture's own temporary folder, so each test starts with
        // nothing stored. init() has to finish before any test reads or writes a value.
        prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")), clock);
        runUntilDone(prefs->init());
        repository = std::make_shared<FakeUpdateRepository>(clock);
    }

    // Tests that need to get past the server check call this before start(). The trust runs out
    // one day after the virtual now, far longer than any test advances the clock.
    void trustAServer()
    {
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://panel.example/api/customer/v1")));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://panel.example/rtc/signaling")));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(1))));
    }

    // Each call gives a new controller over the same settings, repository and record. A second one
    // therefore sees what the first left behind, as after a restart within one process.
    std::unique_ptr<EntryScreenController> make()
    {
        return std::make_unique<EntryScreenController>(std::make_shared<zelmor::testing::FakeEntryFlowServices>(record, repository), *prefs,
            EntryBuildInfo { QStringLiteral("proj"), QStringLiteral("1.0.0+4") }, clock);
    }

    // Lets queued events, state-holder steps and zero-delay callbacks run.
    void settle(qint64 ms = 0)
    {
        // One step can queue the next, so a single pass would stop partway. Each round runs the
        // waiting events and then the callbacks due now, without moving virtual time.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            clock.advance(0);
        }
        // Time moves only after the present work is done, and the inner call, with 0 ms, then runs
        // what the advance set off. Having no time to add, it does not recurse again.
        if (ms > 0) {
            clock.advance(ms);
            settle();
        }
    }

    QTemporaryDir dir;
    // Declared before the settings and the repository, which keep using it, so it is destroyed
    // after them.
    VirtualClock clock;
    ScopedClock scopedClock { clock }; // the trust test reads the process clock
    std::unique_ptr<SharedPrefsStorageService> prefs;
    std::shared_ptr<FakeUpdateRepository> repository;
    zelmor::testing::EntryFlowRecord record;
    // These are references into the record, not copies: the fake services write routes and
    // clearings there, and setting `routable` or `location` changes what the services report.
    QStringList &routes = record.routes;
    QString &location = record.location;
    bool &routable = record.routable;
    QList<bool> &cleared = record.cleared;
    int &blocsMade = record.blocsMade;
};

} // namespace

// Only a server address is stored, without the trust flag. The decision falls before any bloc is
// made, so no question reaches the update service.
TEST_F(EntryFlowTest, withoutATrustedServerGoesToServerSetupWithoutAsking)
{
    runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://panel.example/api/customer/v1")));
    auto entry = make();
    entry->start();
    settle();
    EXPECT_EQ(routes, QStringList { QStringLiteral("server_setup") });
    EXPECT_EQ(blocsMade, 0);
    EXPECT_TRUE(repository->asked.isEmpty());
    EXPECT_FALSE(prefs->containsKey(ServerChoiceKeys::activeBaseUrl)) << "the untrusted server record is cleared";
}

TEST_F(EntryFlowTest, asksMaintenanceThenVersionThenSourcesAndRoutesOn)
{
    trustAServer();
    runUntilDone(prefs->setBoolValue(SessionKeys::isUserLogin, true));
    routable = true;
    // Shows that being newer is not enough to stop: the flow goes on to the sources and then,
    // signed in and routable, to "ptt".
    repository->version.version = QStringLiteral("9.0.0"); // newer, but not forced
    auto entry = make();
    entry->start();
    settle();
    EXPECT_EQ(repository->asked, (QStringList { QStringLiteral("maintenance"), QStringLiteral("version"), QStringLiteral("sources") }));
    EXPECT_EQ(entry->step(), Step::idle);
    EXPECT_EQ(routes, QStringList { QStringLiteral("ptt") });
    EXPECT_TRUE(cleared.isEmpty());
}

TEST_F(EntryFlowTest, maintenanceHoldsTheScreenAndTheWatchdogLeavesItAlone)
{
    trustAServer();
    repository->maintenance.maintenance = true;
    repository->maintenance.message = QStringLiteral("   ");
    auto entry = make();
    entry->start();
    // Ten periods would be plenty for the watchdog to route on. It keeps running, but while
    // maintenance is shown it counts no ticks and leaves the screen where it is.
    settle(10 * EntryScreenController::watchdogMs);
    EXPECT_EQ(entry->step(), Step::maintenance);
    EXPECT_EQ(repository->asked, QStringList { QStringLiteral("maintenance") });
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_EQ(entry->watchdogTicks(), 0);
    EXPECT_TRUE(entry->watchdogRunning());
    // The service's message was only blanks, so the built-in text is shown in its place.
    EXPECT_EQ(entry->maintenanceMessage(), QStringLiteral("We are upgrading our systems to serve you better. Please check back soon."));
}

// Stopping takes both conditions, a version above 1.0.0+4 and the force flag. Each of the other
// two rows lacks one of them and routes on.
TEST_F(EntryFlowTest, aForcedNewerVersionStopsOnTheUpdateView)
{
    trustAServer();
    struct Case
    {
        const char *version;
        bool forced;
        bool sourcesFail;
        Step step;
    };
    const Case cases[] = {
        { "1.0.1", true, false, Step::update }, { "1.0.0", true, false, Step::idle }, // the build number makes 1.0.0+4 newer than 1.0.0
        { "1.0.1", false, false, Step::idle }, // not forced: carry on
    };
    for (const Case &c : cases) {
        // The record is shared by all cases, so an earlier route would otherwise be taken for this
        // one's.
        routes.clear();
        repository->version.version = QString::fromLatin1(c.version);
        repository->version.forceUpdate = c.forced;
        auto entry = make();
        entry->start();
        settle();
        EXPECT_EQ(entry->step(), c.step) << c.version << (c.forced ? " forced" : "");
        EXPECT_EQ(routes.isEmpty(), c.step == Step::update) << c.version;
        if (c.step == Step::update) {
            EXPECT_EQ(entry->version(), QStringLiteral("1.0.1"));
            EXPECT_TRUE(entry->hasOfficial());
            settle(3 * EntryScreenController::watchdogMs);
            EXPECT_TRUE(routes.isEmpty()) << "the update view is not left behind by the watchdog";
        }
    }
}

// The first failure ends the questioning: version and sources are never asked. Nobody is signed
// in, so the ordinary decision leads to server setup.
TEST_F(EntryFlowTest, aFailedQueryRoutesOnAsIfNothingWasFound)
{
    trustAServer();
    repository->failure = ApiErrorModel { QStringLiteral("Network error"), std::nullopt, 500, std::nullopt };
    auto entry = make();
    entry->start();
    settle();
    EXPECT_EQ(repository->asked, QStringList { QStringLiteral("maintenance") });
    EXPECT_EQ(routes, QStringList { QStringLiteral("server_setup") });
}

// The service gets 2 s; then the screen routes on by itself and repeats the decision while the
// location stays "/", at most 20 times.
TEST_F(EntryFlowTest, theWatchdogRoutesOnWhenTheServiceIsSlow)
{
    trustAServer();
    // An hour is longer than all the time this test advances, so no reply arrives and each route
    // comes from the watchdog.
    repository->delayMs = 3'600'000;
    auto entry = make();
    entry->start();
    // One millisecond short of the limit nothing has happened; the next settle adds the missing
    // one.
    settle(EntryScreenController::watchdogMs - 1);
    EXPECT_TRUE(routes.isEmpty());
    settle(1);
    EXPECT_EQ(routes, QStringList { QStringLiteral("server_setup") });

    settle(100 * EntryScreenController::watchdogMs);
    // The location never leaves "/", so the decision repeats until the limit. The first route
    // counts towards it.
    EXPECT_EQ(routes.size(), EntryScreenController::watchdogRuns);
    EXPECT_FALSE(entry->watchdogRunning());

    // Once the location is another page, the first tick is enough to stop the watchdog.
    location = QStringLiteral("/server_setup");
    auto second = make();
    second->start();
    settle(EntryScreenController::watchdogMs);
    EXPECT_FALSE(second->watchdogRunning()) << "off \"/\" the watchdog stops";
}

TEST_F(EntryFlowTest, theStoredSignInDecidesWhereToGo)
{
    trustAServer();
    struct Case
    {
        const char *name;
        bool signedIn;
        bool guest;
        bool mustChangePassword;
        bool routable;
        bool recoverable;
        const char *route;
        // No value means the stored sign-in is left alone. Otherwise it is the flag handed to the
        // clearing: true for a guest or a due password change, and for a stale sign-in true only
        // when its session can be recovered.
        std::optional<bool> clearedSecure;
    };
    const Case cases[] = {
        { "signed out", false, false, false, true, false, "server_setup", std::nullopt },
        { "routable", true, false, false, true, false, "ptt", std::nullopt },
        { "guest", true, true, false, true, false, "server_setup", true },
        { "must change password", true, false, true, true, false, "server_setup", true },
        { "stale, session recoverable", true, false, false, false, true, "server_setup", true },
        { "stale, nothing to recover", true, false, false, false, false, "server_setup", false },
    };
    for (const Case &c : cases) {
        routes.clear();
        cleared.clear();
        // All four stored values are written for every case, because the settings persist from one
        // row to the next.
        runUntilDone(prefs->setBoolValue(SessionKeys::isUserLogin, c.signedIn));
        runUntilDone(prefs->setStringValue(SessionKeys::authMode, c.guest ? QStringLiteral("guest") : QStringLiteral("password")));
        runUntilDone(prefs->setBoolValue(SessionKeys::mustChangePassword, c.mustChangePassword));
        runUntilDone(prefs->setBoolValue(SessionKeys::apiRefreshSessionPresent, c.recoverable));
        routable = c.routable;
        auto entry = make();
        entry->start();
        settle();
        EXPECT_EQ(routes, QStringList { QString::fromLatin1(c.route) }) << c.name;
        if (c.clearedSecure)
            EXPECT_EQ(cleared, QList<bool> { *c.clearedSecure }) << c.name;
        else
            EXPECT_TRUE(cleared.isEmpty()) << c.name;
    }
}

// A sign-in the start ended (its session was gone) sends the user to the sign-in page with the
// reason, once; the next way in is a plain one.
TEST_F(EntryFlowTest, ASessionTheStartEndedIsNamedOnTheWayToSignIn)
{
    trustAServer();
    runUntilDone(prefs->setBoolValue(SessionKeys::isUserLogin, false));
    // The note is held by a process-wide object, not by the controller, so it must be made before
    // start() and is still there for whichever controller comes first.
    SessionState::instance().noteSessionEnded();
    auto first = make();
    first->start();
    settle();
    EXPECT_EQ(routes, QStringList { QStringLiteral("/server_setup?notice=session_ended") });
    routes.clear();
    auto second = make();
    second->start();
    settle();
    // The second controller shares the same process state, so a plain route here shows that the
    // first one used the note up.
    EXPECT_EQ(routes, QStringList { QStringLiteral("server_setup") });
}
