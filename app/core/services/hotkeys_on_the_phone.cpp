/*
 * Builds one ordered record of the PTT and SOS hotkey settings from the preference store, using
 * the same entry layout for both families. The remaining functions finish at once: remember
 * answers false without touching the store, and apply ignores its arguments.
 */
#include "core/services/hotkeys_on_the_phone.h"

#include "core/services/hotkey_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {
namespace {

// Both families pass through here, so a new entry appears in both. The prefix makes the names
// differ: "ptt" gives "pttHotkeyCode", "sos" gives "sosHotkeyCode".
void addFamily(OrderedJson &out, const QString &prefix, const HotkeyKeyFamily &keys, const SharedPrefsStorageService &store)
{
    // A missing text becomes an empty string, so the entry is still written and the record keeps
    // its length.
    const auto text = [&store](const QString &key) { return store.getStringValue(key).value_or(QString()); };
    out.append({ prefix + QStringLiteral("HotkeyEnabled"), store.getBoolValue(keys.enabled, false) });
    // The fallbacks for switch, code and scan code are the ones SosHotkey::configure reads with;
    // keep them equal.
    out.append({ prefix + QStringLiteral("HotkeyCode"), store.getIntValue(keys.code, -1) });
    out.append({ prefix + QStringLiteral("HotkeyScan"), store.getIntValue(keys.scan, 0) });
    out.append({ prefix + QStringLiteral("HotkeyTransport"), text(keys.transport) });
    out.append({ prefix + QStringLiteral("HotkeyDescriptor"), text(keys.deviceDescriptor) });
    out.append({ prefix + QStringLiteral("HotkeyDeviceFingerprint"), text(keys.deviceFingerprint) });
    out.append({ prefix + QStringLiteral("HotkeyButtonFingerprint"), text(keys.buttonFingerprint) });
    out.append({ prefix + QStringLiteral("HotkeyCanonicalButtonFingerprint"), text(keys.canonicalButtonFingerprint) });
}

} // namespace

OrderedJson HotkeysOnThePhone::record(const SharedPrefsStorageService &store)
{
    OrderedJson out;
    addFamily(out, QStringLiteral("ptt"), HotkeyKeys::ptt, store);
    addFamily(out, QStringLiteral("sos"), HotkeyKeys::sos, store);
    return out;
}

QCoro::Task<bool> HotkeysOnThePhone::remember(std::reference_wrapper<SharedPrefsStorageService>)
{
    co_return false;
}

QCoro::Task<> VolumeKeysControl::apply(std::optional<qint64>, std::optional<bool>, std::optional<qint64>, std::optional<bool>)
{
    co_return;
}

} // namespace zelmor
