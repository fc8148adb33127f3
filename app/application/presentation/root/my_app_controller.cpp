/*
 * Drives the root view from start-up to quit, reaching services through one RootServices object so
 * that tests can swap it. Completion of the QML component leads to start(), which takes the shared
 * holders, runs the ordered start steps, then opens links and a pending SOS countdown. Work that
 * can wait runs after the first frame. Window state changes, and the quit held back by the event
 * filter, both end in changeLifecycle(), which turns a state name into presence, heartbeat and
 * reachability calls. Navigation goes through afterNextFrame(), except for the talk service's
 * actions, which navigate directly.
 */
#include "application/presentation/root/my_app_controller.h"

#include "application/presentation/root/deep_link_source.h"
#include "core/async/async.h"
#include "core/config/client_platform.h"
#include "core/localization/ptt_localizations.h"
#include "core/navigation/navigator_key.h"
#include "core/responsive/app_responsive.h"
#include "core/sos/sos_countdown_store.h"
#include "core/theme/app_theme.h"
#include "core/time/clock.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>

namespace zelmor {
namespace {

// A function-local static slot read by the constructor. It is not emptied on use, so each later
// controller gets the same services until useServices() is called again; a null pointer there
// brings the production wiring back.
std::shared_ptr<RootServices> &nextServices()
{
    static std::shared_ptr<RootServices> services;
    return services;
}

// Not owned: whoever sets the source must keep it alive for as long as a controller uses it.
DeepLinkSource *&nextLinkSource()
{
    static DeepLinkSource *source = nullptr;
    return source;
}

// Turns Qt's state into the names changeLifecycle() compares against. Suspended, and a value the
// switch does not know, both end as "paused". "detached" has no Qt state; the quit paths below
// supply it.
QString lifecycleName(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return QStringLiteral("resumed");
    case Qt::ApplicationInactive:
        return QStringLiteral("inactive");
    case Qt::ApplicationHidden:
        return QStringLiteral("hidden");
    case Qt::ApplicationSuspended:
        break;
    }
    return QStringLiteral("paused");
}

} // namespace

MyAppController::MyAppController(QObject *parent)
    : QObject(parent)
{
    _services = nextServices() ? nextServices() : std::make_shared<ProductionRootServices>();
    _links = nextLinkSource();
    // _ownLinks is set only when no source was handed in, so a shared source is never deleted
    // here. _links is the pointer to use in either case.
    if (!_links) {
        _ownLinks = std::make_unique<DeepLinkSource>();
        _links = _ownLinks.get();
    }
}

MyAppController::~MyAppController()
{
    // _navigator is a QPointer, so this passes null if the item was destroyed before the
    // controller.
    NavigatorKey::instance().detach(_navigator);
}

void MyAppController::attachNavigator(QQuickItem *navigator, QQuickItem *overlay)
{
    _navigator = navigator;
    NavigatorKey::instance().attach(navigator, overlay);
}

void MyAppController::useServices(std::shared_ptr<RootServices> services)
{
    nextServices() = std::move(services);
}

void MyAppController::useLinkSource(DeepLinkSource *source)
{
    nextLinkSource() = source;
}

void MyAppController::componentComplete()
{
    start();
}

void MyAppController::start()
{
    if (_started)
        return;
    _started = true;
    // With a plain QCoreApplication the cast gives null: lifecycle reports and the held quit are
    // skipped, while the services and links below still start.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycleChanged(lifecycleName(state)); });
        // A quit that did not pass the filter (an exit from elsewhere) still says so, late.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // _leaving means leaveThenQuit() has already reported "detached"; without this test
            // the state would be reported twice.
            if (!_leaving)
                lifecycleChanged(QStringLiteral("detached"));
        });
        app->installEventFilter(this);
    }
    _stateHolders = _services->takeStateHolders();
    // The action callback is handed to a process-wide controller that can outlive this view, so it
    // holds a guarded pointer and does nothing once the view is gone.
    QPointer<MyAppController> self(this);
    auto onServiceAction = [self](int position) {
        if (self)
            self->handlePttServiceAction(position);
    };
    for (const RootStartStep &step : _services->startOrder(onServiceAction)) {
        // Each start guards itself; one that throws must not stop the ones after it.
        GuardedZone::run(step.start, step.name);
    }
    // Setup links: the one the program started with, then every later one.
    const QString initial = _links->initialLink();
    if (!initial.isEmpty()) {
        try {
            handleLink(initial);
        } catch (...) {
            _services->captureError(std::current_exception(), QStringLiteral("customer_profile_import_initial_link"));
        }
    }
    // Connected before listen(), so a link that arrives as soon as listening begins finds its
    // receiver. Exceptions are caught inside the slot, since Qt does not support throwing out of
    // one into the event loop.
    connect(_links, &DeepLinkSource::linkReceived, this, [this](const QString &link) {
        try {
            handleLink(link);
        } catch (...) {
            _services->captureError(std::current_exception(), QStringLiteral("customer_profile_import_stream"));
        }
    });
    _links->listen();
    // Once per start: a countdown the last run left behind comes back; coming back to the
    // window later must not open it again.
    recoverPendingSosCountdown();
}

