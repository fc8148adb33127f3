#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

enum class AudioRoute { earpiece, speaker, bluetooth, wired };
QString audioRouteName(AudioRoute route);
[[nodiscard]] inline bool isAccessoryRoute(AudioRoute route)
{
    return route == AudioRoute::bluetooth || route == AudioRoute::wired;
}

// One output the user can pick.
struct AudioOutputOption
{
    AudioRoute route = AudioRoute::speaker;
    QString label;
    std::optional<QString> deviceId; // none for the earpiece and the loudspeaker
    bool operator==(const AudioOutputOption &) const = default;
};

// One audio output device of the sound server.
struct AudioOutputDevice
{
    QString id;
    QString label;
};

// The sound server's audio outputs.
class AudioOutputDevices
{
public:
    virtual ~AudioOutputDevices();
    // In the server's order; throws when the list cannot be read.
    virtual QList<AudioOutputDevice> outputs() = 0;
    // Calls `changed` whenever the list changes, until unwatch().
    virtual void watch(std::function<void()> changed) = 0;
    virtual void unwatch() = 0;
};
// The outputs Qt Multimedia reports (PulseAudio or PipeWire here).
std::unique_ptr<AudioOutputDevices> makeQtAudioOutputDevices();

class ChannelAudioRenderers;

// Where the voice of a channel or call plays, the outputs to pick from, the remembered manual
// pick and the switch that cuts the speaker. Process-wide; notifies `changed` on every change.
// Every applied route moves the channel's renderers; applying one with none attached is a
// StateError.
class AudioRouteController : public QObject
{
    Q_OBJECT

public:
    AudioRouteController(
        std::unique_ptr<AudioOutputDevices> devices, std::shared_ptr<ChannelAudioRenderers> renderers, QObject *parent = nullptr);
    ~AudioRouteController() override;
    // The process-wide controller on the sound server's outputs; the composition root attaches
    // the renderers.
    static AudioRouteController &instance();
    void attachRenderers(std::shared_ptr<ChannelAudioRenderers> renderers);
    [[nodiscard]] std::shared_ptr<ChannelAudioRenderers> renderers() const { return _renderers; }

    QCoro::Task<QList<AudioOutputOption>> availableOutputs();
    // Applies an option without remembering it.
    QCoro::Task<> select(AudioOutputOption option);
    // The user's pick: remembered for the present set of devices, then applied.
    QCoro::Task<> choose(AudioOutputOption option);
    QCoro::Task<> reapply();
    QCoro::Task<> resetToChannelDefault();
    QCoro::Task<> resetToCallDefault();
    QCoro::Task<> leaveChannelAudio();
    QCoro::Task<> beginVoiceCommunication();
    QCoro::Task<> endVoiceCommunication();
    QCoro::Task<> setSpeakerOutputMuted(bool muted);
    void setNotificationsSilenced(bool silenced);
    // From the setting "sound_to_connected_device".
    void setPreferAccessories(bool prefer);

    [[nodiscard]] AudioRoute currentRoute() const { return _currentRoute; }
    [[nodiscard]] bool speakerOutputMuted() const { return _speakerOutputMuted; }
    // Tells the speaker-output switch at each change until `context` goes.
    QMetaObject::Connection followSpeakerOutputMuted(QObject *context, std::function<void(bool muted)> onChange);
    [[nodiscard]] bool notificationsSilenced() const { return _notificationsSilenced; }
    [[nodiscard]] int routeGeneration() const { return _routeGeneration; }
    [[nodiscard]] bool preferAccessories() const { return _preferAccessories; }
    [[nodiscard]] std::optional<AudioRoute> manualChoice() const { return _manualChoice; }
    // The output device of the route last applied; none for the sound server's default.
    [[nodiscard]] std::optional<QString> appliedDeviceId() const { return _appliedDeviceId; }

    // Device-set signature: "route:device" of each option, sorted, joined with "|".
    static QString signatureOf(const QList<AudioOutputOption> &options);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> placeSound(AudioRoute defaultRoute);
    QList<AudioOutputOption> accessoryOutputs();
    void moveRenderers(const AudioOutputOption &option);

    std::unique_ptr<AudioOutputDevices> _devices;
    std::shared_ptr<ChannelAudioRenderers> _renderers;
    AudioRoute _currentRoute = AudioRoute::speaker;
    bool _notificationsSilenced = false;
    bool _speakerOutputMuted = false;
    std::optional<AudioRoute> _manualChoice;
    QString _manualSignature;
    QString _currentSignature;
    int _routeGeneration = 0;
    std::optional<AudioRoute> _appliedRoute;
    std::optional<QString> _appliedDeviceId;
    bool _preferAccessories = true;
    bool _watching = false;
};

// Resets the device's audio mode after a channel or call; the desktop has none to reset.
class AudioModeReset
{
public:
    static QCoro::Task<> reset();
};

} // namespace zelmor
