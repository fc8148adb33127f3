#pragma once

#include "core/services/hardware_keys.h"
#include "core/storage_services/attached_prefs.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// Turns presses of the configured SOS key into SOS callbacks, at most one every 2 s.
class SosHotkey
{
public:
    static constexpr qint64 coolDownMs = 2'000;

    // Without a clock, the process clock in force at each press.
    explicit SosHotkey(SharedPrefsStorageService &prefs, Clock *clock = nullptr);
    ~SosHotkey();
    SosHotkey(const SosHotkey &) = delete;
    SosHotkey &operator=(const SosHotkey &) = delete;

    // The process-wide instance; it reads the store the composition root attaches.
    static SosHotkey &instance();
    // Reads `prefs` from now on and keeps it alive; configure() without a store is a StateError.
    void attachStore(std::shared_ptr<SharedPrefsStorageService> prefs);

    // Takes what is given and re-reads the rest ("sos_hotkey_code", "sos_hotkey_enabled",
    // "sos_hotkey_scan"), then attaches its key listener when enabled with a code. Writes nothing.
    QCoro::Task<> configure(std::optional<qint64> code = std::nullopt, std::optional<bool> enabled = std::nullopt,
        std::optional<qint64> scanCode = std::nullopt);

    // Whether an event is a press of the SOS key. The key code must match; a scan code only
    // narrows it when both the configured key and the event carry one. (Matching a different key
    // by its scan code alone fired SOS from an unrelated button.)
    [[nodiscard]] static bool matches(const HwKeyEvent &event, qint64 code, qint64 scanCode);

    void addSosCallback(std::function<void()> callback);

    [[nodiscard]] bool enabled() const { return _enabled; }
    [[nodiscard]] std::optional<qint64> code() const { return _code; }
    [[nodiscard]] qint64 scanCode() const { return _scanCode; }
    [[nodiscard]] bool attached() const { return _attached != nullptr; }
    [[nodiscard]] QDateTime nextAllowedAt() const { return _nextAllowedAt; }

private:
    SosHotkey() = default;
    [[nodiscard]] SharedPrefsStorageService &store() const;
    void detach();
    void attach();
    void onKey(const HwKeyEvent &event);
    void emitSos();

    AttachedPrefs _prefs { QStringLiteral("The SOS hotkey") };
    Clock *_clock = nullptr;
    bool _enabled = false;
    std::optional<qint64> _code;
    qint64 _scanCode = 0;
    QDateTime _nextAllowedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    HardwareKeys::Listener _attached;
    QList<std::function<void()>> _sosCallbacks;
    // Ends the listener's reach into this object when it goes.
    std::shared_ptr<SosHotkey *> _self = std::make_shared<SosHotkey *>(this);
};

} // namespace zelmor
