/*
 * Keeps the values the settings pages show and carries each change on to the stored preferences
 * and the running services. The constructor reads the hotkeys, loadWhatTheScreenNeeds() the
 * switches, sounds, theme, shake and SOS timer values, and ensureSpeechReady() the speech part. A
 * change usually sets the field, stores it, informs the service concerned and emits changed(),
 * after which the pages read the getters again. Two switches also go to the server and are turned
 * back if it refuses. The void methods start coroutines detached, and several coroutines hold a
 * QPointer because the controller can be destroyed while they wait.
 */
#include "application/presentation/screens/settings/settings_controller.h"

#include "application/presentation/manager/blocs/socket/socket_bloc_types.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "application/presentation/screens/settings/settings_keys.h"
#include "application/presentation/screens/sos/sos_keys.h"
#include "core/async/async.h"
#include "core/chat/chat_attachment.h"
#include "core/chat/kept_videos.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/notifications/app_notifications.h"
#include "core/policy/customer_feature_policy.h"
#include "core/profile/customer_profile_service.h"
#include "core/sensors/motion_sensors.h"
#include "core/sensors/shake_keys.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/hotkey_keys.h"
#include "core/services/hotkeys_on_the_phone.h"
#include "core/services/sos_hotkey.h"
#include "core/services/tts/tts_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme_controller.h"

#include <QPointer>

#include <algorithm>

namespace zelmor {

namespace {

using P = AudioPlayerHelper;
namespace K = settings_keys;

// The switches the screen shows, in the order they are read, each with its default: a fixed value
// or, for the fallbacks, the value of another key read before it.
struct SwitchKey
{
    // Held by reference, not copied, so a key must be a string that lives as long as the table.
    const QString &key;
    bool fallback;
    // Null means that `fallback` applies. Otherwise it names the key whose current value is the
    // default, and that key must stand earlier in the table.
    const QString *defaultFrom = nullptr;
};

// The order of the rows matters: the four message kinds follow messageKey, the dial tick follows
// channelChangeKey and the raised hand follows notificationKey, because loadWhatTheScreenNeeds()
// reads from top to bottom. The index is not checked, so callers must stay below switchCount.
const SwitchKey &switchAt(int i)
{
    static const SwitchKey keys[] = {
        { K::whisper, true },
        { K::callsOnChannel, true },
        { P::soundsKey, true },
        { P::pttHoldKey, true },
        { P::pttReleaseKey, true },
        { P::notificationKey, true },
        { P::messageKey, true },
        { P::messagePrivateKey, true, &P::messageKey },
        { P::messageChannelKey, true, &P::messageKey },
        { P::messageTeamKey, true, &P::messageKey },
        { P::messageBranchKey, true, &P::messageKey },
        { P::sentKey, true },
        { P::channelChangeKey, true },
        { P::dialTickKey, true, &P::channelChangeKey },
        { P::whisperKey, true },
        { P::handRaisedKey, true, &P::notificationKey },
        { P::channelPresenceKey, true },
        { P::sosAlertKey, true },
        { K::connectionWarnings, true },
        { K::soundToConnectedDevice, true },
        { P::incomingCallKey, true },
        { P::callRingbackSwitchKey, true },
        { P::callConnectedKey, true },
    };
    return keys[i];
}
// Must equal the number of rows in switchAt(). A larger number would read past the array, and a
// smaller one would leave the last switches unread.
constexpr int switchCount = 23;

// A key code as the settings store it: -1, or nothing, means no key.
std::optional<qint64> storedKeyCode(const SharedPrefsStorageService &prefs, const QString &key)
{
    const qint64 code = prefs.getIntValue(key, -1);
    return code == -1 ? std::nullopt : std::optional(code);
}

// Converts the shared defaults into the settings type, so the constructor and reset() start from
// the same values.
ShakeSettings settingsDefaults()
{
    const auto &d = shake_keys::settingsDefaults;
    return { d.enabled, d.simpleMode, d.magG, d.xG, d.yG, d.zG };
}

} // namespace

// The version the app uses: preferences and channel session come from the service locator. The
// session is looked up when the whisper switch changes, not when the controller is made.
SettingsController::SettingsController(QObject *parent)
    : SettingsController(
        *sl().get<SharedPrefsStorageService>(),
        [](bool on) {
            // The one channel session the root view and every screen share hears it.
            sl().get<TalkChannelSession>()->send(Whisper { on });
        },
        parent)
{ }

// Takes the preferences and the whisper callback from outside; the preferences are held by
// reference and must outlive the controller. An empty callback is allowed, as it is tested before
// each call.
SettingsController::SettingsController(SharedPrefsStorageService &prefs, WhisperChanged onWhisperChanged, QObject *parent)
    : QObject(parent)
    , _prefs(prefs)
    , _onWhisperChanged(std::move(onWhisperChanged))
    , _shake(settingsDefaults())
{
    // Every switch reads as on until loadWhatTheScreenNeeds() replaces these values with the
    // stored ones.
    for (int i = 0; i < switchCount; ++i)
        _flags.insert(switchAt(i).key, true);
    // The hotkeys are read here and not in loadWhatTheScreenNeeds(), so they are known as soon as
    // the controller exists. A missing key code stays empty, while a missing scan code becomes 0.
    _hotkeyEnabled = _prefs.getBoolValue(HotkeyKeys::ptt.enabled, false);
    _hotkeyCode = storedKeyCode(_prefs, HotkeyKeys::ptt.code);
    _hotkeyScan = storedKeyCode(_prefs, HotkeyKeys::ptt.scan).value_or(0);
    _sosHotkeyEnabled = _prefs.getBoolValue(HotkeyKeys::sos.enabled, false);
    _sosHotkeyCode = storedKeyCode(_prefs, HotkeyKeys::sos.code);
    _sosHotkeyScan = _prefs.getIntValue(HotkeyKeys::sos.scan, 0);
    // Kept as a replaceable function, so each request to the server gets a profile service of its
    // own.
    makeProfileService = [this] { return std::make_unique<CustomerProfileService>(_prefs); };
    // Speech is optional. Without the service _tts stays null, _loadTtsPolicy() does nothing and
    // _speech() throws.
    if (sl().isRegistered<TtsService>())
        _tts = sl().get<TtsService>();
    // The theme can change elsewhere (another page, a reset): the tile shows the one in force.
    connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
        // Any mode other than light counts as dark. A change made through setThemeMode() has
        // already set _darkTheme and redrawn the page, so the comparison below stops a second
        // redraw for it.
        const bool dark = AppThemeController::instance().themeMode() != AppThemeController::ThemeMode::light;
        if (dark == _darkTheme)
            return;
        _darkTheme = dark;
        Q_EMIT changed();
    });
}

