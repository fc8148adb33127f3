/*
 * Chooses the output on which a channel's or call's voice plays and passes it to the attached
 * renderers. The system's devices are sorted by words in their labels into Bluetooth and wired
 * options; placeSound() picks among these, the user's remembered pick and a default, and select()
 * records the result, moves the renderers and signals the change. The first placement also starts
 * a device watch that repeats the placement until leaveChannelAudio() ends it. Renderers must be
 * attached before a route is applied.
 */
#include "core/services/audio/audio_route_controller.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/services/audio/channel_audio_renderers.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <algorithm>

namespace zelmor {

ChannelAudioRenderers::~ChannelAudioRenderers() = default;
AudioOutputDevices::~AudioOutputDevices() = default;

namespace {

class QtAudioOutputDevices final : public AudioOutputDevices
{
public:
    QList<AudioOutputDevice> outputs() override
    {
        QList<AudioOutputDevice> list;
        for (const QAudioDevice &device : QMediaDevices::audioOutputs())
            list.append({ QString::fromUtf8(device.id()), device.description() });
        return list;
    }
    void watch(std::function<void()> changed) override
    {
        // Dropping the old watcher first also drops its connection, so one callback at most is
        // active.
        unwatch();
        _watcher = std::make_unique<QMediaDevices>();
        // The watcher is sender and context at once, so destroying it in unwatch() ends the
        // callback.
        QObject::connect(_watcher.get(), &QMediaDevices::audioOutputsChanged, _watcher.get(),
            [changed] { GuardedZone::run(changed, QStringLiteral("audio_route")); });
    }
    void unwatch() override { _watcher.reset(); }

private:
    std::unique_ptr<QMediaDevices> _watcher;
};

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(), [&text](const char *word) { return text.contains(QLatin1String(word)); });
}

// Whether moving from one applied route to another moves the microphone too.
bool movesMicrophone(std::optional<AudioRoute> from, AudioRoute to)
{
    if (!from)
        return isAccessoryRoute(to);
    if (isAccessoryRoute(*from) != isAccessoryRoute(to))
        return true;
    // Earpiece to loudspeaker gives false, loudspeaker to wired and Bluetooth to wired give true.
    return isAccessoryRoute(to) && *from != to;
}

// The first match wins: of two Bluetooth devices, the one the server lists first is taken.
std::optional<AudioOutputOption> optionFor(const QList<AudioOutputOption> &routes, AudioRoute route)
{
    for (const AudioOutputOption &option : routes)
        if (option.route == route)
            return option;
    return std::nullopt;
}

} // namespace

std::unique_ptr<AudioOutputDevices> makeQtAudioOutputDevices()
{
    return std::make_unique<QtAudioOutputDevices>();
}

