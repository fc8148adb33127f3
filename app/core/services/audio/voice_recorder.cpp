/*
 * Records the microphone to a file through a GStreamer pipeline and reports the loudness
 * meanwhile. The upper class creates the platform recorder on first use, turns its exceptions into
 * plain results and deletes files that were not finished. Pipeline messages come in through a bus
 * that is polled on a timer; they carry the level readings, errors and the end of stream that
 * stop() waits for. Since callers may destroy these objects while a coroutine is suspended, code
 * after a wait checks that its object still exists before touching members.
 */
#include "core/services/audio/voice_recorder.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/permissions/platform_permissions.h"
#include "core/time/clock.h"

#include <QFile>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>

namespace zelmor {

AudioRecorder::~AudioRecorder() = default;

// Safe to repeat: done() is emitted at most once. The flag is set before the signal, so a slot
// that asks isDone() already gets true.
void VoiceLevels::finish()
{
    if (_done)
        return;
    _done = true;
    Q_EMIT done();
}

namespace {

// The recording pipeline. The level element measures what is encoded, every 100 ms; the file
// name is set as a property, never spliced into the description. The sound server's clock
// drives nothing (with it, a loaded machine lost most of a recording), and audiorate evens out
// its irregular timestamps, which otherwise leave the muxer with an empty file.
constexpr char pipelineDescription[]
    = "pulsesrc name=mic provide-clock=false ! audioconvert ! audioresample ! audiorate ! audio/x-raw,rate=44100,channels=1 "
      "! level name=meter interval=100000000 post-messages=true ! voaacenc bitrate=32000 ! aacparse "
      "! mp4mux ! filesink name=sink";

// Records with GStreamer directly: Qt's recorder (6.4, GStreamer backend) ignores the channel
// count and the bit rate, and writes 128 kbit/s stereo.
class GstAudioRecorder final : public AudioRecorder
{
public:
    ~GstAudioRecorder() override { release(); }

    QCoro::Task<bool> hasPermission() override
    {
        co_return co_await PlatformPermissions::request(Permission::microphone) == PermissionStatus::granted;
    }

    QCoro::Task<> start(QString path) override
    {
        // Drops whatever an earlier run left, and resets the level and the error text with it.
        release();
        // gst_init_check reports a failure, where gst_init would end the program.
        if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
            throw StateError(QStringLiteral("GStreamer could not start"));
        GError *error = nullptr;
        _pipeline = gst_parse_launch(pipelineDescription, &error);
        // The parser can set an error and still return a partly built pipeline, so release() runs
        // here as well.
        if (error) {
            const QString message = QString::fromUtf8(error->message);
            g_error_free(error);
            release();
            throw StateError(QStringLiteral("recording pipeline: ") + message);
        }
        // The lookup returns a new reference, which has to be given back once the file name is
        // set.
        GstElement *sink = gst_bin_get_by_name(GST_BIN(_pipeline), "sink");
        g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
        gst_object_unref(sink);
        if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            release();
            throw StateError(QStringLiteral("the microphone could not be opened"));
        }
        _path = path;
        // release() leaves this flag alone, so a restart must clear it, or the next stop() would
        // not wait for its end of stream.
        _finished = false;
        // The timer is also the context of its connection, so destroying it in release() ends the
        // polling.
        _poll = std::make_unique<QTimer>();
        QObject::connect(_poll.get(), &QTimer::timeout, _poll.get(), [this] { drainBus(); });
        _poll->start(20);
        // A live source reaches PLAYING without prerolling; an error shows on the bus at once.
        auto alive = _lifetime.guard();
        // Gives the event loop one turn before the first look at the bus. The recorder may be
        // destroyed during that turn, hence the guard.
        co_await Clock::instance().delay(0);
        if (alive)
            drainBus();
        if (alive && !_error.isEmpty()) {
            // Copied first, because release() clears the error text.
            const QString why = _error;
            release();
            throw StateError(why);
        }
    }

