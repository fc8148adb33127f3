#pragma once

#include "application/domain/entities/update/update_entities.h"
#include "core/time/clock.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;
class UpdateBloc;

// What the entry flow reaches outside itself. The program uses ProductionEntryFlowServices;
// tests give their own.
class EntryFlowServices
{
public:
    virtual ~EntryFlowServices();
    // A new update state holder; asked for only when a query is about to be made.
    virtual std::shared_ptr<UpdateBloc> makeUpdateBloc() = 0;
    // Navigates to a route by name, replacing the history.
    virtual void go(const QString &routeName) = 0;
    // The router's current location path; throwing counts as "still here".
    virtual QString location() = 0;
    // The stored sign-in's test and clearing, from the account scopes.
    virtual bool hasRoutableSignedInAccount() = 0;
    virtual void clearStaleSignIn(bool clearSecureSession) = 0;
};

// The update state holder from the service locator, the process-wide router and the stored
// sign-in in `prefs`.
class ProductionEntryFlowServices final : public EntryFlowServices
{
public:
    explicit ProductionEntryFlowServices(SharedPrefsStorageService &prefs);
    std::shared_ptr<UpdateBloc> makeUpdateBloc() override;
    void go(const QString &routeName) override;
    QString location() override;
    bool hasRoutableSignedInAccount() override;
    void clearStaleSignIn(bool clearSecureSession) override;

private:
    SharedPrefsStorageService &_prefs;
};

// What this build asks the update service about.
struct EntryBuildInfo
{
    QString projectId;
    // Version + "+" + build number, as the platform's package information gives it.
    QString localVersion;

    static EntryBuildInfo current();
};

// The entry route's screen state: asks the update service (maintenance, version, sources) when
// the active server is trusted, stops on the maintenance or forced-update view, and otherwise
// routes on to "ptt" or "server_setup". A 2 s watchdog routes on by itself when the service is
// slow, and repeats the decision while the location stays "/" (at most 20 times).
class EntryScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // "checking", "maintenance", "update" or "idle".
    Q_PROPERTY(QString step READ stepName NOTIFY stepChanged)
    // The maintenance view's message: the service's, else the localised fallback.
    Q_PROPERTY(QString maintenanceMessage READ maintenanceMessage NOTIFY stepChanged)
    // The update view's inputs.
    Q_PROPERTY(QString version READ version NOTIFY stepChanged)
    Q_PROPERTY(bool forceUpdate READ forceUpdate NOTIFY stepChanged)
    Q_PROPERTY(bool hasSources READ hasSources NOTIFY stepChanged)
    Q_PROPERTY(bool hasOfficial READ hasOfficial NOTIFY stepChanged)
    Q_PROPERTY(bool hasDirect READ hasDirect NOTIFY stepChanged)
    Q_PROPERTY(bool hasValidSources READ hasValidSources NOTIFY stepChanged)
    Q_PROPERTY(bool sourcesForIos READ sourcesForIos NOTIFY stepChanged)
    Q_PROPERTY(QString officialUrl READ officialUrl NOTIFY stepChanged)
    Q_PROPERTY(QString directUrl READ directUrl NOTIFY stepChanged)

public:
    enum class Step { checking, maintenance, update, idle };
    Q_ENUM(Step)

    static constexpr qint64 watchdogMs = 2'000;
    static constexpr int watchdogRuns = 20;

    explicit EntryScreenController(QObject *parent = nullptr);
    EntryScreenController(std::shared_ptr<EntryFlowServices> services, SharedPrefsStorageService &prefs, EntryBuildInfo build, Clock &clock,
        QObject *parent = nullptr);
    ~EntryScreenController() override;

    [[nodiscard]] Step step() const { return _step; }
    [[nodiscard]] QString stepName() const;
    [[nodiscard]] QString maintenanceMessage() const;
    [[nodiscard]] QString version() const { return _version ? _version->version : QString(); }
    [[nodiscard]] bool forceUpdate() const { return _version && _version->forceUpdate; }
    [[nodiscard]] bool hasSources() const { return _sources.has_value(); }
    [[nodiscard]] bool hasOfficial() const { return _sources && _sources->hasOfficial(); }
    [[nodiscard]] bool hasDirect() const { return _sources && _sources->hasDirect(); }
    [[nodiscard]] bool hasValidSources() const { return _sources && _sources->hasValidSources(); }
    [[nodiscard]] bool sourcesForIos() const { return _sources && _sources->platform == AppPlatform::ios; }
    [[nodiscard]] QString officialUrl() const { return _sources ? _sources->official : QString(); }
    [[nodiscard]] QString directUrl() const { return _sources ? _sources->direct : QString(); }
    [[nodiscard]] int watchdogTicks() const { return _ticks; }
    [[nodiscard]] bool watchdogRunning() const;

    // Starts the flow once (the screen was shown).
    Q_INVOKABLE void start();
    // The update view's "later" action.
    Q_INVOKABLE void later() { proceedToNext(); }

Q_SIGNALS:
    void stepChanged();

private:
    void armEntryWatchdog();
    void beginTrustedEntryFlow();
    bool hasTrustedActiveBootstrap();
    void onBlocState();
    void handleVersionGate();
    void proceedToNext();
    void routeNow();
    bool stillTheWayIn() const;
    void onWatchdogTick();
    void setStep(Step step);
    void afterNextFrame(std::function<void()> work);
    SharedPrefsStorageService &prefs() const { return _prefs; }

    std::shared_ptr<EntryFlowServices> _services;
    SharedPrefsStorageService &_prefs;
    EntryBuildInfo _build;
    Clock &_clock;
    Step _step = Step::checking;
    std::optional<MaintenanceCheckEntity> _maintenance;
    std::optional<VersionCheckEntity> _version;
    std::optional<AppSourcesEntity> _sources;
    std::unique_ptr<Ticker> _watchdog;
    int _ticks = 0;
    bool _proceeding = false;
    bool _started = false;
    std::shared_ptr<UpdateBloc> _bloc;
};

} // namespace zelmor
