/*
 * Detects hard shakes and falls from two accelerometer streams, one without gravity and one with
 * it. The first fills a short window of samples and compares its peaks and averages with the
 * thresholds. The second looks for free fall followed by an impact, or for a sudden change of
 * acceleration backed by that same window. Both end in _maybeTrigger(), which spaces out the
 * callbacks. Settings and application state decide through _syncStreams() whether the streams run,
 * and init() connects the detector to both.
 */
#include "core/sensors/shake_controller.h"

#include "core/storage_services/shared_prefs_storage_service.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {

constexpr double newWeight = 0.85;
constexpr double oldWeight = 0.15;
constexpr double rmsFactor = 0.6;
constexpr double axisFactor = 0.75;
constexpr double userFloorG = 2.5;

} // namespace

ShakeController::ShakeController(std::function<void()> onShake, Clock &clock, SharedPrefsStorageService *prefs, QObject *parent)
    : QObject(parent)
    , _onShake(std::move(onShake))
    , _clock(clock)
    , _prefs(prefs)
{
    if (!_onShake)
        throw std::invalid_argument("The shake detector needs something to call.");
    _window.reserve(16);
}

ShakeController::~ShakeController()
{
    dispose();
}

void ShakeController::init()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Dropping the old connection first keeps a repeated init() from handling each state
        // change twice.
        QObject::disconnect(_lifecycleSubscription);
        _lifecycleSubscription = connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycleChanged(state == Qt::ApplicationActive); });
    }
    if (_prefs)
        ShakeSettingsBus::initFromPrefs(*_prefs);
    else
        ShakeSettingsBus::initFromPrefs();
    // On the first init() the load above emitted its signal before the connection below existed,
    // so the loaded settings are applied by hand.
    _apply(ShakeSettingsBus::current());
    QObject::disconnect(_settingsSubscription);
    _settingsSubscription
        = connect(&ShakeSettingsBus::instance(), &ShakeSettingsBus::changed, this, [this](const ShakeSettings &s) { _apply(s); });
}

void ShakeController::lifecycleChanged(bool resumed)
{
    _resumed = resumed;
    _syncStreams();
}

void ShakeController::restart()
{
    // Stopping also clears the history. The streams come back only if shake is enabled and the
    // application is active.
    _stopListening();
    _syncStreams();
}

void ShakeController::dispose()
{
    QObject::disconnect(_lifecycleSubscription);
    _stopListening();
    QObject::disconnect(_settingsSubscription);
}

void ShakeController::_apply(const ShakeSettings &settings)
{
    _enabled = settings.enabled;
    _simpleMode = settings.simpleMode;
    _magG = settings.magG;
    _xG = settings.xG;
    _yG = settings.yG;
    _zG = settings.zG;
    // Retuned before the streams start, so that their first samples already meet the new limits.
    _retuneImpactFromSettings();
    _syncStreams();
}

double ShakeController::_meanThreshold() const
{
    return _simpleMode ? _magG : (_xG + _yG + _zG) / 3.0;
}

void ShakeController::_retuneImpactFromSettings()
{
    // A mean of 7 g gives an impact limit of 7 g and a jerk limit of 4.5 * 20 / 9.5 + 12, about
    // 21.5 g/s. Over the settings' range of 2.5 to 12 g the jerk limit runs from 12 to 32, while
    // the impact limit does not go below 3.
    const double t = _meanThreshold();
    _impactG = std::clamp(t, 3.0, 12.0);
    _jerkG = (t - 2.5) * 20.0 / 9.5 + 12.0;
}

void ShakeController::_syncStreams()
{
    if (_enabled && _resumed) {
        // A running stream is left alone, so changing a threshold does not discard the samples
        // gathered so far.
        if (!_userStream)
            _startUserStream();
        if (!_rawStream)
            _startImpactStream();
    } else {
        _stopListening();
    }
}

void ShakeController::_startUserStream()
{
    _userStream.reset();
    _window.clear();
    _lpX = _lpY = _lpZ = 0.0;
    _userStream = subscribeMotion(
        MotionKind::userAcceleration, samplingPeriodMs, [this](double x, double y, double z) { onUserAcceleration(x, y, z); });
}

void ShakeController::_startImpactStream()
{
    _rawStream.reset();
    _previousRaw.reset();
    _rawStream = subscribeMotion(
        MotionKind::rawAcceleration, samplingPeriodMs, [this](double x, double y, double z) { onRawAcceleration(x, y, z); });
}

void ShakeController::_stopListening()
{
    _userStream.reset();
    _rawStream.reset();
    _window.clear();
    _previousRaw.reset();
    // _lastTriggerUs is deliberately not among the state reset here: the spacing between callbacks
    // holds across a restart.
    _freeFallSeen = false;
}

