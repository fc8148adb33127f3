/*
 * Moves work and results between GStreamer's threads and the Qt main thread, and measures and
 * distributes raw audio. Replies, start failures and pipeline errors go through postToQt(), and
 * the promise and error paths hold a QPointer that is tested on the Qt thread just before the
 * callback runs. PipelineRunner puts blocking state changes on detached threads that share a
 * mutex-protected state. AudioFeed takes buffers from a streaming thread, updates its running
 * figures and pushes copies into the registered app sources under one lock.
 */
#include "sfu/gst_support.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace zelmor::sfu::detail {

void ensureEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    });
}

void warmUpDtls()
{
    // Joined at exit: a process that ends while the key is being made crashes in OpenSSL.
    struct Warmer
    {
        std::thread thread;
        ~Warmer()
        {
            if (thread.joinable())
                thread.join();
        }
    };
    // Both are static so that the key is made once per process however many devices exist, and so
    // that the join happens during static destruction.
    static Warmer warmer;
    static std::once_flag once;
    std::call_once(once, [] {
        // GStreamer is initialised before the worker starts, because the worker creates an element
        // straight away.
        ensureEngine();
        warmer.thread = std::thread([] {
            // dtlsdec makes the process-wide certificate on first use.
            if (GstElement *dec = gst_element_factory_make("dtlsdec", nullptr)) {
                gchar *pem = nullptr;
                // Reading the property is what forces the certificate to exist; the text itself is
                // not needed and is freed.
                g_object_get(dec, "pem", &pem, nullptr);
                g_free(pem);
                gst_object_unref(dec);
            }
        });
    });
}

void postToQt(std::function<void()> fn)
{
    // Without an application object the callback is discarded. Delivery is queued even when the
    // caller is already on the main thread, so `fn` never runs inside the caller's own stack
    // frame.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

StructurePtr adoptStructure(GstStructure *s)
{
    // A GstStructure has no reference count, so the shared pointer supplies one. The deleter tests
    // for null because a shared_ptr built from a null pointer with a custom deleter still calls
    // that deleter.
    return StructurePtr(s, [](GstStructure *p) {
        if (p)
            gst_structure_free(p);
    });
}

namespace {
struct PromiseCall
{
    QPointer<QObject> guard;
    std::function<void(StructurePtr)> done;
};
} // namespace

void promiseCall(GstElement *bin, const char *signal, gpointer argument, QObject *guard, std::function<void(StructurePtr)> done)
{
    // The engine is gone (its transport closed while a step was queued): nothing to answer.
    if (!bin)
        return;
    // Owned by the promise: the destroy callback below deletes it when the last promise reference
    // goes, whether or not a reply came.
    auto *call = new PromiseCall { guard, std::move(done) };
    GstPromise *promise = gst_promise_new_with_change_func(
        [](GstPromise *p, gpointer data) {
            auto *c = static_cast<PromiseCall *>(data);
            const GstStructure *reply = gst_promise_get_reply(p);
            // The reply belongs to the promise and dies with it, while `done` runs later on
            // another thread, hence the copy.
            StructurePtr copy = adoptStructure(reply ? gst_structure_copy(reply) : nullptr);
            postToQt([guard = c->guard, done = std::move(c->done), copy] {
                if (guard && done)
                    done(copy);
            });
        },
        call, [](gpointer data) { delete static_cast<PromiseCall *>(data); });
    g_signal_emit_by_name(bin, signal, argument, promise);
    gst_promise_unref(promise);
}

PipelineRunner::PipelineRunner(GstElement *pipeline)
    : _state(std::make_shared<State>())
{
    // The state is shared with the detached threads, so the mutex and the pipeline pointer outlive
    // the runner if it is destroyed while a state change is still in progress.
    _state->pipeline = pipeline;
}

PipelineRunner::~PipelineRunner()
{
    stop();
}

void PipelineRunner::start(std::function<void()> failed)
{
    // The mutex is held for the whole state change, so a concurrent stop waits for it to finish.
    // If the stop thread gets the mutex first, this one finds `stopped` set and leaves the
    // released pipeline alone.
    std::thread([state = _state, failed = std::move(failed)] {
        std::lock_guard lock(state->mutex);
        if (state->stopped)
            return;
        if (gst_element_set_state(state->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE && failed)
            postToQt(failed);
    }).detach();
}

void PipelineRunner::stop()
{
    std::thread([state = _state] {
        std::lock_guard lock(state->mutex);
        // Makes repeated stops harmless: the destructor stops again after an explicit stop(), and
        // the pipeline reference must be released once only.
        if (state->stopped)
            return;
        state->stopped = true;
        gst_element_set_state(state->pipeline, GST_STATE_NULL);
        gst_object_unref(state->pipeline);
    }).detach();
}

namespace {
struct ErrorWatch
{
    QPointer<QObject> target;
    std::function<void()> onError;
};
} // namespace

void onPipelineError(GstElement *pipeline, QObject *target, std::function<void()> onError)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    // The handler runs on whichever thread posts the message, so it does no more than queue the
    // callback. The ErrorWatch lives until the handler is replaced or the bus is destroyed.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                const auto *watch = static_cast<ErrorWatch *>(data);
                postToQt([target = watch->target, onError = watch->onError] {
                    if (target)
                        onError();
                });
            }
            // A message the handler drops is its own to release: each holds its source (the
            // pipeline itself for state changes), so a kept one kept the whole pipeline alive.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        new ErrorWatch { target, std::move(onError) }, [](gpointer d) { delete static_cast<ErrorWatch *>(d); });
    gst_object_unref(bus);
}

