/*
 * Holds the process-wide shake settings and tells listeners when they are set. The values are
 * static; the single object exists to emit the signal. initFromPrefs() loads everything and writes
 * it back, update() changes memory only, and updateFromFields() merges and stores just the fields
 * it is given. Incoming thresholds are clamped on each of these paths, and _current is set before
 * the signal goes out, so a listener that calls current() sees the new values.
 */
#include "core/sensors/shake_settings_bus.h"

#include "core/async/async.h"
#include "core/sensors/shake_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <algorithm>

namespace zelmor {

// Never read: every detector loads from the preferences first.
ShakeSettings ShakeSettingsBus::_current;

ShakeSettings ShakeSettings::copyWith(const Fields &fields) const
{
    // An empty field keeps this object's value, while an explicit false is still applied.
    ShakeSettings next = *this;
    next.enabled = fields.enabled.value_or(enabled);
    next.simpleMode = fields.simpleMode.value_or(simpleMode);
    next.magG = fields.magG.value_or(magG);
    next.xG = fields.xG.value_or(xG);
    next.yG = fields.yG.value_or(yG);
    next.zG = fields.zG.value_or(zG);
    return next;
}

ShakeSettingsBus &ShakeSettingsBus::instance()
{
    // Never deleted, so it remains usable while other static objects are destroyed at exit.
    static auto *bus = new ShakeSettingsBus();
    return *bus;
}

double ShakeSettingsBus::clampThreshold(double g)
{
    // For example, 1.0 becomes 2.5 and 20 becomes 12.
    return std::clamp(g, shake_keys::minThresholdG, shake_keys::maxThresholdG);
}

ShakeSettings ShakeSettingsBus::current()
{
    // Returns a copy, which does not follow later changes.
    return _current;
}

namespace {

ShakeSettings clamped(ShakeSettings settings)
{
    settings.magG = ShakeSettingsBus::clampThreshold(settings.magG);
    settings.xG = ShakeSettingsBus::clampThreshold(settings.xG);
    settings.yG = ShakeSettingsBus::clampThreshold(settings.yG);
    settings.zG = ShakeSettingsBus::clampThreshold(settings.zG);
    return settings;
}

// A stored value of another type reads as the default, as a missing key does.
bool readBool(const SharedPrefsStorageService &prefs, QLatin1StringView key, bool fallback)
{
    return prefs.getBoolValue(QString(key), fallback);
}

double readDouble(const SharedPrefsStorageService &prefs, QLatin1StringView key, double fallback)
{
    return prefs.getDoubleValue(QString(key), fallback);
}

void writeBool(SharedPrefsStorageService &prefs, QLatin1StringView key, bool value)
{
    // The write is started but not awaited, so the caller learns nothing of its outcome.
    startDetached(prefs.setBoolValue(QString(key), value), QStringLiteral("shake settings"));
}

void writeDouble(SharedPrefsStorageService &prefs, QLatin1StringView key, double value)
{
    startDetached(prefs.setDoubleValue(QString(key), value), QStringLiteral("shake settings"));
}

} // namespace

void ShakeSettingsBus::initFromPrefs()
{
    initFromPrefs(prefs());
}

void ShakeSettingsBus::initFromPrefs(SharedPrefsStorageService &store)
{
    using namespace shake_keys;
    ShakeSettings loaded;
    loaded.enabled = readBool(store, enabled, busDefaults.enabled);
    loaded.simpleMode = readBool(store, simpleMode, busDefaults.simpleMode);
    loaded.magG = readDouble(store, magThresholdG, busDefaults.magG);
    loaded.xG = readDouble(store, xThresholdG, busDefaults.xG);
    loaded.yG = readDouble(store, yThresholdG, busDefaults.yG);
    loaded.zG = readDouble(store, zThresholdG, busDefaults.zG);
    // A stored threshold of 20 becomes 12 here, and 12 is what gets written back below.
    _current = clamped(loaded);
    Q_EMIT instance().changed(_current);
    // Writing everything back fills in missing keys, so the settings screen, which has other
    // defaults for them, reads the values the detector uses.
    writeBool(store, enabled, _current.enabled);
    writeBool(store, simpleMode, _current.simpleMode);
    writeDouble(store, magThresholdG, _current.magG);
    writeDouble(store, xThresholdG, _current.xG);
    writeDouble(store, yThresholdG, _current.yG);
    writeDouble(store, zThresholdG, _current.zG);
}

void ShakeSettingsBus::update(const ShakeSettings &settings)
{
    // Nothing is stored, so the next initFromPrefs() replaces these values with the stored ones.
    _current = clamped(settings);
    Q_EMIT instance().changed(_current);
}

void ShakeSettingsBus::updateFromFields(const ShakeSettings::Fields &fields)
{
    updateFromFields(prefs(), fields);
}

void ShakeSettingsBus::updateFromFields(SharedPrefsStorageService &store, const ShakeSettings::Fields &fields)
{
    using namespace shake_keys;
    ShakeSettings::Fields given = fields;
    // Only fields that are present are clamped; an empty one stays empty, which the merge and the
    // writes below rely on.
    const auto clampGiven = [](std::optional<double> &g) {
        if (g)
            g = clampThreshold(*g);
    };
    clampGiven(given.magG);
    clampGiven(given.xG);
    clampGiven(given.yG);
    clampGiven(given.zG);
    // Given only magG = 20, the magnitude threshold becomes 12, the other settings stay, and a
    // single key is written.
    _current = _current.copyWith(given);
    Q_EMIT instance().changed(_current);
    // Keys that were not given are left as stored, even where update() has made _current differ
    // from them.
    if (given.enabled)
        writeBool(store, enabled, _current.enabled);
    if (given.simpleMode)
        writeBool(store, simpleMode, _current.simpleMode);
    if (given.magG)
        writeDouble(store, magThresholdG, _current.magG);
    if (given.xG)
        writeDouble(store, xThresholdG, _current.xG);
    if (given.yG)
        writeDouble(store, yThresholdG, _current.yG);
    if (given.zG)
        writeDouble(store, zThresholdG, _current.zG);
}

} // namespace zelmor
