/*
 * Turns a press of the configured key into one round of SOS callbacks. configure settles the key
 * and registers a listener with HardwareKeys; that listener leads to onKey, which filters the
 * event and calls emitSos. Callbacks are kept apart from the key settings, so configuring again
 * does not lose them.
 */
#include "core/services/sos_hotkey.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/services/hotkey_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

SosHotkey::SosHotkey(SharedPrefsStorageService &prefs, Clock *clock)
    : _prefs(QStringLiteral("The SOS hotkey"), &prefs)
    , _clock(clock)
{ }

// The shared pointer is nulled first, so a listener copy still held by a running delivery finds no
// owner and does nothing.
SosHotkey::~SosHotkey()
{
    *_self = nullptr;
    detach();
}

SosHotkey &SosHotkey::instance()
{
    static SosHotkey hotkey;
    return hotkey;
}

void SosHotkey::attachStore(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    _prefs.attach(std::move(prefs));
}

SharedPrefsStorageService &SosHotkey::store() const
{
    return _prefs.get();
}

// Given arguments win over stored values and are not written back. A store is needed even when all
// three are given.
QCoro::Task<> SosHotkey::configure(std::optional<qint64> code, std::optional<bool> enabled, std::optional<qint64> scanCode)
{
    const SharedPrefsStorageService &prefs = store();
    const qint64 storedCode = prefs.getIntValue(HotkeyKeys::sos.code, -1);
    _enabled = enabled.value_or(prefs.getBoolValue(HotkeyKeys::sos.enabled, false));
    if (code)
        _code = code;
    else
        _code = storedCode == -1 ? std::nullopt : std::optional<qint64>(storedCode);
    _scanCode = scanCode.value_or(prefs.getIntValue(HotkeyKeys::sos.scan, 0));
    // Dropping the old listener first keeps repeated calls from leaving several in the registry.
    detach();
    if (_enabled && _code)
        attach();
    co_return;
}

// A scan code of 0 on either side matches any: 57 configured accepts 57 and 0, but not 58.
bool SosHotkey::matches(const HwKeyEvent &event, qint64 code, qint64 scanCode)
{
    if (event.keyCode != code)
        return false;
    return scanCode == 0 || event.scanCode == 0 || event.scanCode == scanCode;
}

void SosHotkey::addSosCallback(std::function<void()> callback)
{
    _sosCallbacks.append(std::move(callback));
}

void SosHotkey::detach()
{
    if (!_attached)
        return;
    HardwareKeys::removeListener(_attached);
    _attached.reset();
}

void SosHotkey::attach()
{
    // The listener can outlive this object inside a delivery, so it holds a weak reference and
    // checks it on each event.
    std::weak_ptr<SosHotkey *> self = _self;
    _attached = HardwareKeys::makeListener([self](const HwKeyEvent &event) {
        if (auto owner = self.lock(); owner && *owner)
            (*owner)->onKey(event);
    });
    // With capture off the registry keeps nothing, though _attached is set; configure must run
    // again once capture is on.
    HardwareKeys::addListener(_attached);
}

void SosHotkey::onKey(const HwKeyEvent &event)
{
    if (!_enabled || !_code)
        return;
    // Holding the key does not repeat SOS, and releases count for nothing.
    if (!event.isDown || event.repeatCount != 0)
        return;
    if (!matches(event, *_code, _scanCode))
        return;
    const QDateTime now = (_clock ? *_clock : Clock::instance()).nowUtc();
    if (now < _nextAllowedAt)
        return;
    // Set before the callbacks run, so a press arriving from inside one is already held back.
    // Refused presses do not extend the wait.
    _nextAllowedAt = now.addMSecs(coolDownMs);
    emitSos();
}

void SosHotkey::emitSos()
{
    // Iterating a copy lets a callback add another one, which first runs at the next SOS.
    const auto callbacks = _sosCallbacks;
    for (const auto &callback : callbacks) {
        try {
            callback();
        } catch (...) {
            // One failing callback must not keep SOS from the others.
        }
    }
}

} // namespace zelmor
