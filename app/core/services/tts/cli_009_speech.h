#pragma once

#include <QString>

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

} // namespace zelmor
