/*
 * Decides where the app goes from its entry route. start() arms a repeating watchdog and, with a
 * trusted bootstrap, sends the update bloc a chain of queries: maintenance, version, then download
 * sources, each answer being stored before the next step. Maintenance or a needed forced update
 * stops on a view; otherwise proceedToNext() leads to routeNow(), which picks the route from the
 * stored sign-in. The watchdog calls routeNow() directly while the location is still the entry's,
 * so routing does not depend on the service answering. Bloc, watchdog and next-frame callbacks run
 * inside GuardedZone.
 */
#include "application/presentation/screens/entry/entry_screen_controller.h"

#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"
#include "application/presentation/screens/entry/entry_version_gate.h"
#include "build_settings.h"
#include "core/account_scope/session_keys.h"
#include "core/auth/session_state.h"
#include "core/di/service_locator.h"
#include "core/localization/ptt_localizations.h"
#include "core/navigation/app_router.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

EntryFlowServices::~EntryFlowServices() = default;

ProductionEntryFlowServices::ProductionEntryFlowServices(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

std::shared_ptr<UpdateBloc> ProductionEntryFlowServices::makeUpdateBloc()
{
    return sl().get<UpdateBloc>();
}

void ProductionEntryFlowServices::go(const QString &routeName)
{
    AppRouter::instance().go(routeName);
}

QString ProductionEntryFlowServices::location()
{
    return AppRouter::instance().location();
}

bool ProductionEntryFlowServices::hasRoutableSignedInAccount()
{
    return BootstrapRouteGuard::hasRoutableSignedInAccount(_prefs);
}

void ProductionEntryFlowServices::clearStaleSignIn(bool clearSecureSession)
{
    // The clearing runs detached, so callers navigate without waiting for it to finish.
    startDetached(BootstrapRouteGuard::clearStaleSignIn(_prefs, clearSecureSession), QStringLiteral("entry_flow"));
}

EntryBuildInfo EntryBuildInfo::current()
{
    return { QString::fromUtf8(build::updateProjectId), QString::fromUtf8(build::appVersion) };
}

EntryScreenController::EntryScreenController(QObject *parent)
    : EntryScreenController(std::make_shared<ProductionEntryFlowServices>(zelmor::prefs()), zelmor::prefs(), EntryBuildInfo::current(),
        Clock::instance(), parent)
{ }

EntryScreenController::EntryScreenController(
    std::shared_ptr<EntryFlowServices> services, SharedPrefsStorageService &prefs, EntryBuildInfo build, Clock &clock, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
    , _prefs(prefs)
    , _build(std::move(build))
    , _clock(clock)
{ }

EntryScreenController::~EntryScreenController()
{
    // There is no bloc when start() never ran or the bootstrap was not trusted.
    if (_bloc)
        _bloc->close();
}

QString EntryScreenController::stepName() const
{
    switch (_step) {
    case Step::checking:
        return QStringLiteral("checking");
    case Step::maintenance:
        return QStringLiteral("maintenance");
    case Step::update:
        return QStringLiteral("update");
    case Step::idle:
        return QStringLiteral("idle");
    }
    return {};
}

QString EntryScreenController::maintenanceMessage() const
{
    // Trimming serves only to spot a blank message; a message with text is returned as it was
    // received.
    const QString message = _maintenance ? _maintenance->message.trimmed() : QString();
    if (!message.isEmpty())
        return _maintenance->message;
    return l10n(QStringLiteral("entry.maintenanceFallback"));
}

bool EntryScreenController::watchdogRunning() const
{
    return _watchdog && _watchdog->isActive();
}

void EntryScreenController::setStep(Step step)
{
    // The version and source properties also notify through stepChanged, so their values must be
    // stored before the step changes.
    if (_step == step)
        return;
    _step = step;
    Q_EMIT stepChanged();
}

void EntryScreenController::afterNextFrame(std::function<void()> work)
{
    // The controller is the context: a screen that is gone runs nothing.
    _clock.schedule(0, this, [work = std::move(work)] { GuardedZone::run(work, QStringLiteral("entry_flow")); });
}

void EntryScreenController::start()
{
    // A second run would reset the tick count and make another bloc.
    if (_started)
        return;
    _started = true;
    // Called from QML: nothing may escape into the engine.
    GuardedZone::run(
        [this] {
            // Armed first, so that the watchdog can still route if the flow after it ends early.
            armEntryWatchdog();
            beginTrustedEntryFlow();
        },
        QStringLiteral("entry_flow"));
}

void EntryScreenController::armEntryWatchdog()
{
    _watchdog.reset();
    _ticks = 0;
    _watchdog = std::make_unique<Ticker>(
        _clock, watchdogMs, this, [this] { GuardedZone::run([this] { onWatchdogTick(); }, QStringLiteral("entry_flow")); });
}

void EntryScreenController::beginTrustedEntryFlow()
{
    if (!hasTrustedActiveBootstrap()) {
        // No bloc is made on this path. The watchdog stays armed and repeats the decision if this
        // navigation does not leave the entry route.
        afterNextFrame([this] { _services->go(QStringLiteral("server_setup")); });
        return;
    }
    _bloc = _services->makeUpdateBloc();
    // Listening comes before the first event, so that its answer cannot be missed.
    _bloc->listen(this, [this](const UpdateState &) { GuardedZone::run([this] { onBlocState(); }, QStringLiteral("entry_flow")); });
    _bloc->add(CheckMaintenanceEvent { _build.projectId });
}

// This is more than a test: an untrusted bootstrap is also cleared, in a detached task that the
// returned false does not wait for. Watchdog ticks reach it too, through routeNow().
bool EntryScreenController::hasTrustedActiveBootstrap()
{
    if (BootstrapRouteGuard::hasTrustedActiveBootstrap(prefs()))
        return true;
    startDetached(BootstrapRouteGuard::clearActiveBootstrap(prefs()), QStringLiteral("entry_clear_bootstrap"));
    return false;
}

void EntryScreenController::onBlocState()
{
    // This refers to the bloc's own state, which a new event may replace, so each branch copies
    // what it needs before calling add().
    const UpdateState &state = _bloc->state();
    if (const auto *m = std::get_if<MaintenanceChecked>(&state)) {
        _maintenance = m->entity;
        if (m->entity.maintenance) {
            setStep(Step::maintenance);
            return;
        }
        _bloc->add(CheckVersionEvent { _build.projectId });
    } else if (const auto *v = std::get_if<VersionChecked>(&state)) {
        _version = v->entity;
        _bloc->add(GetAppSourcesEvent { _build.projectId });
    } else if (const auto *s = std::get_if<AppSourcesLoaded>(&state)) {
        _sources = s->entity;
        handleVersionGate();
    } else if (std::holds_alternative<UpdateError>(state)) {
        // An error at any stage of the chain routes on, so a failing update service does not hold
        // the user here.
        proceedToNext();
    }
}

void EntryScreenController::handleVersionGate()
{
    // Without a version answer there is nothing to compare, so the user goes on.
    if (!_version) {
        proceedToNext();
        return;
    }
    // Both conditions are needed. With forceUpdate set, local "1.4.0+12" against "1.4.0+15" stops
    // here because 12 is below 15, while local "1.5.0" goes on. The sources are already stored, so
    // the update view has its links when it appears.
    if (_version->forceUpdate && EntryVersionGate::isBehind(_build.localVersion, _version->version)) {
        setStep(Step::update);
        return;
    }
    proceedToNext();
}

void EntryScreenController::proceedToNext()
{
    // The flag is not cleared again, so an error and the "later" action together schedule one
    // routing. Watchdog ticks bypass it by calling routeNow() themselves.
    if (_proceeding)
        return;
    _proceeding = true;
    // Leaving the maintenance or update step also lets watchdog ticks route again.
    setStep(Step::idle);
    afterNextFrame([this] { routeNow(); });
}

void EntryScreenController::routeNow()
{
    auto go = [this](const char *route) { _services->go(QString::fromLatin1(route)); };
    auto clearStale = [this](bool clearSecureSession) { _services->clearStaleSignIn(clearSecureSession); };
    // Tested again because ticks arrive here without passing the first test, and the stored state
    // may have changed since. The tests below run in order and the first match decides the route.
    if (!hasTrustedActiveBootstrap()) {
        go("server_setup");
        return;
    }
    SharedPrefsStorageService &store = prefs();
    if (!store.getBoolValue(SessionKeys::isUserLogin)) {
        // A sign-in the start had to end: the sign-in page says why the user is there.
        if (SessionState::instance().takeSessionEnded())
            go("/server_setup?notice=session_ended");
        else
            go("server_setup");
        return;
    }
    // A guest visit and a pending forced password change do not survive a new start.
    if (BootstrapRouteGuard::isStoredGuestVisit(store) || store.getBoolValue(SessionKeys::mustChangePassword)) {
        clearStale(true);
        go("server_setup");
        return;
    }
    if (_services->hasRoutableSignedInAccount()) {
        go("ptt");
        return;
    }
    // The login flag is set but no stored account can be routed to, so the leftover sign-in is
    // cleared on the way to the sign-in page.
    clearStale(BootstrapRouteGuard::hasRecoverableCustomerSession(store));
    go("server_setup");
}

bool EntryScreenController::stillTheWayIn() const
{
    try {
        const QString path = _services->location();
        // An empty path counts as the entry route too.
        return path.isEmpty() || path == QLatin1String("/");
    } catch (...) {
        return true;
    }
}

void EntryScreenController::onWatchdogTick()
{
    if (!stillTheWayIn()) {
        // The ticker is stopped, not destroyed, because this code runs inside its callback.
        _watchdog->stop();
        return;
    }
    // These views wait for the user or the service. Such ticks are not counted, so the full
    // allowance remains once the view is left.
    if (_step == Step::maintenance || _step == Step::update)
        return;
    // With no view holding it, ticks route at 2 s, 4 s and so on up to 40 s, and the 21st tick
    // stops the watchdog. The count rises before routeNow(), so a call that throws still uses up
    // its tick.
    if (_ticks < watchdogRuns) {
        ++_ticks;
        routeNow();
        return;
    }
    _watchdog->stop();
}

} // namespace zelmor