// Reads the stored values into the fields and emits a single changed() at the end, so the page
// never draws a half-read state. It writes no preferences, but it does pass the accessory choice
// on to the audio route.
void SettingsController::loadWhatTheScreenNeeds()
{
    for (int i = 0; i < switchCount; ++i) {
        const SwitchKey &s = switchAt(i);
        // If messageKey is stored as false and messagePrivateKey was never stored, the private
        // message switch shows false as well. Once it has a value of its own, that value wins.
        const bool fallback = s.defaultFrom ? _flags.value(*s.defaultFrom).toBool() : s.fallback;
        _flags.insert(s.key, _prefs.getBoolValue(s.key, fallback));
        // The route controller is told at load too; otherwise it would learn the stored choice
        // only when the user next moved the switch.
        if (s.key == K::soundToConnectedDevice)
            AudioRouteController::instance().setPreferAccessories(_flags.value(s.key).toBool());
    }
    _callRingtone = P::normalizedCallRingtone(_prefs.getStringValue(P::callRingtoneKey));
    _callRingback = P::normalizedCallRingback(_prefs.getStringValue(P::callRingbackKey));
    _darkTheme = AppThemeController::instance().themeMode() != AppThemeController::ThemeMode::light;
    const auto &d = shake_keys::settingsDefaults;
    const auto threshold = [this](QLatin1StringView key, double fallback) {
        // Shown clamped, never written back.
        return std::clamp(_prefs.getDoubleValue(QString(key), fallback), shake_keys::minThresholdG, shake_keys::maxThresholdG);
    };
    _shake.enabled = _prefs.getBoolValue(QString(shake_keys::enabled), d.enabled);
    _shake.simpleMode = _prefs.getBoolValue(QString(shake_keys::simpleMode), d.simpleMode);
    _shake.magG = threshold(shake_keys::magThresholdG, d.magG);
    _shake.xG = threshold(shake_keys::xThresholdG, d.xG);
    _shake.yG = threshold(shake_keys::yThresholdG, d.yG);
    _shake.zG = threshold(shake_keys::zThresholdG, d.zG);
    // Kept as text because the field shows what the user types, even while it is not a valid
    // number.
    _sosTimerText = _prefs.getStringValue(SosKeys::sosTimer).value_or(QStringLiteral("5"));
    Q_EMIT changed();
}

// Starts the write and returns at once. Callers therefore set their field themselves and do not
// read the preference back to learn the new value.
void SettingsController::_write(const QString &key, bool on)
{
    startDetached(_prefs.setBoolValue(key, on), QStringLiteral("settings_write"));
}

// The common path of the sound switches. The flag is set before the signal, since the page reads
// the flags again as soon as changed() arrives.
void SettingsController::_setSoundCue(const QString &key, bool on)
{
    _flags.insert(key, on);
    _write(key, on);
    Q_EMIT changed();
}

// Applies a switch on the device first and asks the server afterwards, so the page reacts without
// waiting for the network. If the server refuses, the stored value, the flag and the channel
// session all go back to the opposite value. The key and the sender are taken by value because
// they must survive the waits.
QCoro::Task<> SettingsController::_tellServer(QString key, bool on, std::function<QCoro::Task<bool>(CustomerProfileService &, bool)> send)
{
    QPointer<SettingsController> self(this);
    _flags.insert(key, on);
    co_await _prefs.setBoolValue(key, on);
    // Only the whisper switch concerns the running channel session; the switch for calls on a
    // channel goes to the preferences and the server alone.
    if (key == K::whisper && _onWhisperChanged)
        _onWhisperChanged(on);
    Q_EMIT changed();
    // The profile service is owned by this coroutine and stays alive until its answer has arrived.
    auto profile = makeProfileService();
    const bool accepted = co_await send(*profile, on);
    if (accepted)
        co_return;
    // The server kept the old choice: so does the device, or the switch would claim otherwise.
    co_await _prefs.setBoolValue(key, !on);
    if (!self)
        co_return;
    // The opposite of `on` serves as the old value, which works because a switch has just two
    // states. The session hears it again too, or it would go on acting on the refused choice.
    _flags.insert(key, !on);
    if (key == K::whisper && _onWhisperChanged)
        _onWhisperChanged(!on);
    AppNotifications::instance().error(QStringLiteral("The server did not take the change. Please try again."));
    Q_EMIT changed();
}

// Hands on the task of _tellServer() instead of waiting for it. A QCoro task starts running when
// it is created, so the flag has changed by the time this returns.
QCoro::Task<> SettingsController::receiveWhisper(bool on)
{
    return _tellServer(K::whisper, on, [](CustomerProfileService &p, bool v) { return p.setAcceptsWhisper(v); });
}

QCoro::Task<> SettingsController::callsWhileOnAChannel(bool on)
{
    return _tellServer(K::callsOnChannel, on, [](CustomerProfileService &p, bool v) { return p.setAcceptsCallsOnChannel(v); });
}

void SettingsController::toggleReceiveWhisper(bool on)
{
    startDetached(receiveWhisper(on), QStringLiteral("settings_whisper"));
}

void SettingsController::toggleCallsWhileOnAChannel(bool on)
{
    startDetached(callsWhileOnAChannel(on), QStringLiteral("settings_calls_on_channel"));
}

// Storing the switch does not silence a ringtone that is already playing, so switching off stops
// it as well.
void SettingsController::toggleSounds(bool on)
{
    _setSoundCue(P::soundsKey, on);
    if (!on)
        startDetached(P::stopCallRingtone(), QStringLiteral("settings_sounds"));
}
void SettingsController::toggleSoundPttHold(bool on)
{
    _setSoundCue(P::pttHoldKey, on);
}
void SettingsController::toggleSoundPttRelease(bool on)
{
    _setSoundCue(P::pttReleaseKey, on);
}
void SettingsController::toggleSoundNotification(bool on)
{
    _setSoundCue(P::notificationKey, on);
}
void SettingsController::toggleSoundPrivateMessage(bool on)
{
    _setSoundCue(P::messagePrivateKey, on);
}
void SettingsController::toggleSoundChannelMessage(bool on)
{
    _setSoundCue(P::messageChannelKey, on);
}
void SettingsController::toggleSoundTeamMessage(bool on)
{
    _setSoundCue(P::messageTeamKey, on);
}
void SettingsController::toggleSoundBranchMessage(bool on)
{
    _setSoundCue(P::messageBranchKey, on);
}
void SettingsController::toggleSoundSent(bool on)
{
    _setSoundCue(P::sentKey, on);
}
void SettingsController::toggleSoundChannelChange(bool on)
{
    _setSoundCue(P::channelChangeKey, on);
}
void SettingsController::toggleSoundDialTick(bool on)
{
    _setSoundCue(P::dialTickKey, on);
}
void SettingsController::toggleSoundWhisper(bool on)
{
    _setSoundCue(P::whisperKey, on);
}
void SettingsController::toggleSoundHandRaised(bool on)
{
    _setSoundCue(P::handRaisedKey, on);
}
void SettingsController::toggleSoundChannelPresence(bool on)
{
    _setSoundCue(P::channelPresenceKey, on);
}
void SettingsController::toggleSoundSosAlert(bool on)
{
    _setSoundCue(P::sosAlertKey, on);
}
void SettingsController::toggleConnectionWarnings(bool on)
{
    _setSoundCue(K::connectionWarnings, on);
}
void SettingsController::toggleSoundCallConnected(bool on)
{
    _setSoundCue(P::callConnectedKey, on);
}

