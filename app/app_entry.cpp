#include "app_entry.h"

#include "application/presentation/root/deep_link_source.h"
#include "application/presentation/root/my_app_controller.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "composition/injection.h"
#include "composition/native_plugins.h"
#include "core/async/async.h"
#include "core/calling/ongoing_call.h"
#include "core/di/service_locator.h"
#include "core/localization/ptt_localizations.h"
#include "core/network/device_proxy.h"
#include "core/network/network_change_watch.h"
#include "core/reporting/client_error_reporter.h"
#include "core/services/audio/voice_trace.h"
#include "core/theme/app_theme.h"
#include "core/window/first_frame.h"
#include "core/window/scene_graph_backend.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

namespace zelmor {

Q_LOGGING_CATEGORY(lcApp, "zelmor.app")

namespace {

QCoro::Task<> sendFatalReport(std::shared_ptr<ClientErrorReporter> reporter, std::exception_ptr error, QStringList stack)
{
    co_await reporter->captureError(error, std::move(stack), true, QStringLiteral("run_zone"));
}

// A call still up when the window closes ends on the server too: its end request gets a short
// loop of its own, since the main loop has stopped.
void endTheCallBeforeQuit()
{
    OngoingCall *call = OngoingCall::attached();
    if (!call || !call->callId())
        return;
    constexpr int limitMs = 3'000;
    QEventLoop loop;
    const Shared<void> ending = Shared<void>::start(call->endBeforeQuit());
    if (ending.isDone())
        return;
    QPointer<QEventLoop> waiting(&loop);
    ending.whenDone([waiting] {
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Where every error that nothing else caught ends: the trace, the console, and a fatal report
// once the reporter exists. The application keeps running.
void appZoneHandler(std::exception_ptr error, const QStringList &stack, const QString &origin)
{
    const QString text = errorText(error);
    VoiceTrace::event(QStringLiteral("unhandled_error"),
        { { QStringLiteral("error"), text }, { QStringLiteral("where"), stack.mid(0, 4).join(QStringLiteral(" | ")) } });
    qCCritical(lcApp).noquote() << "Unhandled error" << (origin.isEmpty() ? QString() : QStringLiteral("(") + origin + QLatin1Char(')'))
                                << text << '\n'
                                << stack.join(QLatin1Char('\n'));
    if (sl().isRegistered<ClientErrorReporter>()) {
        auto reporter = sl().get<ClientErrorReporter>();
        ClientErrorReporter::safely([reporter, error, stack] { return sendFatalReport(reporter, error, stack); });
    }
}

int runApplication(int argc, char **argv)
{
    return runApplication(argc, argv, QUrl(QStringLiteral("qrc:/Zelmor/application/presentation/screens/startup/StartupWindow.qml")));
}

int runApplication(int argc, char **argv, const QUrl &topLevelView)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmor"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmor"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelmor"));
    useAppControlsStyle();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Zelmor/assets/images/ptt/ptt_icon.svg")));
    // Lets the desktop match the window to zelmor.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("zelmor"));

    // One instance per user: preferences, keyring and database are not shared. A later start
    // hands its arguments (a setup link, say) to the running one, which shows its window.
    DeepLinkSource links;
    if (!links.listen()) {
        if (DeepLinkSource::handOver(QCoreApplication::arguments()))
            return 0;
        qCCritical(lcApp) << "Zelmor is already running for this user but does not answer.";
        return 1;
    }

    GuardedZone::setHandler(appZoneHandler);
    DeviceProxyHttpOverrides::install();
    startDetached(DeviceProxy::instance().refresh(), QStringLiteral("run_zone"));
    NativePluginRegistrar plugins(&links);
    VoiceTrace::event(QStringLiteral("app.started"), { { QStringLiteral("platform"), QStringLiteral("device") } });

    // The gate and the error views can show before the main view: they need the language, the
    // direction and the fonts from the first frame on.
    installAppFonts();
    LocalizationScope::instance().followSystem();

    chooseSceneGraphBackend();
    AppStartup startup(std::make_shared<ProductionAppStartupServices>(&configureDependencies));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Shown below, once its first frame is ready.
    engine.setInitialProperties({ { QStringLiteral("startup"), QVariant::fromValue(&startup) }, { QStringLiteral("visible"), false } });
    engine.load(topLevelView);
    QPointer<QQuickWindow> window
        = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    // Without its window the program would run on unseen; the engine takes what it built along.
    if (!window) {
        qCCritical(lcApp) << "The window could not be created from" << topLevelView;
        return 1;
    }
    showWithFirstFrame(window);
    QObject::connect(&links, &DeepLinkSource::activationRequested, &app, [window] {
        if (!window)
            return;
        if (window->visibility() == QWindow::Minimized || window->visibility() == QWindow::Hidden)
            window->showNormal();
        window->raise();
        window->requestActivate();
    });
    // The plug-ins' checks (buses, fonts, speech engines) and the services' start-up are not in the
    // start-up view: the first frame goes on screen before them.
    afterFirstFrame(window, [&plugins, &startup] {
        registerNativePlugins(plugins);
        startup.start();
    });
    const int code = app.exec();
    endTheCallBeforeQuit();
    // Services let go now, while the application and the other singletons they reach on the way
    // out (the account link of a joined channel) still stand; after main they would be gone.
    ServiceLocator::instance().reset();
    // What they handed to deleteLater goes too; no event loop runs after this to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GuardedZone::setHandler({});
    return code == 0 ? 0 : 1;
}

} // namespace zelmor
