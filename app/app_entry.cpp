#include "app_entry.h"

#include "application/presentation/root/deep_link_source.h"
#include "application/presentation/screens/startup/app_startup.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/localization/ptt_localizations.h"
#include "core/network/device_proxy.h"
#include "core/network/network_change_watch.h"
#include "core/reporting/client_error_reporter.h"
#include "core/services/audio/voice_trace.h"
#include "core/theme/app_theme.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

namespace zelmor {

Q_LOGGING_CATEGORY(lcApp, "zelmor.app")

namespace {

QCoro::Task<> sendFatalReport(std::shared_ptr<ClientErrorReporter> reporter, std::exception_ptr error, QStringList stack)
{
    co_await reporter->captureError(error, std::move(stack), true, QStringLiteral("run_zone"));
}

// Where every error that nothing else caught ends: the trace, the console, and a fatal report
// once the reporter exists. The application keeps running.
void zoneHandler(std::exception_ptr error, const QStringList &stack, const QString &origin)
{
    const QString text = errorText(error);
    VoiceTrace::event(QStringLiteral("unhandled_error"),
                      {{QStringLiteral("error"), text}, {QStringLiteral("where"), stack.mid(0, 4).join(QStringLiteral(" | "))}});
    qCCritical(lcApp).noquote() << "Unhandled error" << (origin.isEmpty() ? QString() : QStringLiteral("(") + origin + QLatin1Char(')'))
                                << text << '\n'
                                << stack.join(QLatin1Char('\n'));
    if (sl().isRegistered<ClientErrorReporter>()) {
        auto reporter = sl().get<ClientErrorReporter>();
        ClientErrorReporter::safely([reporter, error, stack] { return sendFatalReport(reporter, error, stack); });
    }
}

} // namespace

int runApplication(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmor"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmor"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zelmor"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // A setup link given to a second start goes to the window already open.
    const QString link = DeepLinkSource::linkIn(QCoreApplication::arguments());
    if (!link.isEmpty() && DeepLinkSource::forwardToRunningInstance(link))
        return 0;

    GuardedZone::setHandler(zoneHandler);
    DeviceProxyHttpOverrides::install();
    startDetached(DeviceProxy::instance().refresh(), QStringLiteral("run_zone"));
    NetworkChangeWatch::instance().start([]() -> QCoro::Task<std::optional<QString>> {
        co_await DeviceProxy::instance().refresh();
        co_return std::nullopt;
    });
    VoiceTrace::event(QStringLiteral("app.started"), {{QStringLiteral("platform"), QStringLiteral("device")}});

    // The gate and the error views can show before the main view: they need the language, the
    // direction and the fonts from the first frame on.
    installAppFonts();
    LocalizationScope::instance().resolveFor(QLocale::system());

    AppStartup startup(std::make_shared<ProductionAppStartupServices>());
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("startup"), QVariant::fromValue(&startup)}});
    engine.load(QUrl(QStringLiteral("qrc:/Zelmor/application/presentation/screens/startup/StartupWindow.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    startup.start();
    const int code = app.exec();
    GuardedZone::setHandler({});
    return code == 0 ? 0 : 1;
}

} // namespace zelmor