// Besides storing the choice, this tells the audio route at once, so the change does not wait for
// the next load.
void SettingsController::setSoundToConnectedAccessory(bool on)
{
    _setSoundCue(K::soundToConnectedDevice, on);
    AudioRouteController::instance().setPreferAccessories(on);
}

void SettingsController::toggleSoundIncomingCall(bool on)
{
    _setSoundCue(P::incomingCallKey, on);
    if (!on)
        startDetached(P::stopCallRingtone(), QStringLiteral("settings_sounds"));
}

// Switching off also stops a ringback that is playing now, in the same way as the incoming call
// switch does for the ringtone.
void SettingsController::toggleSoundCallRingback(bool on)
{
    _setSoundCue(P::callRingbackSwitchKey, on);
    if (!on)
        startDetached(P::stopCallRingback(), QStringLiteral("settings_sounds"));
}

// The id goes through the same normalizing as at load, so the field and the preference hold the
// same accepted value. The page is redrawn before the preview, which may take a while to play.
QCoro::Task<> SettingsController::setCallRingtone(QString id)
{
    _callRingtone = P::normalizedCallRingtone(id);
    startDetached(_prefs.setStringValue(P::callRingtoneKey, _callRingtone), QStringLiteral("settings_write"));
    Q_EMIT changed();
    // No preview sounds when incoming call sounds or all sounds are switched off, but the choice
    // is still stored.
    if (flag(P::incomingCallKey) && flag(P::soundsKey))
        co_await P::previewCallRingtone(_callRingtone);
}

QCoro::Task<> SettingsController::setCallRingback(QString id)
{
    _callRingback = P::normalizedCallRingback(id);
    startDetached(_prefs.setStringValue(P::callRingbackKey, _callRingback), QStringLiteral("settings_write"));
    Q_EMIT changed();
    if (flag(P::callRingbackSwitchKey) && flag(P::soundsKey))
        co_await P::previewCallRingback(_callRingback);
}

// Only the exact word "light" selects the light theme; any other word, an empty one included,
// selects dark.
void SettingsController::setThemeModeNamed(const QString &mode)
{
    startDetached(setThemeMode(mode != QLatin1String("light")), QStringLiteral("settings_theme"));
}

// The tile changes before the theme does. When the theme controller then announces the change, the
// handler from the constructor finds _darkTheme already equal and does nothing more.
QCoro::Task<> SettingsController::setThemeMode(bool dark)
{
    _darkTheme = dark;
    Q_EMIT changed();
    co_await AppThemeController::instance().setThemeMode(
        dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, std::ref(_prefs));
}

// The preference is stored before the bus is told. The update carries only the one field that
// changed, so it does not claim new values for the thresholds or the simple mode.
QCoro::Task<> SettingsController::setShakeEnabled(bool on)
{
    _shake.enabled = on;
    co_await _prefs.setBoolValue(QString(shake_keys::enabled), on);
    ShakeSettings::Fields fields;
    fields.enabled = on;
    ShakeSettingsBus::updateFromFields(_prefs, fields);
    Q_EMIT changed();
}

QCoro::Task<> SettingsController::setShakeSimpleMode(bool on)
{
    _shake.simpleMode = on;
    co_await _prefs.setBoolValue(QString(shake_keys::simpleMode), on);
    ShakeSettings::Fields fields;
    fields.simpleMode = on;
    ShakeSettingsBus::updateFromFields(_prefs, fields);
    Q_EMIT changed();
}

// One path for the four thresholds. The field that is set in `fields` selects the axis; its
// placeholder value is replaced by g, and the same g goes to the page's copy, the preference and
// the bus. With no other field set, the last branch takes the value as z, so a caller must mark
// exactly one axis. g must already be within the limits, which the four setters ensure with
// clampG().
QCoro::Task<> SettingsController::_setThreshold(double g, ShakeSettings::Fields fields)
{
    QString key;
    if (fields.magG) {
        _shake.magG = g;
        fields.magG = g;
        key = QString(shake_keys::magThresholdG);
    } else if (fields.xG) {
        _shake.xG = g;
        fields.xG = g;
        key = QString(shake_keys::xThresholdG);
    } else if (fields.yG) {
        _shake.yG = g;
        fields.yG = g;
        key = QString(shake_keys::yThresholdG);
    } else {
        _shake.zG = g;
        fields.zG = g;
        key = QString(shake_keys::zThresholdG);
    }
    co_await _prefs.setDoubleValue(key, g);
    ShakeSettingsBus::updateFromFields(_prefs, fields);
    Q_EMIT changed();
}

namespace {
double clampG(double g)
{
    return std::clamp(g, shake_keys::minThresholdG, shake_keys::maxThresholdG);
}
} // namespace

QCoro::Task<> SettingsController::setShakeMag(double g)
{
    ShakeSettings::Fields f;
    // The 0 only marks the axis as chosen; _setThreshold() overwrites it with the clamped value
    // before anything is stored.
    f.magG = 0;
    return _setThreshold(clampG(g), f);
}
QCoro::Task<> SettingsController::setShakeX(double g)
{
    ShakeSettings::Fields f;
    f.xG = 0;
    return _setThreshold(clampG(g), f);
}
QCoro::Task<> SettingsController::setShakeY(double g)
{
    ShakeSettings::Fields f;
    f.yG = 0;
    return _setThreshold(clampG(g), f);
}
QCoro::Task<> SettingsController::setShakeZ(double g)
{
    ShakeSettings::Fields f;
    f.zG = 0;
    return _setThreshold(clampG(g), f);
}