void MyAppController::firstFrameDrawn()
{
    if (_firstFrameDone)
        return;
    _firstFrameDone = true;
    startDetached(initAfterFirstFrame(), QStringLiteral("startup_deferred_init"));
}

QCoro::Task<> MyAppController::initAfterFirstFrame()
{
    // The view can be destroyed during the await below. The local services pointer keeps the
    // services usable, also in the catch block, and self tells whether members may still be
    // touched.
    QPointer<MyAppController> self(this);
    auto services = _services;
    try {
        services->warmUpLocalStore();
        co_await services->initDeferred();
        if (!self)
            co_return;
        startDetached(warmUpAudioLater(), QStringLiteral("audio_warmup"));
        report(QStringLiteral("resumed"), QStringLiteral("available"), true, QStringLiteral("startup_ready"), true);
        recoverPendingSosCountdown();
        services->heartbeatOnScreen();
    } catch (...) {
        services->captureError(std::current_exception(), QStringLiteral("startup_deferred_init"));
    }
}

QCoro::Task<> MyAppController::warmUpAudioLater()
{
    // Copied before the two second wait: after it, only this local is used, so the view may be
    // gone by then.
    auto services = _services;
    co_await Clock::instance().delay(2000);
    try {
        co_await services->warmUpAudio();
    } catch (...) {
        services->captureError(std::current_exception(), QStringLiteral("audio_warmup"));
    }
}

void MyAppController::lifecycleChanged(const QString &state)
{
    startDetached(changeLifecycle(state), QStringLiteral("presence"));
}

bool MyAppController::eventFilter(QObject *watched, QEvent *event)
{
    // Only the first quit event sent to the application object is held. Once _leaving is set, the
    // quit raised by quitNow() passes through here and ends the program; without that test it
    // would be swallowed again.
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || _leaving)
        return QObject::eventFilter(watched, event);
    _leaving = true;
    startDetached(leaveThenQuit(), QStringLiteral("presence"));
    return true;
}

QCoro::Task<> MyAppController::leaveThenQuit()
{
    // Its own copy of the services, so the quit still goes ahead if the view is destroyed during
    // one of the waits.
    auto services = _services;
    try {
        // Each of the two waits has its own limit, so a quit can be held for about 2000 + 2000 =
        // 4000 ms when neither finishes in time.
        co_await withTimeout(changeLifecycle(QStringLiteral("detached")), leaveLimitMs);
    } catch (...) {
        // Too slow or failed: the quit goes on all the same.
    }
    // A sentence read aloud is stopped and let go of while the application still stands.
    try {
        co_await withTimeout(services->quietSpeech(), leaveLimitMs);
    } catch (...) { }
    services->quitNow();
}

// The name decides four things separately. For "inactive" with the window still seen, availability
// is "available" and the heartbeat stays on screen, yet reachability goes to the background and
// telemetry stops. With the window not seen, availability becomes "away" and the heartbeat still
// stays on screen. "paused" keeps the default "background".
QCoro::Task<> MyAppController::changeLifecycle(QString state)
{
    const bool resumed = state == QStringLiteral("resumed");
    if (resumed) {
        _services->refreshPermissions();
        _services->renewSessionIfDueSoon();
    }
    // An unfocused window the user can still see is on screen, as the alerts have it.
    const bool seen = resumed || (state == QStringLiteral("inactive") && _services->windowSeen());
    QString availability = QStringLiteral("background");
    if (seen)
        availability = QStringLiteral("available");
    else if (state == QStringLiteral("inactive") || state == QStringLiteral("hidden"))
        availability = QStringLiteral("away");
    else if (state == QStringLiteral("detached"))
        availability = QStringLiteral("offline");
    // Started now and awaited last: the steps below must not wait for the server.
    QCoro::Task<> reported
        = report(state, availability, seen, QStringLiteral("app_lifecycle_") + state, state == QStringLiteral("detached"));

    // Tests the state and not seen, so losing focus alone does not move the heartbeat off screen.
    if (resumed || state == QStringLiteral("inactive"))
        _services->heartbeatOnScreen();
    else
        _services->heartbeatOffScreen();
    if (resumed)
        _services->reachabilityResumed();
    else
        _services->reachabilityBackgrounded();
    if (state == QStringLiteral("detached"))
        _services->noteLeaving();
    if (!resumed)
        _services->stopTelemetry();
    // Waiting here lets leaveThenQuit() hold the quit until the report is done or its limit is
    // reached.
    co_await reported;
}

