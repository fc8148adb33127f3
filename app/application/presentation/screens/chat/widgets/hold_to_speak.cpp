/*
 * Runs one voice recording from press to release as a small state machine: idle, setting up,
 * recording, stopping, and idle again. A press opens the recorder in steps that wait, while
 * release and cancelPress may arrive during any of them, so the held flag is read again after the
 * waits. Letting go ends in finish, which either emits the file with its length and levels or
 * deletes it. The control may be destroyed during a wait, so the coroutines check a guarded
 * pointer before touching members again.
 */
#include "application/presentation/screens/chat/widgets/hold_to_speak.h"

#include "core/async/async.h"
#include "core/chat/voice_levels.h"
#include "core/services/audio/voice_recorder.h"
#include "core/time/clock.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace zelmor {

HoldToSpeak::HoldToSpeak(QObject *parent)
    : HoldToSpeak(std::make_unique<VoiceRecorder>(), Clock::instance(), parent)
{ }

HoldToSpeak::HoldToSpeak(std::unique_ptr<VoiceRecorder> recorder, Clock &clock, QObject *parent)
    : QObject(parent)
    , _recorder(std::move(recorder))
    , _clock(clock)
{ }

HoldToSpeak::~HoldToSpeak()
{
    _ticker.reset();
    disconnect(_levelsConnection);
    // A recording in progress ends without a message; its file goes with it.
    _recorder->dispose();
    // The path is set only while the file still belongs to this control; finish empties it first.
    if (!_path.isEmpty())
        QFile::remove(_path);
}

void HoldToSpeak::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    Q_EMIT changed();
}

QString HoldToSpeak::pillText() const
{
    if (_cancelling)
        return QStringLiteral("Release to cancel");
    return voiceClock(qint64(_seconds) * 1000);
}

void HoldToSpeak::press()
{
    startDetached(pressAsync(), QStringLiteral("hold to speak"));
}

QCoro::Task<> HoldToSpeak::pressAsync()
{
    // A second press during set-up, recording or stopping is ignored, so one recording runs at a
    // time.
    if (!_enabled || _phase != Phase::idle)
        co_return;
    _phase = Phase::settingUp;
    _held = true;
    QPointer<HoldToSpeak> self(this);
    const bool allowed = co_await _recorder->hasPermission();
    if (!self)
        co_return;
    if (!allowed || !_held) {
        _phase = Phase::idle;
        co_return;
    }
    QString path;
    try {
        path = newRecordingFile(QStringLiteral("said-") + QString::number(_clock.nowUtc().toMSecsSinceEpoch()));
    } catch (const std::exception &) {
        _phase = Phase::idle;
        Q_EMIT changed();
        co_return;
    }
    _path = path;
    _values.clear();
    const bool started = co_await _recorder->_start(path);
    if (!self)
        co_return;
    if (!started) {
        // The path was reserved before the start, so a failed start must clear both the file and
        // the path.
        QFile::remove(path);
        _path.clear();
        _phase = Phase::idle;
        Q_EMIT changed();
        co_return;
    }
    disconnect(_levelsConnection);
    _levelsConnection = connect(_recorder->levels(), &VoiceLevels::level, this, [this](double value) {
        if (value > 0)
            _values << value;
    });
    // Let go while the microphone was being opened: nothing was meant to be recorded.
    if (!_held) {
        co_await throwAway(path);
        co_return;
    }
    _phase = Phase::recording;
    _cancelling = false;
    _seconds = 0;
    // The length sent is measured from this monotonic start, which changes to the system time do
    // not affect; the tick count serves the pill alone.
    _startedUs = _clock.monotonicUs();
    _ticker = std::make_unique<Ticker>(_clock, 1000, this, [this] {
        ++_seconds;
        Q_EMIT changed();
    });
    Q_EMIT changed();
}

QCoro::Task<> HoldToSpeak::throwAway(QString path)
{
    _phase = Phase::stopping;
    disconnect(_levelsConnection);
    QPointer<HoldToSpeak> self(this);
    const auto stopped = co_await _recorder->stop();
    // The recorder may report a path other than the one asked for, so both are removed. This comes
    // before the check on the control, so the files go even if it was destroyed meanwhile.
    QFile::remove(stopped.value_or(path));
    QFile::remove(path);
    if (!self)
        co_return;
    _path.clear();
    _phase = Phase::idle;
    Q_EMIT changed();
}

void HoldToSpeak::moveTo(double dx, double dy)
{
    if (_phase != Phase::recording)
        return;
    // An offset of 60 and 80 is a distance of 100 and cancels; 54 and 72 is exactly 90 and does
    // not. Sliding back withdraws the cancel.
    const bool cancelling = std::hypot(dx, dy) > cancelDistance;
    if (cancelling == _cancelling)
        return;
    _cancelling = cancelling;
    Q_EMIT changed();
}

void HoldToSpeak::release()
{
    // During set-up this flag is all that changes, and pressAsync acts on it once its wait is
    // over.
    _held = false;
    if (_phase == Phase::recording)
        startDetached(finish(!_cancelling), QStringLiteral("hold to speak"));
}

void HoldToSpeak::cancelPress()
{
    _held = false;
    if (_phase == Phase::recording)
        startDetached(finish(false), QStringLiteral("hold to speak"));
}

QCoro::Task<> HoldToSpeak::finish(bool send)
{
    if (_phase != Phase::recording)
        co_return;
    _ticker.reset();
    // The hold ends at the let-go: the time the recorder takes to close is not part of it.
    const qint64 lengthUs = _clock.monotonicUs() - _startedUs;
    // Taking the path out of the member keeps the destructor from deleting a file that is about to
    // be handed on. From here this coroutine removes it if need be.
    const QString path = std::exchange(_path, QString());
    _phase = Phase::stopping;
    _cancelling = false;
    Q_EMIT changed();
    // Copied before the wait, as neither the member nor the control is certain to last through it.
    const QList<double> values = _values;
    disconnect(_levelsConnection);
    QPointer<HoldToSpeak> self(this);
    const auto stopped = co_await _recorder->stop();
    if (!self) {
        QFile::remove(path);
        co_return;
    }
    _phase = Phase::idle;
    Q_EMIT changed();
    const QString file = stopped.value_or(path);
    // A hold of 999,999 microseconds is dropped and one of 1,000,000 is sent, provided the file
    // exists and is not empty.
    if (send && lengthUs >= shortestUs && QFileInfo(file).isFile() && QFileInfo(file).size() > 0) {
        // The file is left in place for the receiver; 2,500,000 microseconds are passed as 2500
        // ms.
        Q_EMIT spoken(file, lengthUs / 1000, barsFrom(values));
        co_return;
    }
    QFile::remove(file);
    QFile::remove(path);
}

} // namespace zelmor