void SettingsController::toggleShakeEnabled(bool on)
{
    startDetached(setShakeEnabled(on), QStringLiteral("settings_shake"));
}

void SettingsController::toggleShakeSimpleMode(bool on)
{
    startDetached(setShakeSimpleMode(on), QStringLiteral("settings_shake"));
}

// Turns a threshold into a slider position from 0 to 1, reversed: the highest threshold is at 0
// and the lowest at 1, so moving the slider up lowers the force needed. With limits of, say, 1 and
// 5, a threshold of 2 gives (5 - 2) / (5 - 1) = 0.75. Values outside the limits land on an end.
double SettingsController::shakePositionOf(double g)
{
    return (shake_keys::maxThresholdG - clampG(g)) / (shake_keys::maxThresholdG - shake_keys::minThresholdG);
}

double SettingsController::shakeGAt(double position)
{
    return shake_keys::maxThresholdG - std::clamp(position, 0.0, 1.0) * (shake_keys::maxThresholdG - shake_keys::minThresholdG);
}

// Maps the slider's name to its setter. An unknown name changes nothing and is reported as an
// error instead of being thrown into the QML caller.
void SettingsController::moveShakeSlider(const QString &axis, double position)
{
    const double g = shakeGAt(position);
    if (axis == QLatin1String("mag"))
        startDetached(setShakeMag(g), QStringLiteral("settings_shake"));
    else if (axis == QLatin1String("x"))
        startDetached(setShakeX(g), QStringLiteral("settings_shake"));
    else if (axis == QLatin1String("y"))
        startDetached(setShakeY(g), QStringLiteral("settings_shake"));
    else if (axis == QLatin1String("z"))
        startDetached(setShakeZ(g), QStringLiteral("settings_shake"));
    else
        GuardedZone::report(std::make_exception_ptr(ArgumentError(QStringLiteral("No such shake slider"), axis, QStringLiteral("axis"))),
            QStringLiteral("settings_shake"));
}

// Runs on each edit. The text is kept exactly as typed so that the field does not change under the
// user, but only a whole number from 5 to 60 is stored. " 12 " is stored as "12", while "3" shows
// the range error and leaves the earlier stored value in place.
void SettingsController::onSosChanged(const QString &text)
{
    _sosTimerText = text;
    const QString trimmed = text.trimmed();
    bool ok = false;
    const qint64 seconds = trimmed.toLongLong(&ok);
    // The empty case comes first because an empty text also fails to parse and would otherwise be
    // called an invalid number.
    if (trimmed.isEmpty())
        _sosTimerError = QStringLiteral("Required");
    else if (!ok)
        _sosTimerError = QStringLiteral("Invalid number");
    else if (seconds < 5 || seconds > 60)
        _sosTimerError = QStringLiteral("Range: 5–60 seconds");
    else {
        _sosTimerError.reset();
        startDetached(_prefs.setStringValue(SosKeys::sosTimer, QString::number(seconds)), QStringLiteral("settings_write"));
    }
    Q_EMIT changed();
}

// Replaces what was typed with the nearest valid value once editing ends: "90" becomes 60, "3"
// becomes 5, and an empty or unreadable text becomes 5. Passing the result through onSosChanged()
// clears the error and stores it.
void SettingsController::onSosEditingComplete()
{
    bool ok = false;
    const qint64 seconds = _sosTimerText.trimmed().toLongLong(&ok);
    const QString normal = QString::number(std::clamp<qint64>(ok ? seconds : 5, 5, 60));
    onSosChanged(normal);
}

// The sensor is looked for once per controller, when a page first asks, and not in the
// constructor. Later calls return without a signal.
void SettingsController::ensureSensorsKnown()
{
    if (_sensorsAsked)
        return;
    _sensorsAsked = true;
    _hasMotionSensor = hasAccelerometer();
    Q_EMIT changed();
}

// The flag makes repeated calls do nothing, so a page may call this each time it opens. The list
// on offer ends up empty here, but the page still gets a changed().
QCoro::Task<> SettingsController::ensureKeysKnown()
{
    if (_keysAsked)
        co_return;
    _keysAsked = true;
    // No phone buttons can be captured on this platform.
    _phoneKeysOnOffer.clear();
    Q_EMIT changed();
}

// Hands over both hotkeys together, so a change to one resends the other as it stands. Callers
// must update the fields first, since this reads the fields and not its arguments.
QCoro::Task<> SettingsController::_applyKeys()
{
    co_await VolumeKeysControl::apply(_hotkeyCode, _hotkeyEnabled, _sosHotkeyCode, _sosHotkeyEnabled);
    co_await HotkeysOnThePhone::remember(std::ref(_prefs));
}

// Stores which device and button a key press came from, or removes those details when there are
// none. The order of `fields` must match the order of textKeys(), and that list needs at least
// five entries, because both are read by the same index.
QCoro::Task<> SettingsController::_rememberWhoPressed(bool sos, std::optional<KeyPress> press)
{
    const QList<QString> keys = (sos ? HotkeyKeys::sos : HotkeyKeys::ptt).textKeys();
    const QString fields[]
        = { press ? press->transport : QString(), press ? press->deviceDescriptor : QString(), press ? press->deviceFingerprint : QString(),
              press ? press->buttonFingerprint : QString(), press ? press->canonicalButtonFingerprint : QString() };
    for (int i = 0; i < 5; ++i) {
        const QString &key = keys[i];
        const QString text = fields[i].trimmed();
        // A missing or blank detail removes its key, so nothing from an earlier key press remains
        // beside the new one. Without a press all five are removed.
        if (text.isEmpty())
            co_await _prefs.removeKey(key);
        else
            co_await _prefs.setStringValue(key, text);
    }
}

// Sets the PTT key in memory first, so _applyKeys() passes on the new code. The details of the
// press are optional: a key picked without them loses those of the previous key. changed() comes
// last, after the key has been applied.
QCoro::Task<> SettingsController::pickHotkey(qint64 code, qint64 scan, std::optional<KeyPress> press)
{
    _hotkeyCode = code;
    _hotkeyScan = scan;
    startDetached(_prefs.setIntValue(HotkeyKeys::ptt.code, code), QStringLiteral("settings_write"));
    startDetached(_prefs.setIntValue(HotkeyKeys::ptt.scan, scan), QStringLiteral("settings_write"));
    co_await _rememberWhoPressed(false, press);
    co_await _applyKeys();
    Q_EMIT changed();
}