    QCoro::Task<QString> stop() override
    {
        if (!_pipeline)
            throw StateError(QStringLiteral("not recording"));
        // The end of stream lets the muxer write its index; without it the file is unplayable.
        gst_element_send_event(_pipeline, gst_event_new_eos());
        auto alive = _lifetime.guard();
        // Up to 250 turns of 20 ms, five seconds in all. The bus is drained here too, so the wait
        // does not depend on the poll timer.
        for (int waited = 0; waited < 5000 && !_finished; waited += 20) {
            co_await Clock::instance().delay(20);
            if (!alive)
                throw StateError(QStringLiteral("recorder released"));
            drainBus();
        }
        // Result and path are taken before release() wipes the error. An end of stream counts as
        // success only if no error was reported.
        const bool finished = _finished && _error.isEmpty();
        const QString path = _path;
        _path.clear(); // finished or not, the file is the caller's now
        release();
        if (!finished)
            throw StateError(QStringLiteral("the recording did not finish"));
        co_return path;
    }

    // The peak of the latest measurement, not a fresh one; negative infinity before the first
    // reading and after release().
    double amplitudeDbfs() override { return _peakDbfs; }

    void release() override
    {
        _poll.reset();
        if (_pipeline) {
            // GStreamer requires an element to be in the NULL state before its last reference is
            // dropped. This also closes the microphone and the file.
            gst_element_set_state(_pipeline, GST_STATE_NULL);
            gst_object_unref(_pipeline);
        }
        _pipeline = nullptr;
        _peakDbfs = -std::numeric_limits<double>::infinity();
        _error.clear();
    }

private:
    void drainBus()
    {
        if (!_pipeline)
            return;
        GstBus *bus = gst_element_get_bus(_pipeline);
        // Popping does not block and returns null once the bus is empty. Each message popped
        // belongs to this loop and is freed at its end.
        while (GstMessage *message = gst_bus_pop(bus)) {
            switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_EOS:
                _finished = true;
                break;
            case GST_MESSAGE_ERROR: {
                GError *error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                _error = error ? QString::fromUtf8(error->message) : QStringLiteral("recording failed");
                if (error)
                    g_error_free(error);
                break;
            }
            case GST_MESSAGE_ELEMENT:
                readLevel(gst_message_get_structure(message));
                break;
            default:
                break;
            }
            gst_message_unref(message);
        }
        gst_object_unref(bus);
    }
    void readLevel(const GstStructure *structure)
    {
        // Other elements may post element messages too; only those named "level" carry peaks.
        if (!structure || !gst_structure_has_name(structure, "level"))
            return;
        const GValue *peaks = gst_structure_get_value(structure, "peak");
        if (!peaks || !G_VALUE_HOLDS_BOXED(peaks))
            return;
        // One peak per channel, in decibels, of which the highest counts. Starting at negative
        // infinity makes an empty array read as silence.
        double loudest = -std::numeric_limits<double>::infinity();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        const GValueArray *array = static_cast<const GValueArray *>(g_value_get_boxed(peaks));
        for (guint i = 0; array && i < array->n_values; ++i)
            loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(const_cast<GValueArray *>(array), i)));
        G_GNUC_END_IGNORE_DEPRECATIONS
        _peakDbfs = loudest;
    }

    // Null means not recording; stop() refuses to run then.
    GstElement *_pipeline = nullptr;
    std::unique_ptr<QTimer> _poll;
    QString _path;
    QString _error;
    bool _finished = false;
    double _peakDbfs = -std::numeric_limits<double>::infinity();
    // Hands out guards that let a suspended start() or stop() notice that the recorder is gone.
    Lifetime _lifetime;
};

} // namespace

std::unique_ptr<AudioRecorder> makeGstAudioRecorder()
{
    return std::make_unique<GstAudioRecorder>();
}

VoiceRecorder::VoiceRecorder(RecorderFactory factory, Clock *clock, QObject *parent)
    : QObject(parent)
    , _factory(std::move(factory))
    , _clock(clock ? clock : &Clock::instance())
{ }

VoiceRecorder::~VoiceRecorder()
{
    dispose();
}

// Creates the recorder when there is none, so asking for permission or starting after dispose()
// builds a new one.
void VoiceRecorder::ensureRecorder()
{
    if (!_recorder)
        _recorder = _factory();
}

