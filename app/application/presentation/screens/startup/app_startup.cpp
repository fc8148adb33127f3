/*
 * Takes the app from launch to an open, blocked, stopped or failed phase. setUp() waits for
 * configuration and theme, starts the queued uploads in the background, then lets the device check
 * and the update answer choose the phase. Later questions, asked on resume or from the gate, can
 * move the app between ready and stopped. A coroutine may resume after this object is gone, so
 * those that go on to change its state test a QPointer first.
 */
#include "application/presentation/screens/startup/app_startup.h"

#include "application/presentation/screens/startup/global_config.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/di/service_locator.h"
#include "core/finder/observation_recorder.h"
#include "core/helper/errors/errors.h"
#include "core/reporting/client_error_reporter.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme_controller.h"
#include "core/updates/app_update_check.h"
#include "observability/reporting/client_presence_availability_reporter.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

namespace zelmor {

Q_LOGGING_CATEGORY(lcStartup, "zelmor.startup")

AppStartupServices::~AppStartupServices() = default;

ProductionAppStartupServices::ProductionAppStartupServices(RegisterServices registerServices)
    : _registerServices(registerServices)
{
    // Fails at construction, before initConfig() could hand on an empty registration.
    if (!_registerServices)
        throw StateError(QStringLiteral("Start-up was not given the service registration."));
}

QCoro::Task<> ProductionAppStartupServices::initConfig(StartupStepListener onStep)
{
    co_await GlobalConfig::initConfig(_registerServices, std::move(onStep));
}

QCoro::Task<> ProductionAppStartupServices::initTheme()
{
    co_await AppThemeController::instance().init(prefs());
}

QCoro::Task<bool> ProductionAppStartupServices::deviceRefused()
{
    // A desktop build has no device attestation to consult: no device is refused.
    co_return false;
}

QCoro::Task<AppUpdateAnswer> ProductionAppStartupServices::askUpdate(bool fresh)
{
    AppUpdateCheck check(prefs());
    co_return co_await check.ask(fresh);
}

AppStartup::AppStartup(std::shared_ptr<AppStartupServices> services, Clock &clock, QObject *parent)
    : QObject(parent)
    , _services(std::move(services))
    , _clock(clock)
{ }

void AppStartup::start()
{
    // A second run would connect the resume handler twice and repeat the whole set-up.
    if (_started)
        return;
    _started = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                onResumed();
        });
    }
    startDetached(setUp(), QStringLiteral("startup_init"));
}

