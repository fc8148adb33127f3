#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace zelmor {

// A thin wrapper over the platform's text-to-speech engine; no state of its own. Each operation
// throws when the engine fails.
class SpeechEngine
{
public:
    virtual ~SpeechEngine();

    // Makes speak() complete only when its utterance has ended.
    virtual QCoro::Task<> awaitSpeakCompletion(bool wait) = 0;
    virtual QCoro::Task<> setVolume(double volume) = 0; // 0.0 to 1.0
    virtual QCoro::Task<> setPitch(double pitch) = 0; // 1.0 is the voice's own pitch
    virtual QCoro::Task<> setLanguage(QString tag) = 0;
    // Completes when the utterance has ended or was stopped.
    virtual QCoro::Task<> speak(QString text) = 0;
    virtual QCoro::Task<> stop() = 0;
    // Stops the utterance and completes once the engine has let go of it, or after `limitMs`.
    virtual QCoro::Task<> stopAndSettle(qint64 limitMs);

    // The engine's voices: each a map (with "locale" or "language") or a text.
    virtual QCoro::Task<QVariant> getVoices() = 0;
    // The engine's language tags.
    virtual QCoro::Task<QVariant> getLanguages() = 0;
    // Raw answers: a bool, or anything else when the engine cannot tell.
    virtual QCoro::Task<QVariant> isLanguageInstalled(QString tag) = 0;
    virtual QCoro::Task<QVariant> isLanguageAvailable(QString tag) = 0;
    // A map of tag to bool, or anything else when the engine cannot tell.
    virtual QCoro::Task<QVariant> areLanguagesInstalled(QStringList tags) = 0;
};

// Qt TextToSpeech over speech-dispatcher, or flite when that is all there is. Its operations throw
// while the machine has no engine.
std::unique_ptr<SpeechEngine> makeQtSpeechEngine();
// Whether the machine has any text-to-speech engine Qt can use.
bool qtSpeechEngineInstalled();

} // namespace zelmor