QCoro::Task<> SettingsController::pickSosHotkey(qint64 code, qint64 scan, std::optional<KeyPress> press)
{
    _sosHotkeyCode = code;
    _sosHotkeyScan = scan;
    startDetached(_prefs.setIntValue(HotkeyKeys::sos.code, code), QStringLiteral("settings_write"));
    startDetached(_prefs.setIntValue(HotkeyKeys::sos.scan, scan), QStringLiteral("settings_write"));
    co_await _rememberWhoPressed(true, press);
    co_await _applyKeys();
    // The SOS key has a watcher of its own that runs apart from the volume keys, so it is given
    // the new code and scan code as well. Its on/off argument stays empty, because picking a key
    // does not move the switch.
    co_await SosHotkey::instance().configure(code, std::nullopt, scan);
    Q_EMIT changed();
}

// Stores -1 for "no key", which storedKeyCode() reads back as empty. The on/off switch keeps its
// value, so a key picked later works with the same setting.
QCoro::Task<> SettingsController::clearHotkey()
{
    _hotkeyCode.reset();
    _hotkeyScan = 0;
    co_await _prefs.setIntValue(HotkeyKeys::ptt.code, -1);
    co_await _prefs.setIntValue(HotkeyKeys::ptt.scan, 0);
    co_await _applyKeys();
    Q_EMIT changed();
}

// Removes the code instead of storing -1 as clearHotkey() does; storedKeyCode() reads both as no
// key. The SOS watcher is configured too.
QCoro::Task<> SettingsController::clearSosHotkey()
{
    _sosHotkeyCode.reset();
    _sosHotkeyScan = 0;
    co_await _prefs.removeKey(HotkeyKeys::sos.code);
    co_await _prefs.setIntValue(HotkeyKeys::sos.scan, 0);
    co_await _applyKeys();
    co_await SosHotkey::instance().configure(std::nullopt, std::nullopt, 0);
    Q_EMIT changed();
}

QCoro::Task<> SettingsController::setHotkeyEnabled(bool on)
{
    _hotkeyEnabled = on;
    co_await _prefs.setBoolValue(HotkeyKeys::ptt.enabled, on);
    co_await _applyKeys();
    Q_EMIT changed();
}

QCoro::Task<> SettingsController::setSosHotkeyEnabled(bool on)
{
    _sosHotkeyEnabled = on;
    co_await _prefs.setBoolValue(HotkeyKeys::sos.enabled, on);
    co_await _applyKeys();
    // The scan code argument is left out here, as only the switch has changed.
    co_await SosHotkey::instance().configure(std::nullopt, on);
    Q_EMIT changed();
}

void SettingsController::resetToDefaults()
{
    startDetached(reset(), QStringLiteral("settings_reset"));
}

// Puts back the defaults in two stages. Fields, preferences and local services change first and
// are shown with one changed(); then the two switches the server knows are sent one after the
// other. Most writes are detached, so the page does not wait for them.
QCoro::Task<> SettingsController::reset()
{
    QPointer<SettingsController> self(this);
    // What shows after a reset is what is stored and what the server and session were told.
    for (const QString &key : { P::soundsKey, P::pttHoldKey, P::pttReleaseKey, P::notificationKey, P::messageKey, P::messagePrivateKey,
             P::messageChannelKey, P::messageTeamKey, P::messageBranchKey, P::sentKey, P::channelChangeKey, P::sosAlertKey,
             P::incomingCallKey, P::callRingbackSwitchKey }) {
        // The flag and its preference are set together, so a later loadWhatTheScreenNeeds() gives
        // what the page shows now.
        _flags.insert(key, true);
        _write(key, true);
    }
    _callRingtone = QStringLiteral("two_note");
    _callRingback = QStringLiteral("ringback_classic");
    // Set before the theme controller is asked below, so its announcement finds nothing left to
    // change on the tile.
    _darkTheme = true;
    startDetached(_prefs.setStringValue(P::callRingtoneKey, _callRingtone), QStringLiteral("settings_write"));
    startDetached(_prefs.setStringValue(P::callRingbackKey, _callRingback), QStringLiteral("settings_write"));
    startDetached(_prefs.setStringValue(QString::fromLatin1(AppThemeController::preferenceKey), QStringLiteral("dark")),
        QStringLiteral("settings_write"));
    _write(K::backgroundService, true);

    // The speech service is told only if it is registered. The preferences below are written in
    // either case, so the defaults also hold when there is no service to store them.
    if (auto tts = sl().isRegistered<TtsService>() ? sl().get<TtsService>() : nullptr) {
        startDetached(tts->setEnabled(true), QStringLiteral("settings_reset"));
        startDetached(tts->setPrivateChatMode(Cli009DeliveryMode::audio), QStringLiteral("settings_reset"));
        startDetached(tts->setPublicChatMode(Cli009DeliveryMode::audio), QStringLiteral("settings_reset"));
        startDetached(tts->setManageVekEnabled(true), QStringLiteral("settings_reset"));
        startDetached(tts->setRepeatCount(1), QStringLiteral("settings_reset"));
        startDetached(tts->setRepeatIntervalSeconds(8), QStringLiteral("settings_reset"));
        startDetached(tts->setDuckChannelAudio(false), QStringLiteral("settings_reset"));
        startDetached(tts->setTemporaryMute(std::nullopt), QStringLiteral("settings_reset"));
    }
    _write(TtsService::enabledKey, true);
    startDetached(_prefs.removeKey(TtsService::languageKey), QStringLiteral("settings_write"));
    _write(TtsService::manageVekKey, true);
    startDetached(_prefs.setIntValue(TtsService::repeatCountKey, 1), QStringLiteral("settings_write"));
    startDetached(_prefs.setIntValue(TtsService::repeatIntervalKey, 8), QStringLiteral("settings_write"));
    _write(TtsService::duckKey, false);
    startDetached(_prefs.removeKey(TtsService::muteUntilKey), QStringLiteral("settings_write"));

    // The fields take the defaults first and the writes below read them from there, so the page,
    // the preferences and the bus get the same numbers.
    _shake = settingsDefaults();
    _write(QString(shake_keys::enabled), _shake.enabled);
    _write(QString(shake_keys::simpleMode), _shake.simpleMode);
    startDetached(_prefs.setDoubleValue(QString(shake_keys::magThresholdG), _shake.magG), QStringLiteral("settings_write"));
    startDetached(_prefs.setDoubleValue(QString(shake_keys::xThresholdG), _shake.xG), QStringLiteral("settings_write"));
    startDetached(_prefs.setDoubleValue(QString(shake_keys::yThresholdG), _shake.yG), QStringLiteral("settings_write"));
    startDetached(_prefs.setDoubleValue(QString(shake_keys::zThresholdG), _shake.zG), QStringLiteral("settings_write"));
    _sosTimerText = QStringLiteral("5");
    _sosTimerError.reset();
    startDetached(_prefs.setStringValue(SosKeys::sosTimer, _sosTimerText), QStringLiteral("settings_write"));
    _hotkeyEnabled = false;
    _hotkeyCode.reset();
    _hotkeyScan = 0;
    _sosHotkeyEnabled = false;
    _sosHotkeyCode.reset();
    _sosHotkeyScan = 0;
    _write(HotkeyKeys::ptt.enabled, false);
    // The two hotkeys are cleared in the same stored forms as in clearHotkey() and
    // clearSosHotkey(): -1 for PTT and a removed key for SOS.
    startDetached(_prefs.setIntValue(HotkeyKeys::ptt.code, -1), QStringLiteral("settings_write"));
    startDetached(_prefs.setIntValue(HotkeyKeys::ptt.scan, 0), QStringLiteral("settings_write"));
    _write(HotkeyKeys::sos.enabled, false);
    startDetached(_prefs.removeKey(HotkeyKeys::sos.code), QStringLiteral("settings_write"));
    startDetached(_prefs.setIntValue(HotkeyKeys::sos.scan, 0), QStringLiteral("settings_write"));
    startDetached(VolumeKeysControl::apply(std::nullopt, false, std::nullopt, false), QStringLiteral("settings_reset"));
    // The running SOS key watcher drops its key now, not at its next configuration.
    startDetached(SosHotkey::instance().configure(std::nullopt, false, 0), QStringLiteral("settings_reset"));
    // Sends the whole set, unlike the single setters, because every shake value may have changed.
    ShakeSettingsBus::update(_shake);
    // Reads the speech fields again, as the lines above changed the service and the preferences
    // but not the copies the page shows.
    _loadTtsPolicy();
    startDetached(AppThemeController::instance().setThemeMode(AppThemeController::ThemeMode::dark, std::ref(_prefs)),
        QStringLiteral("settings_reset"));
    // Emitted before the server is asked, so the page shows the restored values without waiting
    // for the network.
    Q_EMIT changed();

    // The two personal switches go through their own operations: stored, sent, and answered.
    co_await receiveWhisper(true);
    // The controller can be gone after each wait; the next step uses its members, so the rest is
    // then skipped.
    if (!self)
        co_return;
    co_await callsWhileOnAChannel(true);
    if (!self)
        co_return;
    AppNotifications::instance().success(QStringLiteral("Restored to defaults"));
}

