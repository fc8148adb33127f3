// The composition root hands the process-wide services what they use; a later composition on
// another store (a test's, or a restart in one process) replaces it rather than being ignored.
#include "core/di/service_locator.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/reporting/client_error_reporter.h"
#include "core/services/accessory_control_service.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/services/hotkey_keys.h"
#include "core/services/sos_hotkey.h"
#include "core/theme/app_theme_controller.h"

#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// Stands in for the reporter behind the locator and keeps the source label of each captured error
// in call order, so the test can tell which reporter a background report reached.
class CountingReporter final : public ClientErrorReporter
{
public:
    QCoro::Task<ClientErrorReportResult> captureError(std::exception_ptr, QStringList, bool, QString source, QString, QString) override
    {
        sources.append(source);
        co_return ClientErrorReportResult::sent;
    }
    void installGlobalHandlers() override { }
    QCoro::Task<int> flushPending() override { co_return 0; }
    QStringList sources;
};

} // namespace

// Gives two stores different contents, attaches them in turn and asks the same process-wide
// singletons after each attach. The order matters: the checks on the first store must run before
// the second one registers, because the singletons then answer from the second.
TEST(ProcessWideWiring, EachCompositionAttachesItsOwnStore)
{
    zelmor::testing::TestPrefs first;
    zelmor::testing::TestPrefs second;
    runUntilDone(first.service->setBoolValue(HotkeyKeys::sos.enabled, true));
    runUntilDone(first.service->setIntValue(HotkeyKeys::sos.code, 24));
    // The stored room name is what makes the session snapshot below report running; the second
    // store has none and reports false.
    runUntilDone(first.service->setStringValue(PttSessionKeys::roomName, QStringLiteral("north")));
    // Text that does not parse makes refresh() throw FormatError, which proves that the accessory
    // service read this store. The second store leaves the key unset and its refresh passes.
    runUntilDone(first.service->setStringValue(AccessoryKeys::configurations, QStringLiteral("{not json")));
    runUntilDone(second.service->setBoolValue(HotkeyKeys::sos.enabled, true));
    runUntilDone(second.service->setIntValue(HotkeyKeys::sos.code, 79));

    first.registerInLocator();
    // The code is checked only after configure() has finished, here and after the second attach:
    // 24 comes from the first store, 79 from the second.
    runUntilDone(SosHotkey::instance().configure());
    EXPECT_EQ(SosHotkey::instance().code(), std::optional<qint64>(24));
    EXPECT_TRUE(runUntilDone(PttSessionServiceController::instance().activeSessionSnapshot()).running);
    EXPECT_THROW(runUntilDone(AccessoryControlService::instance().refresh()), FormatError);

    second.registerInLocator();
    runUntilDone(SosHotkey::instance().configure());
    EXPECT_EQ(SosHotkey::instance().code(), std::optional<qint64>(79)) << "the SOS key reads the store attached last";
    EXPECT_FALSE(runUntilDone(PttSessionServiceController::instance().activeSessionSnapshot()).running);
    EXPECT_NO_THROW(runUntilDone(AccessoryControlService::instance().refresh()));

    AppThemeBinding::instance().setMode(QStringLiteral("light"));
    const QString themeKey = QString::fromLatin1(AppThemeController::preferenceKey);
    // setMode() gives nothing to wait on, so the write is polled for up to 2000 ms. Looking at the
    // first store only after the key has arrived keeps its absence there from being a matter of
    // timing.
    EXPECT_TRUE(zelmor::testing::waitUntil([&second, &themeKey] { return second.service->containsKey(themeKey); }, 2000));
    EXPECT_FALSE(first.service->containsKey(themeKey));
    // Waits for this write to end while the second store still exists, and leaves the shared
    // controller in dark mode rather than the light mode set above.
    runUntilDone(AppThemeController::instance().setThemeMode(AppThemeController::ThemeMode::dark, *second.service));

    // The program's route has renderers to move (none play in this build).
    EXPECT_NO_THROW(runUntilDone(AudioRouteController::instance().select({ AudioRoute::speaker, QString(), std::nullopt })));

    // Background reports go to the reporter the locator holds when they are made.
    auto reporter = std::make_shared<CountingReporter>();
    // The composition has already registered a reporter and a second registration of a type throws
    // StateError, so the old one is forgotten first.
    sl().forget<ClientErrorReporter>();
    sl().registerSingleton<ClientErrorReporter>(reporter);
    reportErrorInBackground(std::make_exception_ptr(StateError(QStringLiteral("late"))), QStringLiteral("save_server_profile"));
    // The report runs in the background and returns no task, hence the poll.
    EXPECT_TRUE(zelmor::testing::waitUntil([&reporter] { return !reporter->sources.isEmpty(); }, 2000));
    EXPECT_EQ(reporter->sources, QStringList { QStringLiteral("save_server_profile") });
}
