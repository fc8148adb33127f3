#include "core/services/tts/speech_engine.h"

#include "core/async/signal_wait.h"
#include "core/helper/errors/errors.h"
#include "core/time/clock.h"

#include <QPointer>
#include <QTextToSpeech>
#include <QVoice>

#include <algorithm>
#include <functional>

namespace zelmor {

SpeechEngine::~SpeechEngine() = default;

QCoro::Task<> SpeechEngine::stopAndSettle([[maybe_unused]] qint64 limitMs)
{
    co_await stop();
}

namespace {

// Waits until the engine leaves Speaking (ended or stopped) or fails. An engine that never
// starts speaking within 5 s is taken as done, so a lost utterance cannot stall the queue.
void armUtterance(QPointer<QTextToSpeech> tts, qint64 limitMs, const std::shared_ptr<SignalRace> &race)
{
    auto spoke = std::make_shared<bool>(tts->state() == QTextToSpeech::Speaking);
    race->hold(QObject::connect(tts, &QTextToSpeech::stateChanged, tts, [race, spoke](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Speaking)
            *spoke = true;
        else if (state == QTextToSpeech::Error)
            race->finish(QStringLiteral("speech engine error"));
        else if (state == QTextToSpeech::Ready && *spoke)
            race->finish({});
    }));
    race->hold(QObject::connect(tts, &QObject::destroyed, [race] { race->finish(QStringLiteral("speech engine gone")); }));
    race->limit(5000, [race, spoke] {
        if (!*spoke)
            race->finish({});
    });
    race->limit(limitMs, [race] { race->finish({}); });
}

class QtSpeechEngine final : public SpeechEngine
{
public:
    ~QtSpeechEngine() override { delete _tts.data(); }

    QCoro::Task<> awaitSpeakCompletion(bool) override { co_return; } // speak() always waits here
    QCoro::Task<> setVolume(double volume) override
    {
        tts()->setVolume(qBound(0.0, volume, 1.0));
        co_return;
    }
    QCoro::Task<> setPitch(double pitch) override
    {
        // Qt's pitch runs from -1 to 1 around the voice's own (0).
        tts()->setPitch(qBound(-1.0, pitch - 1.0, 1.0));
        co_return;
    }
    QCoro::Task<> setLanguage(QString tag) override
    {
        const QLocale wanted(QString(tag).replace(QLatin1Char('-'), QLatin1Char('_')));
        if (!tts()->availableLocales().contains(wanted))
            throw ArgumentError(QStringLiteral("language not offered"), tag, QStringLiteral("tag"));
        tts()->setLocale(wanted);
        co_return;
    }
    QCoro::Task<> speak(QString text) override
    {
        auto *engine = tts();
        engine->say(text);
        // Generous: about 150 ms a character, at least 20 s.
        QPointer<QTextToSpeech> speaking = engine;
        SignalWait wait(!speaking, std::bind_front(&armUtterance, speaking, qMax<qint64>(20000, text.size() * 150)));
        const std::shared_ptr<int> utterances = _utterances;
        ++*utterances;
        const QString failure = co_await wait;
        --*utterances;
        if (!failure.isEmpty())
            throw StateError(failure);
    }
    QCoro::Task<> stop() override
    {
        tts()->stop(QTextToSpeech::BoundaryHint::Immediate);
        co_return;
    }
    // The engine may make its sound on a thread of its own, through the application's sound
    // system: a sentence still being made when the application ends reaches a sound system
    // already torn down (a crash on closing the window while a notice was read aloud). A stopped
    // sentence ends at the engine's next piece of sound, 0.6 to 1.3 s later on a loaded machine.
    QCoro::Task<> stopAndSettle(qint64 limitMs) override
    {
        if (!_tts)
            co_return;
        _tts->stop(QTextToSpeech::BoundaryHint::Immediate);
        const std::shared_ptr<int> utterances = _utterances;
        Clock &clock = Clock::instance();
        const qint64 until = clock.monotonicUs() + limitMs * 1000;
        while (*utterances > 0 && clock.monotonicUs() < until)
            co_await clock.delay(settleStepMs);
    }
    QCoro::Task<QVariant> getVoices() override
    {
        QVariantList voices;
        for (const QLocale &locale : tts()->availableLocales())
            voices.append(QVariantMap { { QStringLiteral("locale"), locale.name() } });
        co_return voices;
    }
    QCoro::Task<QVariant> getLanguages() override
    {
        QVariantList tags;
        for (const QLocale &locale : tts()->availableLocales())
            tags.append(locale.name());
        co_return tags;
    }
    // Qt cannot tell installed from offered: an offered language has its voice.
    QCoro::Task<QVariant> isLanguageInstalled(QString) override { co_return QVariant(); }
    QCoro::Task<QVariant> isLanguageAvailable(QString tag) override
    {
        const QLocale wanted(QString(tag).replace(QLatin1Char('-'), QLatin1Char('_')));
        co_return QVariant(tts()->availableLocales().contains(wanted));
    }
    QCoro::Task<QVariant> areLanguagesInstalled(QStringList) override { co_return QVariant(); }

private:
    // The engine opens at its first use, so a machine without one fails that use (and the next
    // use tries again) instead of failing the service's construction.
    QTextToSpeech *tts()
    {
        if (_tts && _tts->state() != QTextToSpeech::Error)
            return _tts;
        delete _tts.data();
        QStringList engines = QTextToSpeech::availableEngines();
        if (engines.isEmpty())
            throw StateError(QStringLiteral("no text-to-speech engine installed"));
        // speech-dispatcher first (it has the voices); flite when its daemon cannot be reached.
        std::stable_sort(engines.begin(), engines.end(),
            [](const QString &a, const QString &b) { return a == QStringLiteral("speechd") && b != QStringLiteral("speechd"); });
        QString why;
        for (const QString &engine : engines) {
            _tts = new QTextToSpeech(engine);
            if (_tts->state() != QTextToSpeech::Error)
                return _tts;
            why = _tts->errorString();
            delete _tts.data();
        }
        throw StateError(QStringLiteral("text-to-speech engine failed: ") + why);
    }
    static constexpr qint64 settleStepMs = 50;
    QPointer<QTextToSpeech> _tts;
    // Sentences whose end is still awaited; shared with the coroutines that count them.
    std::shared_ptr<int> _utterances = std::make_shared<int>(0);
};

} // namespace

std::unique_ptr<SpeechEngine> makeQtSpeechEngine()
{
    return std::make_unique<QtSpeechEngine>();
}

bool qtSpeechEngineInstalled()
{
    return !QTextToSpeech::availableEngines().isEmpty();
}

} // namespace zelmor
