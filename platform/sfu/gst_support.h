#pragma once

// Internal helpers between GStreamer's threads and the Qt thread. Not part of the interface.
#include <QObject>
#include <QPointer>
#include <QString>

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zelmor::sfu::detail {

// Initialises GStreamer once.
void ensureEngine();
// Creates, on a worker thread, the DTLS certificate that the first transport would otherwise
// make on the join path (100–400 ms of RSA key generation). Called when a device is made.
void warmUpDtls();

// Runs `fn` on the application's main thread at the next turn of its event loop. Safe from any
// thread. Every engine callback reaches the Qt side this way; `fn` checks its own target.
void postToQt(std::function<void()> fn);

using StructurePtr = std::shared_ptr<GstStructure>;
StructurePtr adoptStructure(GstStructure *s);

// Emits a promise-taking action signal of webrtcbin ("create-offer", "set-local-description",
// "get-stats", …) and calls `done` on the Qt thread with a copy of the reply (null when none),
// unless `guard` is gone by then. Never blocks.
void promiseCall(GstElement *bin, const char *signal, gpointer argument, QObject *guard, std::function<void(StructurePtr)> done);

// Connects a GObject signal whose handler runs on a GStreamer thread; the handler gets
// `data`, which lives as long as the connection.
template <typename Data> gulong connectSignal(gpointer instance, const char *signal, GCallback handler, Data data)
{
    return g_signal_connect_data(
        instance, signal, handler, new Data(std::move(data)), [](gpointer d, GClosure *) { delete static_cast<Data *>(d); },
        GConnectFlags(0));
}

// Starts and stops a pipeline on background threads, in order: state changes to PLAYING may
// open devices or sockets and changes to NULL join streaming threads, neither on the event loop.
class PipelineRunner
{
public:
    explicit PipelineRunner(GstElement *pipeline); // takes the reference
    ~PipelineRunner(); // stops
    PipelineRunner(const PipelineRunner &) = delete;
    PipelineRunner &operator=(const PipelineRunner &) = delete;
    [[nodiscard]] GstElement *pipeline() const { return _state->pipeline; }
    // `failed` runs on the Qt thread when the pipeline would not start.
    void start(std::function<void()> failed = {});
    void stop();

private:
    struct State
    {
        std::mutex mutex;
        GstElement *pipeline = nullptr;
        bool stopped = false;
    };
    std::shared_ptr<State> _state;
};

// Runs `onError` on the Qt thread when `pipeline` reports an error (a device that failed, the
// sound server gone), unless `target` is gone by then. Takes over the pipeline bus's sync
// handler; the pipeline's other messages are dropped.
void onPipelineError(GstElement *pipeline, QObject *target, std::function<void()> onError);

// Whether the sound server answers: an output is opened and closed again. Blocks (up to the
// server's connect time): call it off the event loop.
bool soundServerAnswers();

// How long the receive jitter buffer waits for a late or reordered packet, in ms, for the
// largest interarrival jitter measured on the transport's streams: the least that loopback
// allows on a steady path, four times the jitter (in 10 ms steps) on a less steady one.
inline constexpr guint kMinJitterBufferMs = 20;
inline constexpr guint kMaxJitterBufferMs = 200;
guint jitterBufferMsFor(double jitterMs);

// Raw audio as every track carries it: 16-bit little-endian mono at 48 kHz.
inline constexpr int kSampleRate = 48000;
inline constexpr const char *kRawAudioCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

// Thread-safe fan-out of one track's audio to the app sources that consume it (producers,
// renderers), with the running figures its statistics report. Fed from a streaming thread.
class AudioFeed
{
public:
    void push(GstBuffer *buffer); // takes no ownership
    void addSink(GstElement *appsrc);
    void removeSink(GstElement *appsrc);
    void setEnabled(bool enabled) { _enabled = enabled; }
    void setFlowing(bool flowing) { _flowing = flowing; }
    void endOfStream();

    // Figures of everything that arrived, as in media-source and inbound-rtp statistics.
    [[nodiscard]] double totalSamplesDuration() const;
    [[nodiscard]] double totalAudioEnergy() const;
    [[nodiscard]] double audioLevel() const;
    [[nodiscard]] quint64 buffers() const { return _buffers; }

private:
    mutable std::mutex _mutex;
    std::vector<GstElement *> _sinks; // each holds a ref
    std::atomic<bool> _enabled { true };
    std::atomic<bool> _flowing { true };
    std::atomic<quint64> _buffers { 0 };
    quint64 _samples = 0;
    double _energy = 0;
    double _level = 0;

public:
    ~AudioFeed();
};

} // namespace zelmor::sfu::detail