// Reads the policy anew on each call, so a policy stored since the last call counts. Prepared
// messages need their own permission and at least one kind of chat: with both chats denied the
// entry is off even if the feature itself is allowed.
QVariantMap SettingsController::allowedEntries() const
{
    const auto policy = CustomerFeaturePolicySnapshot::fromPrefs(_prefs);
    const bool someChat = policy.allows(CustomerFeature::channelChat) || policy.allows(CustomerFeature::privateChat);
    return { { QStringLiteral("tts"), policy.allows(CustomerFeature::textToSpeech) },
        { QStringLiteral("safety"), policy.allows(CustomerFeature::sos) },
        { QStringLiteral("messages"), policy.allows(CustomerFeature::preparedMessages) && someChat } };
}

// A negative size means that nothing has been measured yet, which is different from a measured 0.
// The first gives a general explanation, the second says that nothing is kept.
QString SettingsController::keptVideosLine() const
{
    if (_keptVideoBytes < 0)
        return QStringLiteral("Watched videos are kept so they are never fetched twice");
    if (_keptVideoBytes == 0)
        return QStringLiteral("Nothing kept yet");
    return readableBytes(_keptVideoBytes) + QStringLiteral(" kept, so they are never fetched twice");
}

void SettingsController::measureKeptVideos()
{
    startDetached(measure(), QStringLiteral("settings_kept_videos"));
}

void SettingsController::removeKeptVideos()
{
    startDetached(removeKept(), QStringLiteral("settings_kept_videos"));
}

QCoro::Task<> SettingsController::measure()
{
    QPointer<SettingsController> self(this);
    const qint64 bytes = co_await KeptVideos::instance().bytesHeld();
    if (!self)
        co_return;
    // A negative answer is shown as 0, because a negative field means "not measured" to
    // keptVideosLine().
    _keptVideoBytes = std::max<qint64>(bytes, 0);
    Q_EMIT keptVideosChanged();
}

// Measures again after clearing instead of assuming 0, so the line shows what is really left. The
// message comes after the new size is known.
QCoro::Task<> SettingsController::removeKept()
{
    QPointer<SettingsController> self(this);
    co_await KeptVideos::instance().clear();
    if (!self)
        co_return;
    co_await measure();
    if (!self)
        co_return;
    AppNotifications::instance().success(QStringLiteral("Kept videos removed"));
}

// ---- speech ----

TtsService &SettingsController::_speech() const
{
    if (!_tts)
        throw StateError(QStringLiteral("the settings were made without a speech service"));
    return *_tts;
}

// Gives QML a plain map from language tag to the word for its state, since the stored entries are
// C++ values that QML would have to unpack.
QVariantMap SettingsController::ttsLanguageStates() const
{
    QVariantMap out;
    for (auto it = _ttsLanguageStates.begin(); it != _ttsLanguageStates.end(); ++it)
        out.insert(it.key(), spokenLanguageStateName(it.value().state));
    return out;
}

// An empty map means that no help is open.
QVariantMap SettingsController::ttsLanguageHelpMap() const
{
    if (!_ttsLanguageHelp)
        return {};
    return { { QStringLiteral("tag"), _ttsLanguageHelp->tag },
        { QStringLiteral("state"), spokenLanguageStateName(_ttsLanguageHelp->state) } };
}

QStringList SettingsController::ttsAutoplayScopeWords() const
{
    QStringList out;
    for (ChatScope scope : _ttsAutoplayScopes)
        out << chatScopeWord(scope);
    return out;
}

// Reads the stored on/off choice and language. A blank language counts as none, and blanks around
// a tag are dropped, so " en-US " is read as "en-US".
void SettingsController::_readTtsChoice()
{
    _ttsEnabled = _prefs.getBoolValue(TtsService::enabledKey, true);
    const auto stored = _prefs.getStringValue(TtsService::languageKey);
    _ttsLanguage = stored && !stored->trimmed().isEmpty() ? std::optional<QString>(stored->trimmed()) : std::nullopt;
}

