#pragma once

#include "application/presentation/screens/startup/global_config.h"
#include "core/async/async.h"
#include "core/updates/app_update_answer.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The work start-up runs. The program uses ProductionAppStartupServices; tests give their own.
class AppStartupServices
{
public:
    virtual ~AppStartupServices();
    // Service registration and the stored sign-in check; calls `onStep` with each step label.
    virtual QCoro::Task<> initConfig(StartupStepListener onStep) = 0;
    // Loads the stored theme choice.
    virtual QCoro::Task<> initTheme() = 0;
    // True when the device security check refuses this device.
    virtual QCoro::Task<bool> deviceRefused() = 0;
    // Asks the maker's update service whether this version may open; `fresh` when the user asked again.
    virtual QCoro::Task<AppUpdateAnswer> askUpdate(bool fresh) = 0;
};

// What the application runs with.
class ProductionAppStartupServices final : public AppStartupServices
{
public:
    // `registerServices` is the composition root's; it must be given.
    explicit ProductionAppStartupServices(RegisterServices registerServices);
    QCoro::Task<> initConfig(StartupStepListener onStep) override;
    QCoro::Task<> initTheme() override;
    QCoro::Task<bool> deviceRefused() override;
    QCoro::Task<AppUpdateAnswer> askUpdate(bool fresh) override;

private:
    RegisterServices _registerServices;
};

// Runs everything before the main view: the set-up steps under their time limits, the update
// ask with its late answer, and the re-ask when the application comes back to the foreground.
// Picks one of five outcomes; QML shows the view of the current phase.
class AppStartup : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application entry point")

    // Current outcome; the window shows the matching view.
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    // The phase's name ("settingUp", "ready", "blocked", "stopped", "failed") for QML.
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY phaseChanged)
    // Label of the step now running (lower case), named in a failure.
    Q_PROPERTY(QString step READ step NOTIFY stepChanged)
    // "While <step>: <error>" once start-up failed.
    Q_PROPERTY(QString failureText READ failureText NOTIFY phaseChanged)
    // True while the splash says that start-up takes longer than usual.
    Q_PROPERTY(bool slow READ slow NOTIFY slowChanged)
    // The update answer the gate shows.
    Q_PROPERTY(QString answerTitle READ answerTitle NOTIFY answerChanged)
    Q_PROPERTY(QString answerMessage READ answerMessage NOTIFY answerChanged)
    Q_PROPERTY(bool answerStopsTheApp READ answerStopsTheApp NOTIFY answerChanged)
    Q_PROPERTY(bool maintenance READ maintenance NOTIFY answerChanged)

public:
    enum class Phase { settingUp, ready, blocked, stopped, failed };
    Q_ENUM(Phase)

    static constexpr qint64 slowNoticeMs = 20'000;
    static constexpr qint64 slowLimitMs = 90'000;
    static constexpr qint64 updateAskLimitMs = 3'000;
    static constexpr qint64 reaskAfterMs = 30'000;

    explicit AppStartup(std::shared_ptr<AppStartupServices> services, Clock &clock = Clock::instance(), QObject *parent = nullptr);

    [[nodiscard]] Phase phase() const { return _phase; }
    [[nodiscard]] QString phaseName() const;
    [[nodiscard]] QString step() const { return _step; }
    [[nodiscard]] QString failureText() const { return _failureText; }
    [[nodiscard]] bool slow() const { return _slow; }
    [[nodiscard]] const AppUpdateAnswer &answer() const { return _answer; }
    [[nodiscard]] QString answerTitle() const { return _answer.title; }
    [[nodiscard]] QString answerMessage() const { return _answer.message; }
    [[nodiscard]] bool answerStopsTheApp() const { return _answer.stopsTheApp(); }
    [[nodiscard]] bool maintenance() const { return _answer.maintenanceOn; }

    // Starts the set-up once; also listens for the application returning to the foreground.
    void start();
    // The application came back to the foreground.
    void onResumed();
    // The gate's "ask again": a fresh ask; opens when the answer has nothing more to say.
    Q_INVOKABLE void askAgain();
    // The same, for a gate that waits for the answer.
    QCoro::Task<> askAgainFromTheGate();
    // The gate's "carry on" (offered only when the answer does not stop the app).
    Q_INVOKABLE void carryOn();
    // The set-up's background upload of the location observations queued while offline, for a
    // signed-in account; a failure is logged and leaves them queued.
    static QCoro::Task<> uploadQueuedObservations(std::shared_ptr<SharedPrefsStorageService> prefs, QString accountId, Clock &clock);

Q_SIGNALS:
    void phaseChanged();
    void stepChanged();
    void slowChanged();
    void answerChanged();

private:
    QCoro::Task<> setUp();
    static QCoro::Task<> configure(QPointer<AppStartup> self, std::shared_ptr<AppStartupServices> services);
    // Shows each step on `self` while it lives.
    static StartupStepListener showingSteps(QPointer<AppStartup> self);
    QCoro::Task<> sayIfItIsTakingAWhile(Shared<void> work);
    QCoro::Task<AppUpdateAnswer> askWhetherWeMayOpen(bool fresh);
    QCoro::Task<> lookAgainOnReturn();
    void aLateAnswer(const AppUpdateAnswer &answer);
    void setPhase(Phase phase);
    void setStep(const QString &step);
    void setSlow(bool slow);
    void setAnswer(const AppUpdateAnswer &answer);

    std::shared_ptr<AppStartupServices> _services;
    Clock &_clock;
    Phase _phase = Phase::settingUp;
    QString _step = QStringLiteral("starting");
    QString _failureText;
    bool _slow = false;
    AppUpdateAnswer _answer;
    std::optional<qint64> _askedAtMs; // monotonic
    bool _started = false;
};

} // namespace zelmor
