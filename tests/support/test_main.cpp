// Shared main of every GoogleTest program: a Qt application exists before any test runs, and
// QStandardPaths points at throw-away test folders so no test touches the user's data.
#include <QEventLoop>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmor-tests"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmor-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left under way (a database opening on its worker, a request in flight) ends and
    // what was handed to deleteLater goes, as in the application's own shutdown, before the
    // program ends and its leak check runs.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
