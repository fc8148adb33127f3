// Shared main of every GoogleTest program: a Qt application exists before any test runs, and
// QStandardPaths points at throw-away test folders so no test touches the user's data.
#include "panel_slot.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmor-tests"));
    // Tests on different panels run at the same time: each panel's tests keep their own data
    // folders and keyring entries, as the tests of one panel always did by taking turns.
    const QString slot = zelmor::testing::panelSlot();
    QCoreApplication::setApplicationName(slot.isEmpty() ? QStringLiteral("zelmor-tests") : QStringLiteral("zelmor-tests-") + slot);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    // Work a test left under way (a database opening on its worker, a request in flight) ends and
    // what was handed to deleteLater goes, as in the application's own shutdown.
    {
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Then the application goes (Qt lets go of its font and device caches), the leak check runs,
    // and the program ends without running the libraries' exit handlers: PulseAudio's threaded
    // loop, still running in the audio back ends, trips its own assertion when they run under it.
    app.reset();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}