// The strings are taken by value because a coroutine can outlive its caller's arguments. The
// capture time is read before the report is awaited, so it is the time of the change and not of
// the sending.
QCoro::Task<> MyAppController::report(QString lifecycle, QString availability, bool foreground, QString reason, bool bypass)
{
    RootPresenceReport snapshot;
    snapshot.capturedAtUtc = Clock::instance().nowUtc();
    snapshot.availability = availability;
    snapshot.appLifecycle = lifecycle;
    snapshot.foreground = foreground;
    snapshot.platformClass = ClientPlatform::operatingSystem();
    snapshot.networkQuality = availability == QStringLiteral("offline") ? QStringLiteral("offline") : QStringLiteral("online");
    snapshot.reasonCode = reason;
    snapshot.bypassCadence = bypass;
    co_await _services->reportPresence(snapshot);
}

void MyAppController::recoverPendingSosCountdown()
{
    const std::optional<QDateTime> deadline = _services->activeSosDeadline();
    if (!deadline)
        return;
    // A countdown left behind long ago would raise an SOS at once with no way to cancel it; a
    // running one resumes on the countdown screen, which moves on by itself at zero.
    const SosCountdownState countdown { deadline->toUTC(), deadline->toUTC() };
    if (countdown.isStale(Clock::instance().nowUtc())) {
        _services->discardSosCountdown();
        return;
    }
    afterNextFrame([this] { _services->go(QStringLiteral("sos"), {}); });
}

void MyAppController::handleLink(const QString &link)
{
    const std::optional<ImportedProfileLink> parsed = _services->parseImport(link);
    // Only the last selector is remembered. The same link given as the initial link and again by
    // the signal navigates once, while links A, B, A navigate three times.
    if (!parsed || parsed->selector == _lastSelector)
        return;
    _lastSelector = parsed->selector;
    const ImportedProfileLink imported = *parsed;
    afterNextFrame([this, imported] {
        _services->go(QStringLiteral("server_setup"),
            { { QStringLiteral("import"), imported.selector }, { QStringLiteral("source"), imported.source } });
    });
}

// The position is the numeric value of PttServiceAction, cast in root_services.cpp, so reordering
// that enum changes what these cases do. Unknown positions are ignored.
void MyAppController::handlePttServiceAction(int position)
{
    auto send = [this](const char *event, const char *source) {
        _services->sendToSocket(QString::fromLatin1(event), QString::fromLatin1(source));
    };
    auto go = [this](const char *route) { _services->go(QString::fromLatin1(route), {}); };
    switch (position) {
    case 0:
        go("ptt");
        break;
    case 1:
        // Recording is stopped before the channel is left; the order of these two events matters
        // to a receiver that handles them in turn.
        send("StopRecord", "notification");
        send("Leave", "");
        go("ptt");
        break;
    case 2:
        send("StartRecord", "service");
        break;
    case 3:
        send("StopRecord", "service");
        break;
    case 4:
        go("sos");
        break;
    default:
        break;
    }
}

// Callers capture this in their work, which is sound only because the controller is passed as the
// context.
void MyAppController::afterNextFrame(std::function<void()> work)
{
    // The view's own context: nothing runs once it is gone.
    Clock::instance().schedule(0, this, std::move(work));
}

QString MyAppController::breakpoint() const
{
    return AppResponsive::breakpointName(_width);
}

void MyAppController::setWidth(double width)
{
    // The tolerance is relative to the smaller value, so the first change from 0 to a real width
    // always gets through.
    if (qFuzzyCompare(width, _width))
        return;
    _width = width;
    // Both properties share this signal. It is sent for each new width, such as 800 to 801, even
    // when the breakpoint name stays the same.
    Q_EMIT breakpointChanged();
}

} // namespace zelmor
