#pragma once

// The app-wide shake settings: persisted as plain preferences and published to every running
// detector, so a change on the settings screen takes effect at once.
#include <QObject>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

struct ShakeSettings
{
    bool enabled = true;
    bool simpleMode = false;
    double magG = 7.0;
    double xG = 7.0;
    double yG = 7.0;
    double zG = 7.0;

    struct Fields
    {
        std::optional<bool> enabled;
        std::optional<bool> simpleMode;
        std::optional<double> magG;
        std::optional<double> xG;
        std::optional<double> yG;
        std::optional<double> zG;
    };
    [[nodiscard]] ShakeSettings copyWith(const Fields &fields) const;

    bool operator==(const ShakeSettings &) const = default;
};

class ShakeSettingsBus : public QObject
{
    Q_OBJECT
public:
    // The process-wide bus; `changed` is its stream.
    static ShakeSettingsBus &instance();

    // Reads the six keys (missing or mistyped: the bus defaults), clamps, publishes, then writes
    // all six back without waiting.
    static void initFromPrefs();
    static void initFromPrefs(SharedPrefsStorageService &prefs);
    // Clamps and publishes; stores nothing (the caller already has).
    static void update(const ShakeSettings &settings);
    // Clamps the given fields, publishes, and stores only the given keys, without waiting.
    static void updateFromFields(const ShakeSettings::Fields &fields);
    static void updateFromFields(SharedPrefsStorageService &prefs, const ShakeSettings::Fields &fields);

    [[nodiscard]] static ShakeSettings current();
    [[nodiscard]] static double clampThreshold(double g);

Q_SIGNALS:
    // Only values published after a listener connected reach it.
    void changed(const zelmor::ShakeSettings &settings);

private:
    using QObject::QObject;
    static ShakeSettings _current;
};

} // namespace zelmor