bool soundServerAnswers()
{
    ensureEngine();
    // The sink connects to the server when it opens (NULL to READY) and lets go when it closes.
    GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
    if (!sink)
        sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!sink)
        return false;
    const bool answers = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    // An element has to be back in NULL before its last reference is dropped, even when opening it
    // failed.
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    return answers;
}

guint jitterBufferMsFor(double jitterMs)
{
    // Written as a negation so that NaN, like zero and negative values, gives the minimum.
    if (!(jitterMs > 0))
        return kMinJitterBufferMs;
    // Rounds up to the next 10 ms before clamping: 7 ms of jitter gives 28, then 30; 3 ms gives
    // 12, then 20; 60 ms gives 240, which is cut to 200.
    const double wanted = std::ceil(4 * jitterMs / 10) * 10;
    return guint(std::clamp(wanted, double(kMinJitterBufferMs), double(kMaxJitterBufferMs)));
}

AudioFeed::~AudioFeed()
{
    for (GstElement *sink : _sinks)
        gst_object_unref(sink);
}

// Measures the chunk first, then forwards it. The figures therefore also cover audio that arrives
// while the feed is not flowing, is disabled or has no sinks. Pushing happens under the lock, so
// once removeSink() returns no further buffer goes to that sink.
void AudioFeed::push(GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    const auto *samples = reinterpret_cast<const qint16 *>(map.data);
    const gsize count = map.size / sizeof(qint16);
    double sum = 0;
    int peak = 0;
    for (gsize i = 0; i < count; ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
        // Widened to int before abs(), because 32768 does not fit in 16 bits.
        peak = std::max(peak, std::abs(int(samples[i])));
    }
    gst_buffer_unmap(buffer, &map);
    ++_buffers;

    std::lock_guard lock(_mutex);
    if (count > 0) {
        // As in WebRTC: energy adds level² × duration, with the level of this chunk.
        const double duration = double(count) / kSampleRate;
        // For example, 480 samples all at 16384 last 0.01 s and have an RMS of 0.5, so they add
        // 0.25 × 0.01 = 0.0025 to the energy. The level comes from the peak instead, here about
        // 0.5; min() caps the 32768 / 32767 that a full negative sample would give.
        const double rms = std::sqrt(sum / double(count));
        _samples += count;
        _energy += rms * rms * duration;
        _level = std::min(1.0, peak / 32767.0);
    }
    if (!_flowing || _sinks.empty())
        return;
    GstBuffer *out = nullptr;
    if (_enabled) {
        out = gst_buffer_ref(buffer);
    } else {
        // A disabled track still sends, but silence.
        out = gst_buffer_new_allocate(nullptr, gst_buffer_get_size(buffer), nullptr);
        gst_buffer_memset(out, 0, 0, gst_buffer_get_size(buffer));
    }
    for (GstElement *sink : _sinks) {
        // Each sink stamps its own times on what it gets; the samples stay shared.
        GstBuffer *own = gst_buffer_copy(out);
        GstFlowReturn ret;
        // The "push-buffer" action signal takes a reference of its own, so ours is still to be
        // released afterwards.
        g_signal_emit_by_name(sink, "push-buffer", own, &ret);
        gst_buffer_unref(own);
    }
    gst_buffer_unref(out);
}

void AudioFeed::addSink(GstElement *appsrc)
{
    std::lock_guard lock(_mutex);
    _sinks.push_back(GST_ELEMENT(gst_object_ref(appsrc)));
}

void AudioFeed::removeSink(GstElement *appsrc)
{
    std::lock_guard lock(_mutex);
    for (auto it = _sinks.begin(); it != _sinks.end(); ++it) {
        if (*it == appsrc) {
            gst_object_unref(*it);
            _sinks.erase(it);
            return;
        }
    }
}

// Lets go of the sinks without sending them anything. The accumulated figures stay readable.
void AudioFeed::endOfStream()
{
    std::lock_guard lock(_mutex);
    for (GstElement *sink : _sinks)
        gst_object_unref(sink);
    _sinks.clear();
}

double AudioFeed::totalSamplesDuration() const
{
    std::lock_guard lock(_mutex);
    return double(_samples) / kSampleRate;
}

double AudioFeed::totalAudioEnergy() const
{
    std::lock_guard lock(_mutex);
    return _energy;
}

double AudioFeed::audioLevel() const
{
    std::lock_guard lock(_mutex);
    return _level;
}

} // namespace zelmor::sfu::detail
