#pragma once

// The shake-to-SOS preference keys and their two default sets. The detector's bus and the settings
// screen read the same keys with different defaults; both sets live here so they are named once.
#include <QLatin1StringView>

namespace zelmor::shake_keys {

inline constexpr QLatin1StringView enabled { "shake_enabled" };
inline constexpr QLatin1StringView simpleMode { "shake_simple_mode" };
inline constexpr QLatin1StringView magThresholdG { "shake_mag_threshold_g" };
inline constexpr QLatin1StringView xThresholdG { "shake_x_threshold_g" };
inline constexpr QLatin1StringView yThresholdG { "shake_y_threshold_g" };
inline constexpr QLatin1StringView zThresholdG { "shake_z_threshold_g" };

// Every threshold stays within this range, wherever it is read or written.
inline constexpr double minThresholdG = 2.5;
inline constexpr double maxThresholdG = 12.0;

struct ShakeDefaults
{
    bool enabled;
    bool simpleMode;
    double magG;
    double xG;
    double yG;
    double zG;
};

// What the detector's bus reads for a missing key (and writes back on the first detector start).
inline constexpr ShakeDefaults busDefaults { true, false, 7.0, 7.0, 7.0, 7.0 };
// What the settings screen reads for a missing key and writes on "Restore defaults".
inline constexpr ShakeDefaults settingsDefaults { true, true, 7.0, 7.0, 7.0, 7.2 };

} // namespace zelmor::shake_keys