void ShakeController::onUserAcceleration(double x, double y, double z)
{
    const qint64 nowMs = qint64(std::floor(double(_clock.nowUtcUs()) / 1000.0));
    const double ax = x / gravity;
    const double ay = y / gravity;
    const double az = z / gravity;
    // Light smoothing: from rest, a 4 g sample counts as 3.4 g. Only the magnitude m uses the
    // smoothed values; the per-axis figures in the window are unsmoothed absolute values.
    _lpX = newWeight * ax + oldWeight * _lpX;
    _lpY = newWeight * ay + oldWeight * _lpY;
    _lpZ = newWeight * az + oldWeight * _lpZ;
    const double m = std::sqrt(_lpX * _lpX + _lpY * _lpY + _lpZ * _lpZ);
    _window.push_back(UserSample { nowMs, m, std::abs(ax), std::abs(ay), std::abs(az) });
    // Samples lie in arrival order, so everything before the first one young enough is dropped.
    // The sample just added has age 0 and stays.
    const auto firstKept = std::find_if(_window.begin(), _window.end(), [nowMs](const UserSample &s) { return nowMs - s.ms <= windowMs; });
    _window.erase(_window.begin(), firstKept);
    if (_window.size() < 2)
        return;

    double peakM = 0, peakX = 0, peakY = 0, peakZ = 0;
    double sumM = 0, sumX = 0, sumY = 0, sumZ = 0;
    for (const UserSample &s : _window) {
        peakM = std::max(peakM, s.m);
        peakX = std::max(peakX, s.ax);
        peakY = std::max(peakY, s.ay);
        peakZ = std::max(peakZ, s.az);
        sumM += s.m * s.m;
        sumX += s.ax * s.ax;
        sumY += s.ay * s.ay;
        sumZ += s.az * s.az;
    }
    const double n = double(_window.size());
    const double rmsM = std::sqrt(sumM / n);
    const double rmsX = std::sqrt(sumX / n);
    const double rmsY = std::sqrt(sumY / n);
    const double rmsZ = std::sqrt(sumZ / n);

    bool hit = false;
    if (_simpleMode) {
        // With _magG at 7, a hit needs a peak magnitude of 7, an RMS of 4.2 or a single axis at
        // 5.25. With _magG at 3 the last two would be 1.8 and 2.25, so the floor lifts both to
        // 2.5.
        const double axisLevel = std::max(axisFactor * _magG, userFloorG);
        hit = peakM >= _magG || rmsM >= std::max(rmsFactor * _magG, userFloorG) || peakX >= axisLevel || peakY >= axisLevel
            || peakZ >= axisLevel;
    } else {
        // Each axis is held to its own threshold and one is enough. At 7 g that means a peak of 7
        // or an RMS of 4.2.
        hit = peakX >= _xG || peakY >= _yG || peakZ >= _zG || rmsX >= std::max(rmsFactor * _xG, userFloorG)
            || rmsY >= std::max(rmsFactor * _yG, userFloorG) || rmsZ >= std::max(rmsFactor * _zG, userFloorG);
    }
    _maybeTrigger(hit);
}

void ShakeController::onRawAcceleration(double x, double y, double z)
{
    const qint64 nowUs = _clock.nowUtcUs();
    const double d = std::sqrt(x * x + y * y + z * z) / gravity;
    // At rest this stream reads about 1 g, and in free fall close to 0. Each such sample renews
    // the time, so the window for an impact counts from the last one.
    if (d < freeFallG) {
        _freeFallSeen = true;
        _freeFallUs = nowUs;
    }
    double jerk = 0.0;
    if (_previousRaw) {
        const double dt = double(nowUs - _previousRawUs) / 1'000'000.0;
        // Two samples with the same timestamp would divide by zero; their jerk stays 0. A change
        // of 1 g within 0.05 s gives 20 g/s.
        if (dt > 0) {
            const double dx = x - _previousRaw->x;
            const double dy = y - _previousRaw->y;
            const double dz = z - _previousRaw->z;
            jerk = std::sqrt(dx * dx + dy * dy + dz * dz) / gravity / dt;
        }
    }
    _previousRaw = RawSample { x, y, z };
    _previousRawUs = nowUs;
    const bool freeFallCounts = _freeFallSeen && nowUs - _freeFallUs <= freeFallWindowUs;

    // Jerk alone does not trigger: the other stream's window must also show movement of at least
    // 0.6 of the mean threshold, 4.2 g for 7 g. An empty window gives no support.
    bool support = false;
    if (!_window.empty()) {
        double peak = 0, sum = 0;
        for (const UserSample &s : _window) {
            peak = std::max(peak, s.m);
            sum += s.m * s.m;
        }
        const double rms = std::sqrt(sum / double(_window.size()));
        const double t = _meanThreshold();
        support = peak >= rmsFactor * t || rms >= rmsFactor * t;
    }
    const bool jerkRule = support && jerk >= _jerkG;
    if ((freeFallCounts && d >= _impactG) || jerkRule) {
        // The fall is used up here even if the spacing then holds the callback back, so one fall
        // does not count for two impacts.
        _freeFallSeen = false;
        _maybeTrigger(true);
    }
    if (_freeFallSeen && nowUs - _freeFallUs > freeFallWindowUs)
        _freeFallSeen = false;
}

void ShakeController::_maybeTrigger(bool hit)
{
    if (!_enabled || !hit)
        return;
    const qint64 nowUs = _clock.nowUtcUs();
    // Hits inside the spacing are dropped and do not extend it, because the time is stored only
    // when the callback is about to run.
    if (nowUs - _lastTriggerUs < spacingUs)
        return;
    // Stored before the call, so a hit arriving while the callback runs already finds the spacing
    // in force.
    _lastTriggerUs = nowUs;
    _onShake();
}

} // namespace zelmor
