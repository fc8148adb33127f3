#pragma once

#include "core/helper/ordered_json.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The hotkey settings as one record for a platform's own hotkey handling. A desktop has none:
// remember() answers false and keeps nothing; the record still feeds the session payload.
class HotkeysOnThePhone
{
public:
    // The 16 entries ("pttHotkeyEnabled" ... "sosHotkeyCanonicalButtonFingerprint"), in order,
    // read from `store`.
    [[nodiscard]] static OrderedJson record(const SharedPrefsStorageService &store);
    static QCoro::Task<bool> remember(std::reference_wrapper<SharedPrefsStorageService> store);
};

// Hands the PTT and SOS key codes to a platform's volume-key handling; nothing on a desktop.
class VolumeKeysControl
{
public:
    static QCoro::Task<> apply(std::optional<qint64> pttCode = std::nullopt, std::optional<bool> pttEnabled = std::nullopt,
        std::optional<qint64> sosCode = std::nullopt, std::optional<bool> sosEnabled = std::nullopt);
};

} // namespace zelmor