QString AppStartup::phaseName() const
{
    switch (_phase) {
    case Phase::settingUp:
        return QStringLiteral("settingUp");
    case Phase::ready:
        return QStringLiteral("ready");
    case Phase::blocked:
        return QStringLiteral("blocked");
    case Phase::stopped:
        return QStringLiteral("stopped");
    case Phase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

void AppStartup::setPhase(Phase phase)
{
    if (_phase == phase)
        return;
    _phase = phase;
    Q_EMIT phaseChanged();
}

void AppStartup::setStep(const QString &step)
{
    if (_step == step)
        return;
    _step = step;
    Q_EMIT stepChanged();
}

void AppStartup::setSlow(bool slow)
{
    if (_slow == slow)
        return;
    _slow = slow;
    Q_EMIT slowChanged();
}

// Unlike the setters above, this one signals without comparing, so an equal answer still notifies.
void AppStartup::setAnswer(const AppUpdateAnswer &answer)
{
    _answer = answer;
    Q_EMIT answerChanged();
}

StartupStepListener AppStartup::showingSteps(QPointer<AppStartup> self)
{
    // Holds a QPointer because configuration can report a step after this object is destroyed;
    // such a step is dropped.
    return [self](const QString &label) {
        if (self)
            self->setStep(label);
    };
}

// Configuration, then the theme; a static coroutine, so it outlives nothing it was given.
QCoro::Task<> AppStartup::configure(QPointer<AppStartup> self, std::shared_ptr<AppStartupServices> services)
{
    StartupStepListener onStep = showingSteps(self);
    auto config = services->initConfig(onStep);
    co_await config;
    if (!self)
        co_return;
    // Set by hand, since initTheme() is given no step listener.
    self->setStep(QStringLiteral("getting the colours ready"));
    co_await services->initTheme();
}

// The location observations kept while offline; what fails stays queued for the next start.
QCoro::Task<> AppStartup::uploadQueuedObservations(std::shared_ptr<SharedPrefsStorageService> prefs, QString accountId, Clock &clock)
{
    try {
        ObservationRecorder recorder(prefs, std::make_shared<Cli001OfflinePayloadGuard>(), clock);
        const int removed = co_await recorder.flush(accountId);
        if (removed > 0)
            qCInfo(lcStartup) << "Uploaded" << removed << "queued location observations";
    } catch (...) {
        qCWarning(lcStartup).noquote() << "Queued location observations stay queued:" << errorText(std::current_exception());
    }
}

QCoro::Task<> AppStartup::setUp()
{
    QPointer<AppStartup> self(this);
    try {
        // Wrapped as shared work because sayIfItIsTakingAWhile() may wait on it twice, first up to
        // the notice and then up to the limit.
        auto configuring = Shared<void>::start(configure(self, _services));
        co_await sayIfItIsTakingAWhile(configuring);
        if (!self)
            co_return;

        // The services are looked up only once configuration has finished, and an unregistered one
        // is simply skipped.
        if (sl().isRegistered<ClientErrorReporter>()) {
            auto reporter = sl().get<ClientErrorReporter>();
            reporter->installGlobalHandlers();
            // The reporter is a parameter, not a capture: parameters are copied into the coroutine
            // frame, while captures would die with the temporary lambda at the first suspension.
            startDetached([](std::shared_ptr<ClientErrorReporter> r) -> QCoro::Task<> { co_await r->flushPending(); }(reporter),
                QStringLiteral("startup_init"));
        }
        if (sl().isRegistered<ClientPresenceAvailabilityReporter>())
            startDetached([](std::shared_ptr<ClientPresenceAvailabilityReporter> r) -> QCoro::Task<> { co_await r->flushPending(); }(
                                                                                        sl().get<ClientPresenceAvailabilityReporter>()),
                QStringLiteral("startup_init"));
        if (sl().isRegistered<SharedPrefsStorageService>()) {
            auto prefs = sl().get<SharedPrefsStorageService>();
            // No active account, or one that is only spaces, means there is no owner to upload
            // for.
            if (const auto account = CustomerAccountScope::activeAccountId(*prefs); account && !account->trimmed().isEmpty())
                startDetached(uploadQueuedObservations(prefs, *account, _clock), QStringLiteral("startup_init"));
        }

        if (sl().isRegistered<SharedPrefsStorageService>())
            startDetached(
                sl().get<SharedPrefsStorageService>()->setBoolValue(QStringLiteral("app_running"), true), QStringLiteral("startup_init"));

        const bool refused = co_await _services->deviceRefused();
        if (!self)
            co_return;

        setStep(QStringLiteral("asking whether this version is still current"));
        auto ask = Shared<AppUpdateAnswer>::start(askWhetherWeMayOpen(false));
        AppUpdateAnswer answer;
        try {
            answer = co_await withTimeout(ask, updateAskLimitMs, _clock);
        } catch (const TimeoutException &) {
            // No answer in time: open, and let a late answer still close the app.
        }
        if (!self)
            co_return;
        // The question keeps running after the timeout, so its result is still picked up here, by
        // way of a QPointer in case the object has gone.
        ask.whenDone([self, ask] {
            if (self && !ask.hasError())
                self->aLateAnswer(ask.result());
        });

        setAnswer(answer);
        // A refused device outranks whatever the update answer says.
        if (refused)
            setPhase(Phase::blocked);
        else if (answer.hasSomethingToSay())
            setPhase(Phase::stopped);
        else
            setPhase(Phase::ready);
    } catch (...) {
        const auto error = std::current_exception();
        // Reported before the check on self, so the error is not lost when the object is already
        // gone.
        reportErrorInBackground(error, QStringLiteral("startup_init"), true);
        if (self) {
            // The last step shown tells where it broke, as in "While getting the colours ready: "
            // followed by the error text.
            _failureText = QStringLiteral("While ") + _step + QStringLiteral(": ") + errorText(error);
            setPhase(Phase::failed);
        }
    }
}

// Waits in two stages. Work that ends before slowNoticeMs never sets the slow flag; otherwise the
// flag goes up and a second wait of slowLimitMs begins, so the total allowance is the sum of both.
// A second timeout, or an error from the work itself, passes to setUp(), which turns it into the
// failed phase.
QCoro::Task<> AppStartup::sayIfItIsTakingAWhile(Shared<void> work)
{
    QPointer<AppStartup> self(this);
    try {
        co_await withTimeout(work, slowNoticeMs, _clock);
        co_return;
    } catch (const TimeoutException &) { }
    if (self)
        setSlow(true);
    co_await withTimeout(work, slowLimitMs, _clock, QStringLiteral("Start-up did not finish in time"));
    if (self)
        setSlow(false);
}

QCoro::Task<AppUpdateAnswer> AppStartup::askWhetherWeMayOpen(bool fresh)
{
    // Noted when the question is sent, so one that is still pending or has failed also holds back
    // the next question on resume.
    _askedAtMs = _clock.monotonicMs();
    try {
        co_return co_await _services->askUpdate(fresh);
    } catch (...) {
        // A failed check becomes a default answer, so callers need no error handling of their own.
        co_return AppUpdateAnswer {};
    }
}

void AppStartup::aLateAnswer(const AppUpdateAnswer &answer)
{
    // Only an open app can be closed this way: a blocked or failed one keeps its phase, and a late
    // answer that does not stop the app is dropped.
    if (_phase == Phase::ready && answer.stopsTheApp()) {
        setAnswer(answer);
        setPhase(Phase::stopped);
    }
}

void AppStartup::onResumed()
{
    // Resuming during set-up, or when blocked or failed, asks nothing.
    if (_phase != Phase::ready && _phase != Phase::stopped)
        return;
    // Monotonic time keeps the interval right when the wall clock is changed.
    if (_askedAtMs && _clock.monotonicMs() - *_askedAtMs < reaskAfterMs)
        return;
    startDetached(lookAgainOnReturn(), QStringLiteral("startup_resume"));
}

QCoro::Task<> AppStartup::lookAgainOnReturn()
{
    QPointer<AppStartup> self(this);
    const AppUpdateAnswer answer = co_await askWhetherWeMayOpen(false);
    if (!self)
        co_return;
    // A stopping answer closes the app, or refreshes the stored answer if it is already stopped. A
    // stopped app reopens only when there is nothing left to say; a milder message in between
    // changes neither phase nor answer.
    if (answer.stopsTheApp()) {
        setAnswer(answer);
        setPhase(Phase::stopped);
    } else if (_phase == Phase::stopped && !answer.hasSomethingToSay()) {
        setAnswer(answer);
        setPhase(Phase::ready);
    }
}

void AppStartup::askAgain()
{
    startDetached(askAgainFromTheGate(), QStringLiteral("startup_gate"));
}

QCoro::Task<> AppStartup::askAgainFromTheGate()
{
    QPointer<AppStartup> self(this);
    // Asks with fresh set to true, where the start-up and resume checks pass false.
    const AppUpdateAnswer answer = co_await askWhetherWeMayOpen(true);
    if (!self)
        co_return;
    // Stored whatever it says, so the gate has the newest answer even when the app stays stopped.
    setAnswer(answer);
    if (!answer.hasSomethingToSay())
        setPhase(Phase::ready);
}

void AppStartup::carryOn()
{
    // Lets the user past an answer that has something to say but does not stop the app; one that
    // does stop it leaves this call without effect.
    if (_phase == Phase::stopped && !_answer.stopsTheApp())
        setPhase(Phase::ready);
}

} // namespace zelmor