QString audioRouteName(AudioRoute route)
{
    switch (route) {
    case AudioRoute::earpiece:
        return QStringLiteral("earpiece");
    case AudioRoute::speaker:
        return QStringLiteral("speaker");
    case AudioRoute::bluetooth:
        return QStringLiteral("bluetooth");
    case AudioRoute::wired:
        return QStringLiteral("wired");
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn about
    // a route left out above.
    return {};
}

AudioRouteController::AudioRouteController(
    std::unique_ptr<AudioOutputDevices> devices, std::shared_ptr<ChannelAudioRenderers> renderers, QObject *parent)
    : QObject(parent)
    , _devices(std::move(devices))
    , _renderers(std::move(renderers))
{ }

AudioRouteController::~AudioRouteController() = default;

AudioRouteController &AudioRouteController::instance()
{
    // Created at the first call and never deleted. It starts without renderers, so
    // attachRenderers() has to run before select().
    static auto *controller = new AudioRouteController(makeQtAudioOutputDevices(), nullptr);
    return *controller;
}

void AudioRouteController::attachRenderers(std::shared_ptr<ChannelAudioRenderers> renderers)
{
    _renderers = std::move(renderers);
}

QString AudioRouteController::signatureOf(const QList<AudioOutputOption> &options)
{
    QStringList parts;
    for (const auto &option : options)
        parts << audioRouteName(option.route) + QStringLiteral(":") + option.deviceId.value_or(QString());
    // Sorting makes the signature independent of the server's order: a Bluetooth device "a" and a
    // wired device "b" give "bluetooth:a|wired:b" whichever is listed first. No options give an
    // empty string.
    parts.sort();
    return parts.join(QStringLiteral("|"));
}

// The sound server's outputs named like accessories; built-in and unnamed outputs are left to
// the two fixed options.
QList<AudioOutputOption> AudioRouteController::accessoryOutputs()
{
    QList<AudioOutputOption> options;
    QList<AudioOutputDevice> devices;
    try {
        devices = _devices->outputs();
    } catch (...) {
        // An unreadable list counts as no accessories, so the caller goes on with the fixed
        // routes.
        return options;
    }
    for (const auto &device : devices) {
        const QString label = device.label.trimmed();
        const QString lower = label.toLower();
        // The Bluetooth words come first: "BT Headset" is a Bluetooth device.
        if (containsAny(lower, { "blue", "bt", "watch", "buds", "airpod" }))
            options.append({ AudioRoute::bluetooth, label, device.id });
        else if (containsAny(lower, { "wired", "headset", "headphone", "usb" }))
            options.append({ AudioRoute::wired, label, device.id });
    }
    return options;
}

QCoro::Task<QList<AudioOutputOption>> AudioRouteController::availableOutputs()
{
    QList<AudioOutputOption> options = {
        { AudioRoute::earpiece, QStringLiteral("Phone earpiece"), std::nullopt },
        { AudioRoute::speaker, QStringLiteral("Loudspeaker"), std::nullopt },
    };
    options.append(accessoryOutputs());
    co_return options;
}

void AudioRouteController::moveRenderers(const AudioOutputOption &option)
{
    try {
        // An accessory option without a device id, such as reapply() builds, matches neither
        // branch and leaves the renderers on their present output.
        if (!isAccessoryRoute(option.route))
            _renderers->setOutputDevice(std::nullopt); // earpiece and loudspeaker are the default output here
        else if (option.deviceId && !option.deviceId->isEmpty())
            _renderers->setOutputDevice(option.deviceId);
    } catch (...) {
        // the route's state holds whatever the renderers answer
    }
}

QCoro::Task<> AudioRouteController::select(AudioOutputOption option)
{
    // A wiring fault, unlike renderers that refuse a device (which moveRenderers ignores).
    if (!_renderers)
        throw StateError(QStringLiteral("the audio route has no channel renderers attached"));
    // The check above comes before any change, so a missing renderer set leaves the route state as
    // it was.
    _currentRoute = option.route;
    // Compared before the applied values are overwritten below. The generation rises only when the
    // move takes the microphone along, so earpiece to loudspeaker keeps the number.
    if (option.route != _appliedRoute || option.deviceId != _appliedDeviceId) {
        if (movesMicrophone(_appliedRoute, option.route))
            ++_routeGeneration;
    }
    _appliedRoute = option.route;
    _appliedDeviceId = option.deviceId;
    // The route is already recorded here, so it counts as applied even if the renderers refuse the
    // device.
    moveRenderers(option);
    Q_EMIT changed();
    co_return;
}

QCoro::Task<> AudioRouteController::choose(AudioOutputOption option)
{
    _manualChoice = option.route;
    // Ties the pick to the device set seen by the latest placeSound(); the pick holds until a
    // placement finds another set.
    _manualSignature = _currentSignature;
    _currentRoute = option.route;
    co_await select(std::move(option));
}

QCoro::Task<> AudioRouteController::reapply()
{
    AudioOutputOption option { _currentRoute, audioRouteName(_currentRoute), std::nullopt };
    co_await select(std::move(option));
}

QCoro::Task<> AudioRouteController::placeSound(AudioRoute defaultRoute)
{
    const auto routes = accessoryOutputs();
    _currentSignature = signatureOf(routes);
    // The signature must be refreshed first. If the user picked the loudspeaker while
    // "bluetooth:a" was present and that device goes, the signature becomes empty, the pick is
    // forgotten and the placement starts afresh.
    if (_manualChoice && _manualSignature != _currentSignature)
        _manualChoice.reset();

    std::optional<AudioOutputOption> picked;
    if (_manualChoice) {
        if (!isAccessoryRoute(*_manualChoice)) {
            picked = AudioOutputOption { *_manualChoice, audioRouteName(*_manualChoice), std::nullopt };
        } else {
            // Only the route was remembered, so the device id is looked up in the present list.
            picked = optionFor(routes, *_manualChoice);
            if (!picked)
                _manualChoice.reset();
        }
    }
    // Also reached when a remembered accessory was not found. Bluetooth is tried before wired,
    // whatever the list order.
    if (!picked && _preferAccessories && !routes.isEmpty()) {
        for (const AudioRoute wanted : { AudioRoute::bluetooth, AudioRoute::wired }) {
            picked = optionFor(routes, wanted);
            if (picked)
                break;
        }
    }
    if (!picked)
        picked = AudioOutputOption { defaultRoute, audioRouteName(defaultRoute), std::nullopt };

    _currentRoute = picked->route;
    co_await select(*picked);

    // A device plugged in or out while the voice holds the audio places the sound again.
    if (!_watching) {
        // Placements started by the callback find the flag set and do not call watch() again,
        // which would destroy the watcher during its own signal. The default route of the first
        // placement stays in use until the watch ends.
        _watching = true;
        QPointer<AudioRouteController> self(this);
        _devices->watch([self, defaultRoute] {
            if (self)
                startDetached(self->placeSound(defaultRoute), QStringLiteral("audio_route"));
        });
    }
}

QCoro::Task<> AudioRouteController::beginVoiceCommunication()
{
    // The desktop has no voice-communication mode to enter; the microphone may still move.
    ++_routeGeneration;
    co_await reapply();
}

QCoro::Task<> AudioRouteController::endVoiceCommunication()
{
    // With no applied route, the next select() is treated as a first one: an accessory raises the
    // generation there, a fixed route does not.
    _appliedRoute.reset();
    _appliedDeviceId.reset();
    co_return;
}

QCoro::Task<> AudioRouteController::resetToChannelDefault()
{
    // The current route is applied first, then the placement may replace it. On a new controller
    // with a Bluetooth device present, the generation goes from 0 to 1 here and to 2 when the
    // sound moves from loudspeaker to Bluetooth.
    co_await beginVoiceCommunication();
    co_await placeSound(AudioRoute::speaker);
}

QCoro::Task<> AudioRouteController::resetToCallDefault()
{
    co_await beginVoiceCommunication();
    co_await placeSound(AudioRoute::speaker);
}

QCoro::Task<> AudioRouteController::leaveChannelAudio()
{
    // The watch ends first so that no device change places the sound again, and clearing the flag
    // lets the next placement start a new one. The renderers are not moved here.
    _devices->unwatch();
    _watching = false;
    co_await endVoiceCommunication();
    _currentRoute = AudioRoute::speaker;
    _manualChoice.reset();
    _manualSignature.clear();
    Q_EMIT changed();
}

QCoro::Task<> AudioRouteController::setSpeakerOutputMuted(bool muted)
{
    // Set before reapply(), whose own change signal already carries the new value to the
    // followers.
    _speakerOutputMuted = muted;
    if (!muted)
        co_await reapply();
    Q_EMIT changed();
}

QMetaObject::Connection AudioRouteController::followSpeakerOutputMuted(QObject *context, std::function<void(bool muted)> onChange)
{
    // The signal is shared with route and notification changes, so `onChange` may receive the same
    // value repeatedly.
    return connect(
        this, &AudioRouteController::changed, context, [this, onChange = std::move(onChange)] { onChange(_speakerOutputMuted); });
}

void AudioRouteController::setNotificationsSilenced(bool silenced)
{
    _notificationsSilenced = silenced;
    Q_EMIT changed();
}

void AudioRouteController::setPreferAccessories(bool prefer)
{
    // Nothing moves at once; the next placement reads the preference.
    _preferAccessories = prefer;
}

QCoro::Task<> AudioModeReset::reset()
{
    co_return;
}

} // namespace zelmor
