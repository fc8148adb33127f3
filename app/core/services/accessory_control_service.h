#pragma once

#include "core/services/accessory_learning_state.h"
#include "core/services/accessory_models.h"
#include "core/services/hardware_keys.h"
#include "core/storage_services/attached_prefs.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace zelmor {

class PttSessionServiceController;
class SharedPrefsStorageService;
class SosHotkey;

struct AccessoryKeys
{
    // JSON array of remembered accessories, sorted by display name, rewritten whole.
    static inline const QString configurations = QStringLiteral("accessory_configurations_v1");
    // The accessory whose configuration was applied last.
    static inline const QString activeIdentity = QStringLiteral("active_accessory_identity");
};

// The user's accessory hotkeys: remembered accessories with at most one PTT and one SOS button
// each, merged with the accessories connected now, and the buttons in force. A desktop has no
// source of connected accessories and no key capture: the connected list stays empty and no
// press ever arrives, while the stored configurations work as on any platform.
class AccessoryControlService : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 learningLimitMs = 20'000;
    static inline const QString loadErrorText = QStringLiteral("Accessory configuration could not be loaded.");

    // Without a clock, the process clock in force at each use.
    AccessoryControlService(SharedPrefsStorageService &store, PttSessionServiceController &session, SosHotkey &sosHotkey,
        Clock *clock = nullptr, QObject *parent = nullptr);
    ~AccessoryControlService() override;

    // The process-wide service, on the process-wide PTT session and SOS key; it reads the store
    // the composition root attaches.
    static AccessoryControlService &instance();
    // Reads and writes `store` from now on and keeps it alive; any use without a store is a
    // StateError.
    void attachStore(std::shared_ptr<SharedPrefsStorageService> store);

    // Loads the stored configurations once per process; a bad store shows as loadError.
    QCoro::Task<> init();
    // Reloads and re-applies the connected accessories' configurations; a bad store throws.
    QCoro::Task<> refresh();

    [[nodiscard]] QList<AccessoryDevice> connectedDevices() const;
    [[nodiscard]] QList<AccessoryDevice> rememberedDevices() const;
    [[nodiscard]] QStringList permissionMessages() const;
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] const std::optional<QString> &loadError() const { return _loadError; }
    [[nodiscard]] const AccessoryLearningState &learning() const { return _learning; }
    [[nodiscard]] const std::optional<AccessoryButtonMapping> &activePttMapping() const { return _activePtt; }
    [[nodiscard]] const std::optional<AccessoryButtonMapping> &activeSosMapping() const { return _activeSos; }
    [[nodiscard]] const QList<AccessoryDeviceConfig> &configs() const { return _configs; }
    [[nodiscard]] bool initialised() const { return _initialised; }

    QCoro::Task<> forgetDevice(QString stableId);
    QCoro::Task<> clearMapping(QString stableId, AccessoryHotkeyAction action);

    // Press-to-assign: waits up to 20 s for a press of the accessory's button.
    QCoro::Task<> startLearning(AccessoryDevice device, AccessoryHotkeyAction action);
    void cancelLearning();

    QCoro::Task<> openAccessibilityKeyCaptureSettings();

    // Where a platform's connected-accessory source puts what it sees; none exists on a desktop.
    void setConnectedDevices(const QList<AccessoryDevice> &devices);

Q_SIGNALS:
    // Every change of what the service shows.
    void changed();

private:
    AccessoryControlService(PttSessionServiceController &session, SosHotkey &sosHotkey, Clock *clock, QObject *parent);
    [[nodiscard]] SharedPrefsStorageService &store() const;
    void notify() { Q_EMIT changed(); }
    void loadStoredConfigs();
    QCoro::Task<> persistConfigs();
    QCoro::Task<> applyConfig(AccessoryDeviceConfig config, std::optional<AccessoryHotkeyAction> action);
    QCoro::Task<> applyConnectedConfigurations();
    void rebuildConnectedWithConfigs();
    void syncActiveMappingsFromConnected();
    QCoro::Task<> clearGlobalMappingIfMatches(AccessoryDeviceConfig config);
    [[nodiscard]] bool mappingEqualsGlobal(
        const std::optional<AccessoryButtonMapping> &mapping, const QString &codeKey, const QString &scanKey) const;
    [[nodiscard]] std::optional<AccessoryButtonMapping> globalMapping(AccessoryHotkeyAction action) const;
    [[nodiscard]] const AccessoryDeviceConfig *configFor(const QString &stableId) const;
    void putConfig(const AccessoryDeviceConfig &config);

    // Learning.
    bool onCapturedKey(const AccessoryDevice &device, AccessoryHotkeyAction action, const HwKeyEvent &event);
    // Hands the captured keys to onCapturedKey while this service lives.
    HardwareKeys::CaptureListener captureListenerFor(AccessoryDevice device, AccessoryHotkeyAction action);
    QCoro::Task<> saveLearnedMapping(AccessoryDevice device, AccessoryHotkeyAction action, AccessoryButtonMapping mapping);
    [[nodiscard]] std::optional<QString> conflictFor(
        const AccessoryDevice &device, AccessoryHotkeyAction action, const AccessoryButtonMapping &mapping) const;
    void stopLearningCapture(bool deactivateNative = true);
    void armLearningTimeout();
    void scheduleAccessibilityPrompt(quint64 generation);
    void setLearning(AccessoryLearningState state);

    AttachedPrefs _store { QStringLiteral("The accessory service") };
    PttSessionServiceController &_session;
    SosHotkey &_sosHotkey;
    Clock *_clock;
    [[nodiscard]] Clock &clock() const { return _clock ? *_clock : Clock::instance(); }

    QList<AccessoryDeviceConfig> _configs;
    QList<AccessoryDevice> _connected;
    bool _initialised = false;
    bool _loading = true;
    std::optional<QString> _loadError;
    std::optional<AccessoryButtonMapping> _activePtt;
    std::optional<AccessoryButtonMapping> _activeSos;

    AccessoryLearningState _learning;
    quint64 _generation = 0;
    HardwareKeys::CaptureListener _capture;
    TimerId _learningTimer = 0;
    TimerId _promptTimer = 0;
};

// True when the event's identity can be this accessory's (no identity at all counts as yes).
bool accessoryEventCanBelongToDevice(const HwKeyEvent &event, const AccessoryDevice &device);
// Equal, or one ends with the other, also after dropping "media:", "input:" and "usb:".
bool accessoryIdentityMatchesTarget(const QString &a, const QString &b);

} // namespace zelmor