// Refreshes the speech fields from two sources: the service for scopes, repeats and the mute, the
// preferences for the rest. Calling it after a change replaces the value shown early with the one
// that was kept. Without a service the fields stay as they are.
void SettingsController::_loadTtsPolicy()
{
    if (!_tts)
        return;
    _ttsAutoplayScopes = _tts->chatSpeechSettings().scopes;
    _ttsSayWhoSentIt = _prefs.getBoolValue(TtsService::sayWhoKey, true);
    _ttsMessageFilter = chatSpeechFilterFromStorage(_prefs.getStringValue(TtsService::messageFilterKey));
    _manageVekTtsEnabled = _prefs.getBoolValue(TtsService::manageVekKey, true);
    _duckChannelAudio = _prefs.getBoolValue(TtsService::duckKey, false);
    _ttsRepeatCount = _tts->repeatCount();
    _ttsRepeatIntervalSeconds = _tts->repeatIntervalSeconds();
    _ttsMuteUntil = _tts->temporaryMuteUntil();
}

// Shows the languages known from last time first, then starts the service, and lists the languages
// again only if the known list is empty or no longer fresh. A failure is logged and ends the
// loading state instead of reaching the page.
QCoro::Task<> SettingsController::ensureSpeechReady()
{
    if (_speechReadied)
        co_return;
    // Set before the first wait, so a second call while the service is starting returns at once
    // and does not start it twice. It stays set after a failure too.
    _speechReadied = true;
    QPointer<SettingsController> self(this);
    try {
        TtsService &tts = _speech();
        const QList<SpokenLanguage> known = tts.whatItSaidLastTime();
        if (!known.isEmpty()) {
            _ttsLanguages.clear();
            _ttsLanguageStates.clear();
            for (const SpokenLanguage &language : known) {
                _ttsLanguages << language.tag;
                _ttsLanguageStates.insert(language.tag, language);
            }
            Q_EMIT changed();
        }
        // Taken before init(), so the answer is about the list just shown. An empty list never
        // counts as fresh.
        const bool fresh = !known.isEmpty() && tts.whatItSaidIsStillFresh();
        co_await tts.init();
        if (!self)
            co_return;
        _readTtsChoice();
        _loadTtsPolicy();
        Q_EMIT changed();
        if (!fresh)
            co_await _loadTtsLanguages();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        qWarning() << "speech could not be readied:" << error.what();
        _ttsLanguagesLoading = false;
        Q_EMIT changed();
    }
}

// Lists the device's languages and settles which one is in use: the stored choice if it is ready,
// else the first ready English one, else the first ready one. With no ready language the choice is
// cleared and an error is shown. An exception anywhere in this, including while the language is
// being set, drops the whole list.
QCoro::Task<> SettingsController::_loadTtsLanguages()
{
    static const QString noVoices = QStringLiteral("This device has no voices to read with.");
    QPointer<SettingsController> self(this);
    // The loading state shows only when there is nothing to show yet; languages known from last
    // time stay on the page during the new listing.
    _ttsLanguagesLoading = _ttsLanguages.isEmpty();
    _ttsLanguageError.reset();
    Q_EMIT changed();
    bool failed = false;
    try {
        const QList<SpokenLanguage> listed = co_await _speech().listLanguages();
        if (!self)
            co_return;
        _ttsLanguages.clear();
        _ttsLanguageStates.clear();
        for (const SpokenLanguage &language : listed) {
            _ttsLanguages << language.tag;
            _ttsLanguageStates.insert(language.tag, language);
        }
        // Stored tags may use an underscore while the comparison needs a hyphen: "en_US" is looked
        // up as "en-US". The states were refilled just above, so the lookup below uses the new
        // list.
        const std::optional<QString> chosen
            = _ttsLanguage ? std::optional<QString>(QString(*_ttsLanguage).replace(QLatin1Char('_'), QLatin1Char('-'))) : std::nullopt;
        if (listed.isEmpty()) {
            _ttsLanguageError = noVoices;
            _ttsLanguage.reset();
            _ttsLanguageHelp.reset();
        } else if (chosen && ttsLanguageState(*chosen) == SpokenLanguageState::ready) {
            _ttsLanguage = chosen;
            _ttsLanguageHelp.reset();
            co_await _speech().setLanguage(*chosen);
        } else {
            QStringList ready;
            for (const QString &tag : std::as_const(_ttsLanguages))
                if (ttsLanguageState(tag) == SpokenLanguageState::ready)
                    ready << tag;
            if (ready.isEmpty()) {
                _ttsLanguageError = noVoices;
                _ttsLanguage.reset();
            } else {
                static const QStringList english
                    = { QStringLiteral("en-US"), QStringLiteral("en-GB"), QStringLiteral("en-IN"), QStringLiteral("en") };
                // The device's order decides among the English ones, not this list's.
                QString pick = ready.first();
                for (const QString &tag : std::as_const(ready))
                    if (english.contains(tag)) {
                        pick = tag;
                        break;
                    }
                _ttsLanguage = pick;
                _ttsLanguageHelp.reset();
                co_await _speech().setLanguage(pick);
            }
        }
    } catch (...) {
        // The catch only notes the failure; the check that the controller still exists has to come
        // before any field is touched.
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        _ttsLanguages.clear();
        _ttsLanguageStates.clear();
        _ttsLanguage.reset();
        _ttsLanguageError = QStringLiteral("The voices on this device could not be read.");
    }
    _ttsLanguagesLoading = false;
    Q_EMIT changed();
}

// Asks the service for the language and adopts it only when the answer says it is ready; otherwise
// the help for that language opens and the earlier choice stays. Picking the current language
// again does nothing, unless help is open, in which case it is tried once more.
QCoro::Task<> SettingsController::pickTtsLanguage(QString tag)
{
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (_ttsLanguage == tag && !_ttsLanguageHelp)
        co_return;
    QPointer<SettingsController> self(this);
    _ttsLanguageError.reset();
    _ttsLanguagesLoading = true;
    Q_EMIT changed();
    // Declared outside the try block so that the catch can tell a failed choice from a failed
    // sample.
    std::optional<SpokenLanguage> answered;
    try {
        answered = co_await _speech().setLanguage(tag);
        if (!self)
            co_return;
        // An answer without a tag is filed under the tag that was asked for, so no state is stored
        // under an empty key.
        _ttsLanguageStates.insert(answered->tag.isEmpty() ? tag : answered->tag, *answered);
        if (answered->state == SpokenLanguageState::ready) {
            _ttsLanguage = tag;
            _ttsLanguageHelp.reset();
            // Speaks a sample only after the choice is recorded. If the sample fails, the language
            // stays chosen and no help opens, because the answer was already ready.
            co_await _speech().speak(QStringLiteral("This is how messages will sound."));
        } else {
            _ttsLanguageHelp = *answered;
        }
    } catch (...) {
        if (!self)
            co_return;
        // The earlier choice stays: only a ready language is ever chosen.
        if (!answered || answered->state != SpokenLanguageState::ready)
            _ttsLanguageHelp = SpokenLanguage { tag, SpokenLanguageState::unknown };
    }
    if (!self)
        co_return;
    _ttsLanguagesLoading = false;
    Q_EMIT changed();
}

