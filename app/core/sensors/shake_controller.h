#pragma once

// The shake-to-SOS detector: a hard shake, or a fall followed by an impact, calls its callback,
// at most once every 1.2 s. It follows the shake settings bus and listens only while shake is on
// and the application is in the foreground.
#include "core/sensors/motion_sensors.h"
#include "core/sensors/shake_settings_bus.h"
#include "core/time/clock.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelmor {

class SharedPrefsStorageService;

class ShakeController : public QObject
{
    Q_OBJECT
public:
    static constexpr double gravity = 9.80665;
    static constexpr qint64 windowMs = 80;
    static constexpr double freeFallG = 0.35;
    static constexpr qint64 freeFallWindowUs = 800'000;
    static constexpr qint64 spacingUs = 1'200'000;
    static constexpr int samplingPeriodMs = 200;

    // `prefs` null: the application's preferences.
    explicit ShakeController(std::function<void()> onShake, Clock &clock = Clock::instance(), SharedPrefsStorageService *prefs = nullptr,
        QObject *parent = nullptr);
    ~ShakeController() override;

    // Follows the application's state, loads the stored settings and starts listening.
    void init();
    // The detector has no diagnostics; kept for its owner's sequence.
    void enableDebug() { }
    // The streams start afresh, with an empty history.
    void restart();
    void dispose();
    void lifecycleChanged(bool resumed);

    // The samples as the sensor streams deliver them (m/s²); public for the benches.
    void onUserAcceleration(double x, double y, double z);
    void onRawAcceleration(double x, double y, double z);

    [[nodiscard]] bool listening() const { return _userStream != nullptr || _rawStream != nullptr; }
    [[nodiscard]] double impactThresholdG() const { return _impactG; }
    [[nodiscard]] double jerkThresholdGPerS() const { return _jerkG; }
    [[nodiscard]] int windowSize() const { return int(_window.size()); }

private:
    struct UserSample
    {
        qint64 ms;
        double m;
        double ax;
        double ay;
        double az;
    };

    void _apply(const ShakeSettings &settings);
    void _retuneImpactFromSettings();
    void _syncStreams();
    void _startUserStream();
    void _startImpactStream();
    void _stopListening();
    void _maybeTrigger(bool hit);
    [[nodiscard]] double _meanThreshold() const;

    std::function<void()> _onShake;
    Clock &_clock;
    SharedPrefsStorageService *_prefs;
    std::unique_ptr<MotionSubscription> _userStream;
    std::unique_ptr<MotionSubscription> _rawStream;
    QMetaObject::Connection _settingsSubscription;
    QMetaObject::Connection _lifecycleSubscription;
    bool _resumed = true;
    bool _enabled = true;
    bool _simpleMode = true;
    double _magG = 5.0;
    double _xG = 5.0;
    double _yG = 5.0;
    double _zG = 5.2;
    std::vector<UserSample> _window;
    double _lpX = 0.0;
    double _lpY = 0.0;
    double _lpZ = 0.0;
    // The epoch: the first trigger is never held back.
    qint64 _lastTriggerUs = 0;
    double _impactG = 3.2;
    double _jerkG = 16.0;
    bool _freeFallSeen = false;
    qint64 _freeFallUs = 0;
    struct RawSample
    {
        double x;
        double y;
        double z;
    };
    std::optional<RawSample> _previousRaw;
    qint64 _previousRawUs = 0;
};

} // namespace zelmor
