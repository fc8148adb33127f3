/*
 * Measures how loud a PulseAudio source is through a GStreamer pipeline that ends in an app sink.
 * recordedDb pulls samples on the calling thread and returns one figure. LevelRecording instead
 * lets the streaming thread run takeSample, which stores each buffer's sum of squares under a
 * mutex, and the test's thread later groups those sums into slices. The functions at the end
 * search such a list of slices and need no lock.
 */
#include "recorded_level.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelmor::testing {

namespace {
// Records `source` as 48 kHz mono 16-bit samples into the app sink named "out"; null when the
// pipeline cannot be made.
GstElement *monitorPipeline(const QString &source)
{
    const QByteArray description
        = QStringLiteral("pulsesrc device=%1 ! audioconvert ! audio/x-raw,format=S16LE,channels=1,rate=48000 ! appsink name=out sync=false")
              .arg(source)
              .toUtf8();
    return gst_parse_launch(description.constData(), nullptr);
}
} // namespace

double recordedDb(const QString &source, int ms)
{
    GstElement *pipeline = monitorPipeline(source);
    if (!pipeline)
        return 1;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    double sum = 0;
    quint64 count = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        // The 50 ms limit returns control to the loop when no sample comes, so the elapsed time is
        // checked again.
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 50 * GST_MSECOND);
        if (!sample)
            continue;
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        // Samples from the first 200 ms are still pulled and released, but not counted.
        if (elapsed.elapsed() > 200 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto *samples = reinterpret_cast<const qint16 *>(map.data);
            for (gsize i = 0; i < map.size / 2; ++i) {
                const double v = samples[i] / 32768.0;
                sum += v * v;
            }
            count += map.size / 2;
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        QCoreApplication::processEvents();
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    // The mean of the squares is already a power, so the factor is 10 and not 20: a steady 0.5
    // gives 0.25, about -6 dB. No samples or pure silence give -200, which keeps zero away from
    // the logarithm.
    return count && sum > 0 ? 10 * std::log10(sum / double(count)) : -200;
}

// Written by takeSample on the streaming thread and read by the test's thread, with the mutex
// guarding the buffers. The clock belongs to the LevelRecording, so no callback may run once that
// object is gone.
struct LevelRecording::Shared
{
    struct Buffer
    {
        qint64 atMs;
        double sum;
        quint64 count;
    };
    mutable QMutex mutex;
    std::vector<Buffer> buffers;
    qint64 firstAtMs = -1;
    const QElapsedTimer *clock = nullptr;
};

namespace {

// The stream's start (the server's first buffers) is left out, as recordedDb does.
constexpr qint64 streamStartMs = 200;

GstFlowReturn takeSample(GstAppSink *sink, gpointer data)
{
    auto *shared = static_cast<LevelRecording::Shared *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    // Stamped before the summing and the lock, so a reader that holds the mutex does not shift the
    // time.
    const qint64 at = shared->clock->elapsed();
    GstMapInfo map;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto *samples = reinterpret_cast<const qint16 *>(map.data);
        double sum = 0;
        for (gsize i = 0; i < map.size / 2; ++i) {
            const double v = samples[i] / 32768.0;
            sum += v * v;
        }
        QMutexLocker lock(&shared->mutex);
        if (shared->firstAtMs < 0)
            shared->firstAtMs = at;
        // Counted from the first buffer's arrival, not from the clock's start: with a first buffer
        // at 120 ms, one at 320 is dropped and one at 321 is kept.
        if (at - shared->firstAtMs > streamStartMs)
            shared->buffers.push_back({ at, sum, map.size / 2 });
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

double decibels(double sum, quint64 count)
{
    return count && sum > 0 ? 10 * std::log10(sum / double(count)) : -200;
}

} // namespace

LevelRecording::LevelRecording(const QString &source)
    : _shared(std::make_shared<Shared>())
{
    // The clock must run and be linked before the pipeline plays, because takeSample reads it from
    // the first buffer on.
    _clock.start();
    _shared->clock = &_clock;
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GstElement *pipeline = monitorPipeline(source);
    if (!pipeline)
        return;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = &takeSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, _shared.get(), nullptr);
    // Gives back the reference the lookup returned; the pipeline keeps the sink alive.
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    _pipeline = pipeline;
}

LevelRecording::~LevelRecording()
{
    if (!_pipeline)
        return;
    // Setting the state to null joins the streaming thread: no callback runs after it.
    gst_element_set_state(static_cast<GstElement *>(_pipeline), GST_STATE_NULL);
    gst_object_unref(_pipeline);
}

bool LevelRecording::waitRecording(int ms) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        {
            // The inner scope frees the mutex before events are processed and the thread sleeps,
            // so takeSample is not held up.
            QMutexLocker lock(&_shared->mutex);
            if (!_shared->buffers.empty())
                return true;
        }
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return false;
}

QList<RecordedSlice> LevelRecording::slices(int sliceMs) const
{
    QList<RecordedSlice> out;
    double sum = 0;
    quint64 count = 0;
    QMutexLocker lock(&_shared->mutex);
    for (const Shared::Buffer &buffer : _shared->buffers) {
        // A slice starts at a buffer's own stamp, not on a fixed grid: with 50 ms slices and
        // buffers at 300, 320, 340 and 360, the first three form the slice at 300 and the last
        // opens one at 360. Its level comes from the summed squares, not from an average of
        // decibels.
        if (out.isEmpty() || buffer.atMs - out.last().atMs >= sliceMs) {
            if (!out.isEmpty())
                out.last().db = decibels(sum, count);
            out.append({ buffer.atMs, -200 });
            sum = 0;
            count = 0;
        }
        sum += buffer.sum;
        count += buffer.count;
    }
    if (!out.isEmpty())
        out.last().db = decibels(sum, count);
    return out;
}

qint64 LevelRecording::waitForSlice(qint64 fromMs, double db, bool loud, int ms, int sliceMs) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QList<RecordedSlice> all = slices(sliceMs);
        if (!all.isEmpty())
            all.removeLast(); // still filling
        // 0 is a valid start, so only a negative result means that nothing matched.
        if (const qint64 at = firstSliceMs(all, fromMs, db, loud); at >= 0)
            return at;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return -1;
}

qint64 firstSliceMs(const QList<RecordedSlice> &slices, qint64 fromMs, double db, bool loud)
{
    // A slice exactly at the limit counts as quiet, since loud needs strictly more than db.
    for (const RecordedSlice &slice : slices)
        if (slice.atMs >= fromMs && (slice.db > db) == loud)
            return slice.atMs;
    return -1;
}

qint64 lastLoudSliceMs(const QList<RecordedSlice> &slices, qint64 fromMs, qint64 toMs, double db)
{
    qint64 last = -1;
    // The range includes fromMs and excludes toMs. The last match wins, so the slices must be in
    // time order, as LevelRecording::slices returns them.
    for (const RecordedSlice &slice : slices)
        if (slice.atMs >= fromMs && slice.atMs < toMs && slice.db > db)
            last = slice.atMs;
    return last;
}

double loudestDb(const QList<RecordedSlice> &slices, qint64 fromMs, qint64 toMs)
{
    double loudest = -200;
    for (const RecordedSlice &slice : slices)
        if (slice.atMs >= fromMs && slice.atMs < toMs)
            loudest = std::max(loudest, slice.db);
    return loudest;
}

} // namespace zelmor::testing
