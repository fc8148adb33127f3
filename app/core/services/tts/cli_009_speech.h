#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace zelmor {

// What is read aloud, in this order.
enum class Cli009ScenarioSource { privateChat, publicChat, teamChat, branchChat, channelNotice, systemEvent, manageVek };
// "Cli009ScenarioSource." followed by the value's name.
QString cli009ScenarioSourceText(Cli009ScenarioSource source);

// How a source is delivered: shown only, spoken, or both.
enum class Cli009DeliveryMode { text, audio, both };

// A request to read something aloud.
struct Cli009SpeechRequest
{
    Cli009ScenarioSource source = Cli009ScenarioSource::systemEvent;
    QString text;
};

// The outcome of the read-aloud decision.
struct Cli009SpeechDecision
{
    bool allowed = false;
    int repeatCount = 0;
    qint64 repeatIntervalMs = 0;
    bool duckChannelAudio = false;
    QString reason;

    static Cli009SpeechDecision refused(QString reason) { return { false, 0, 0, false, std::move(reason) }; }
    bool operator==(const Cli009SpeechDecision &) const = default;
};

// The speech service's view of the channel audio: runs an action with the channel lowered.
class Cli009ChannelAudioDucker
{
public:
    using Action = std::function<QCoro::Task<>()>;
    virtual ~Cli009ChannelAudioDucker();
    // Completes when the action has completed and the volume is back; the action's failure is
    // passed on after the volume was restored.
    virtual QCoro::Task<> runWhileDucked(Action action) = 0;
};

} // namespace zelmor