// Shifts the scale by 66: -66 gives 0, -20 gives 46, 0 gives 66, and 34 or more stays at 100.
// Infinities and not-a-number are caught first, since clamping would turn positive infinity into
// 100 and let not-a-number through.
double VoiceRecorder::loudnessFromDbfs(double dbfs)
{
    if (std::isinf(dbfs) || std::isnan(dbfs))
        return 0.0;
    return std::clamp(dbfs + 66.0, 0.0, 100.0);
}

QCoro::Task<bool> VoiceRecorder::hasPermission()
{
    QPointer<VoiceRecorder> self(this);
    try {
        ensureRecorder();
        auto *recorder = _recorder.get();
        const bool granted = co_await recorder->hasPermission();
        co_return self &&granted;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> VoiceRecorder::_start(QString path)
{
    if (_recording)
        co_return true;
    QPointer<VoiceRecorder> self(this);
    try {
        ensureRecorder();
        auto *recorder = _recorder.get();
        if (!co_await recorder->hasPermission())
            co_return false;
        // dispose() may have run during the wait, and a later call may have created another
        // recorder. Comparing the pointers catches both cases.
        if (!self || _recorder.get() != recorder)
            co_return false;
        _path = path;
        co_await recorder->start(path);
        if (!self || _recorder.get() != recorder)
            co_return false;
        // Set only once the recorder has started, so levels() and stop() treat one that is still
        // starting as not running.
        _recording = true;
        co_return true;
    } catch (...) {
        if (self)
            _recording = false;
        co_return false;
    }
}

VoiceLevels *VoiceRecorder::levels()
{
    if (!_recorder || !_recording) {
        // done() has fired before the caller receives this stream and can connect, so callers must
        // check isDone(). The object lasts only until its deferred delete.
        auto *empty = new VoiceLevels(this);
        empty->finish();
        empty->deleteLater();
        return empty;
    }
    if (_levels && !_levels->isDone())
        return _levels;
    _levels = new VoiceLevels(this);
    QPointer<VoiceLevels> stream = _levels;
    // Each tick passes on the recorder's latest reading, so the same peak may be reported twice if
    // no new measurement has arrived.
    _ticker = std::make_unique<Ticker>(*_clock, levelIntervalMs, stream, [this, stream] {
        if (!stream || !_recorder)
            return;
        try {
            Q_EMIT stream->level(loudnessFromDbfs(_recorder->amplitudeDbfs()));
        } catch (...) {
            // a failed reading is dropped
        }
    });
    return _levels;
}

// The ticker goes first, so no level follows done(). Deleting the stream later lets slots that are
// handling done() return to a live object.
void VoiceRecorder::endLevels()
{
    _ticker.reset();
    if (_levels) {
        _levels->finish();
        _levels->deleteLater();
    }
    _levels = nullptr;
}

QCoro::Task<std::optional<QString>> VoiceRecorder::stop()
{
    if (!_recorder || !_recording)
        co_return std::nullopt;
    // Cleared before the wait: a second stop() in the meantime returns nothing, and dispose()
    // leaves the file to this call.
    _recording = false;
    endLevels();
    auto *recorder = _recorder.get();
    // A local copy, because the catch block below may run after this object has been destroyed.
    const QString path = _path;
    try {
        co_return co_await recorder->stop();
    } catch (...) {
        // A recording that did not finish is no file anybody can use; leaving it would keep the
        // voice on disk.
        if (!path.isEmpty())
            QFile::remove(path);
        co_return std::nullopt;
    }
}

void VoiceRecorder::dispose()
{
    // Detached and marked as stopped before endLevels() emits done(), so a listener that calls
    // back finds no recorder and no running recording. A repeated dispose() finds nothing to
    // release and returns early.
    auto recorder = std::move(_recorder);
    _recorder.reset();
    const bool wasRecording = _recording;
    _recording = false;
    endLevels();
    if (!recorder)
        return;
    try {
        recorder->release();
    } catch (...) { }
    // The recorder is destroyed before its file is deleted.
    recorder.reset();
    // An unfinished recording is no file anybody can use; leaving it would keep the voice on disk.
    if (wasRecording && !_path.isEmpty())
        QFile::remove(_path);
}

} // namespace zelmor
