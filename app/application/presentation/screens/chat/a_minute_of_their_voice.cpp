/*
 * Records one voice note for a call for help, then uploads it. begin() starts the recorder, a
 * ticker for the display and a timer for the one-minute limit; that timer or stopEarly() leads to
 * _finish(), which stops the recorder and makes the first try to send. If that fails,
 * _keepTrying() goes on detached with growing pauses. The outcome moves from notYet through
 * sending to sent or failed, and settled() waits on those changes. The audio file is deleted only
 * after a successful upload, because the retries read it again.
 */
#include "application/presentation/screens/chat/a_minute_of_their_voice.h"

#include "core/async/async.h"
#include "core/chat/customer_chat_service.h"
#include "core/chat/voice_files.h"
#include "core/chat/voice_levels.h"
#include "core/notifications/app_notifications.h"
#include "core/services/audio/voice_recorder.h"
#include "core/time/clock.h"

#include <QCoroSignal>
#include <QFile>

#include <algorithm>

namespace zelmor {

AMinuteOfTheirVoice::AMinuteOfTheirVoice(
    std::shared_ptr<CustomerChatService> service, std::unique_ptr<VoiceRecorder> recorder, Clock &clock, QObject *parent)
    : QObject(parent)
    , _service(std::move(service))
    , _recorder(std::move(recorder))
    , _clock(clock)
{ }

AMinuteOfTheirVoice::~AMinuteOfTheirVoice()
{
    // The ticker, timer and level signal are cut off first, so none of them can call into this
    // object while the recorder is being disposed.
    _ticker.reset();
    if (_stopTimer)
        _clock.cancel(_stopTimer);
    disconnect(_levelsConnection);
    _recorder->dispose();
}

int AMinuteOfTheirVoice::secondsLeft() const
{
    // Whole seconds are dropped before subtracting: 999 ms still shows 60, 1000 ms shows 59 and
    // 60000 ms shows 0.
    return std::clamp(int(60 - _elapsedMs / 1000), 0, 60);
}

QCoro::Task<bool> AMinuteOfTheirVoice::begin(qint64 messageId)
{
    if (_recording || messageId < 1)
        co_return false;
    QPointer<AMinuteOfTheirVoice> self(this);
    try {
        // A private folder and a name nobody else could have taken.
        const QString path = newRecordingFile(QStringLiteral("sos-") + QString::number(messageId));
        const bool started = co_await _recorder->_start(path);
        if (!self)
            co_return false;
        if (!started) {
            // Clears away whatever may already have been written under that name.
            QFile::remove(path);
            co_return false;
        }
        _recording = true;
        _startedUs = _clock.monotonicUs();
        _messageId = messageId;
        _path = path;
        _values.clear();
        // A connection left from an earlier note would add each level twice.
        disconnect(_levelsConnection);
        _levelsConnection = connect(_recorder->levels(), &VoiceLevels::level, this, [this](double value) {
            _values << value;
            // The raw value is kept for the bars sent with the note; only the displayed loudness
            // is scaled, so 33 gives 0.5 and anything from 66 up gives 1.
            _loudness = std::clamp(value / 66.0, 0.0, 1.0);
            Q_EMIT loudnessChanged();
        });
        Q_EMIT recordingChanged();
        _elapsedMs = 0;
        Q_EMIT elapsedChanged();
        _ticker = std::make_unique<Ticker>(_clock, tickMs, this, [this] {
            // Measured from the start on the monotonic clock instead of adding up ticks, so late
            // ticks cause no drift.
            _elapsedMs = std::min(longestMs, (_clock.monotonicUs() - _startedUs) / 1000);
            Q_EMIT elapsedChanged();
        });
        _stopTimer = _clock.schedule(longestMs, this, [this] {
            // The timer has fired, so its id is cleared before _finish() could try to cancel it.
            _stopTimer = 0;
            startDetached(_finish(), QStringLiteral("sos voice note"));
        });
        co_return true;
    } catch (const std::exception &) {
        if (self)
            _recording = false;
        co_return false;
    }
}

QCoro::Task<> AMinuteOfTheirVoice::stopEarly()
{
    if (_recording)
        co_await _finish();
}

QCoro::Task<> AMinuteOfTheirVoice::_finish()
{
    _ticker.reset();
    if (_stopTimer)
        _clock.cancel(std::exchange(_stopTimer, 0));
    if (!_recording)
        co_return;
    // Taken at once, so the timer and "Send it now" finish the note once between them.
    _recording = false;
    // Taken before the wait, so the time the recorder needs to stop is not counted as part of the
    // note.
    const qint64 lengthUs = _clock.monotonicUs() - _startedUs;
    QPointer<AMinuteOfTheirVoice> self(this);
    const auto stopped = co_await _recorder->stop();
    if (!self)
        co_return;
    disconnect(_levelsConnection);
    Q_EMIT recordingChanged();
    _loudness = 0;
    Q_EMIT loudnessChanged();
    // Falls back on the path chosen in begin() when the recorder returns none.
    const QString file = stopped.value_or(_path);
    if (_messageId <= 0 || file.isEmpty()) {
        _setOutcome(VoiceNoteOutcome::failed);
        co_return;
    }
    const qint64 lengthMs = std::clamp<qint64>(lengthUs / 1000, 0, longestMs);
    const QString levels = barsFrom(_values);
    _setOutcome(VoiceNoteOutcome::sending);
    const bool sent = co_await _service->attachSosVoice(_messageId, file, lengthMs, levels);
    if (!self)
        co_return;
    if (sent) {
        QFile::remove(file);
        _setOutcome(VoiceNoteOutcome::sent);
        co_return;
    }
    // Detached so that stopEarly() completes after the first try. The outcome stays at sending
    // until the retries end.
    startDetached(_keepTrying(file, lengthMs, levels), QStringLiteral("sos voice note"));
}

QCoro::Task<> AMinuteOfTheirVoice::_keepTrying(QString file, qint64 lengthMs, QString levels)
{
    QPointer<AMinuteOfTheirVoice> self(this);
    qint64 wait = firstBackOffMs;
    // The pause comes before each try and doubles after it: 5 s, 10 s and so on up to 160 s, 315 s
    // in all besides the uploads themselves.
    for (int attempt = 0; attempt < retries; ++attempt, wait *= 2) {
        co_await _clock.delay(wait);
        if (!self)
            co_return;
        const bool sent = co_await _service->attachSosVoice(_messageId, file, lengthMs, levels);
        if (!self)
            co_return;
        if (sent) {
            QFile::remove(file);
            _setOutcome(VoiceNoteOutcome::sent);
            co_return;
        }
    }
    AppNotifications::instance().error(
        QStringLiteral("Your voice note could not be sent. The call for help itself went out."), QStringLiteral("sos-voice-failed"));
    _setOutcome(VoiceNoteOutcome::failed);
}

QCoro::Task<> AMinuteOfTheirVoice::settled()
{
    QPointer<AMinuteOfTheirVoice> self(this);
    // Each change of outcome wakes the loop, including the one to sending, so the value is tested
    // again. A note already sent or failed returns at once.
    while (self && _outcome != VoiceNoteOutcome::sent && _outcome != VoiceNoteOutcome::failed)
        co_await qCoro(this, &AMinuteOfTheirVoice::outcomeChanged);
}

void AMinuteOfTheirVoice::_setOutcome(VoiceNoteOutcome outcome)
{
    // Signals real changes only, so those waiting in settled() are not woken for nothing.
    if (_outcome == outcome)
        return;
    _outcome = outcome;
    Q_EMIT outcomeChanged();
}

} // namespace zelmor
