#pragma once

// A speech engine that keeps what it was asked to say, and a ducker that ducks nothing: the real
// speech service runs over them in tests.
#include "core/services/tts/speech_engine.h"
#include "security/cli_009/cli_009_channel_audio_ducker.h"

#include <QStringList>

namespace zelmor::testing {

class SaidAloud final : public SpeechEngine
{
public:
    QCoro::Task<> awaitSpeakCompletion(bool) override { co_return; }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> setPitch(double) override { co_return; }
    QCoro::Task<> setLanguage(QString) override { co_return; }
    QCoro::Task<> speak(QString text) override
    {
        spoken << text;
        co_return;
    }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<QVariant> getVoices() override { co_return QVariant(); }
    QCoro::Task<QVariant> getLanguages() override { co_return QVariant(); }
    QCoro::Task<QVariant> isLanguageInstalled(QString) override { co_return QVariant(); }
    QCoro::Task<QVariant> isLanguageAvailable(QString) override { co_return QVariant(); }
    QCoro::Task<QVariant> areLanguagesInstalled(QStringList) override { co_return QVariant(); }
    QStringList spoken;
};

class NoDucking final : public Cli009ChannelAudioDucker
{
public:
    QCoro::Task<> runWhileDucked(Action action) override { co_await action(); }
};

} // namespace zelmor::testing