void SettingsController::dismissTtsLanguageHelp()
{
    if (!_ttsLanguageHelp)
        return;
    _ttsLanguageHelp.reset();
    Q_EMIT changed();
}

// Shows a speech setting's change at once, then again as the speech service settled it.
QCoro::Task<> SettingsController::_changeSpeech(std::function<QCoro::Task<>()> change)
{
    QPointer<SettingsController> self(this);
    Q_EMIT changed();
    // The function is a by-value parameter of this coroutine, so it and what it captured stay
    // alive until the change is finished.
    co_await change();
    if (!self)
        co_return;
    _loadTtsPolicy();
    Q_EMIT changed();
}

// Shows the switch at once, then reads the stored choice and the policy back after the service has
// answered. The languages are listed only if speech is on by then, so switching off does not query
// the voices.
QCoro::Task<> SettingsController::setTtsEnabled(bool on)
{
    QPointer<SettingsController> self(this);
    _ttsEnabled = on;
    Q_EMIT changed();
    co_await _speech().setEnabled(on);
    if (!self)
        co_return;
    _readTtsChoice();
    _loadTtsPolicy();
    if (_ttsEnabled)
        co_await _loadTtsLanguages();
    // The listing may have waited as well, so the controller is checked once more before the
    // signal.
    if (self)
        Q_EMIT changed();
}

// The page's copy changes first and _changeSpeech() then redraws it. The service is fetched inside
// the lambda, so a missing service raises its error in the returned task and not in this call.
QCoro::Task<> SettingsController::setTtsAutoplay(ChatScope scope, bool on)
{
    _ttsAutoplayScopes.erase(scope);
    if (on)
        _ttsAutoplayScopes.insert(scope);
    return _changeSpeech([this, scope, on] { return _speech().setAutoplay(scope, on); });
}

QCoro::Task<> SettingsController::setTtsSayWhoSentIt(bool on)
{
    _ttsSayWhoSentIt = on;
    return _changeSpeech([this, on] { return _speech().setSayWhoSentIt(on); });
}

QCoro::Task<> SettingsController::setTtsMessageFilter(ChatSpeechFilter filter)
{
    _ttsMessageFilter = filter;
    return _changeSpeech([this, filter] { return _speech().setMessageFilter(filter); });
}

QCoro::Task<> SettingsController::setManageVekTtsEnabled(bool on)
{
    _manageVekTtsEnabled = on;
    return _changeSpeech([this, on] { return _speech().setManageVekEnabled(on); });
}

QCoro::Task<> SettingsController::setDuckChannelAudio(bool on)
{
    _duckChannelAudio = on;
    return _changeSpeech([this, on] { return _speech().setDuckChannelAudio(on); });
}

QCoro::Task<> SettingsController::setTtsRepeatCount(int count)
{
    // The page shows at most 5 and at least 1 straight away, so 9 appears as 5. When the service
    // has finished, _loadTtsPolicy() replaces this with the service's own count.
    _ttsRepeatCount = std::clamp(count, 1, 5);
    return _changeSpeech([this, count] { return _speech().setRepeatCount(count); });
}

QCoro::Task<> SettingsController::setTtsRepeatIntervalSeconds(int seconds)
{
    // The interval may be 0, unlike the count, and is shown as at most 60 until the service's
    // value is read back.
    _ttsRepeatIntervalSeconds = std::clamp(seconds, 0, 60);
    return _changeSpeech([this, seconds] { return _speech().setRepeatIntervalSeconds(seconds); });
}

// Nothing is shown early here: the caller gives a duration, while the page needs the end time, and
// that is read from the service after the wait.
QCoro::Task<> SettingsController::setTemporaryTtsMute(std::optional<qint64> durationMs)
{
    QPointer<SettingsController> self(this);
    co_await _speech().setTemporaryMute(durationMs);
    if (!self)
        co_return;
    _loadTtsPolicy();
    Q_EMIT changed();
}

// Takes the text by value, so it survives after the caller has returned.
QCoro::Task<> SettingsController::ttsSpeak(QString text)
{
    co_await _speech().speak(std::move(text));
}

// Gives each source its own sentence, so a preview can be told apart by ear. The switch has no
// default branch, which lets a compiler warn when a new source is added without one.
QString SettingsController::scenarioSample(Cli009ScenarioSource source)
{
    switch (source) {
    case Cli009ScenarioSource::privateChat:
        return QStringLiteral("Private chat check-in from dispatch.");
    case Cli009ScenarioSource::publicChat:
        return QStringLiteral("Channel chat update for the active channel.");
    case Cli009ScenarioSource::teamChat:
        return QStringLiteral("Team chat: the shift starts at six.");
    case Cli009ScenarioSource::branchChat:
        return QStringLiteral("Branch chat: the depot gate is closed today.");
    case Cli009ScenarioSource::channelNotice:
        return QStringLiteral("Channel notice: regroup at the approved waypoint.");
    case Cli009ScenarioSource::systemEvent:
        return QStringLiteral("System event: session refresh is required soon.");
    case Cli009ScenarioSource::manageVek:
        return QStringLiteral("Operator alert: your team just sent a notice.");
    }
    return {};
}

// Sends the sample through speakNotification(), the path for notifications, and not through
// speak(), so the caller gets the service's decision back. The speech fields are refreshed only if
// the controller still exists, but the decision is returned either way.
QCoro::Task<Cli009SpeechDecision> SettingsController::previewTtsScenario(Cli009ScenarioSource source)
{
    QPointer<SettingsController> self(this);
    Cli009SpeechRequest request;
    request.source = source;
    request.text = scenarioSample(source);
    const Cli009SpeechDecision decision = co_await _speech().speakNotification(std::move(request));
    if (self) {
        _loadTtsPolicy();
        Q_EMIT changed();
    }
    co_return decision;
}

} // namespace zelmor
