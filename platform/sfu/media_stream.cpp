/*
 * Implements audio tracks, the streams that group them, and the microphone as a track with its own
 * capture pipeline. openMicrophone() runs startCapture() on a separate thread, then wraps the
 * started pipeline in a MicrophoneTrack owned by a new stream. From then on the appsink callback
 * pushes samples into the track's AudioFeed, while the count of open sender gates switches the
 * pipeline between playing and paused. Stopping or destroying the track hands the pipeline to a
 * background stop.
 */
#include "sfu/media_stream.h"

#include "sfu/gst_support.h"
#include "sfu/sfu_types.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QUuid>

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <thread>

namespace zelmor::sfu {

MediaStreamTrack::MediaStreamTrack(QString label, bool remote, QObject *parent)
    : QObject(parent)
    , _id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , _label(std::move(label))
    , _remote(remote)
    , _feed(std::make_shared<detail::AudioFeed>())
{ }

MediaStreamTrack::~MediaStreamTrack() = default;

void MediaStreamTrack::setEnabled(bool enabled)
{
    _enabled = enabled;
    _feed->setEnabled(enabled);
}

// Counts open gates and reports only the changes between none and some. Open, open, close, close
// moves the count through 1, 2, 1, 0 and calls sendingChanged() twice: true at the first step,
// false at the last. The count is held at zero, so a surplus close cannot cancel out a later open.
void MediaStreamTrack::senderGateChanged(bool open)
{
    const bool was = sending();
    _openSenders = std::max(0, _openSenders + (open ? 1 : -1));
    if (was != sending())
        sendingChanged(sending());
}

void MediaStreamTrack::setMuted(bool muted)
{
    if (_muted == muted)
        return;
    _muted = muted;
    Q_EMIT mutedChanged(muted);
}

// The source is released before the end is announced. Both this and markEnded() return early on an
// ended track, so ended() is emitted at most once.
void MediaStreamTrack::stop()
{
    if (_readyState == ReadyState::Ended)
        return;
    release();
    markEnded();
}

void MediaStreamTrack::markEnded()
{
    if (_readyState == ReadyState::Ended)
        return;
    // State and feed are settled before the signal, so a slot connected to ended() already sees an
    // ended track whose feed has no sinks.
    _readyState = ReadyState::Ended;
    _feed->endOfStream();
    Q_EMIT ended();
}

MediaStream::MediaStream(QString id, QObject *parent)
    : QObject(parent)
    , _id(std::move(id))
{ }

QList<MediaStreamTrack *> MediaStream::tracks() const
{
    QList<MediaStreamTrack *> list;
    // The stream does not own its tracks; the QPointer of a deleted one reads as null and is
    // skipped here.
    for (const auto &t : _tracks)
        if (t)
            list.append(t);
    return list;
}

void MediaStream::addTrack(MediaStreamTrack *track)
{
    // Null and duplicate tracks are ignored.
    if (track && !tracks().contains(track))
        _tracks.append(track);
}

void MediaStream::removeTrack(MediaStreamTrack *track)
{
    _tracks.removeAll(track);
}

namespace {

// The microphone: a capture pipeline of its own whose samples go to the track's feed.
class MicrophoneTrack : public MediaStreamTrack
{
public:
    MicrophoneTrack(GstElement *pipeline, QObject *parent)
        : MediaStreamTrack(QStringLiteral("microphone"), false, parent)
        , _pipeline(pipeline)
    {
        // "out" is the appsink's name in the description that startCapture() parses; the two have
        // to agree.
        GstElement *sink = gst_bin_get_by_name(GST_BIN(_pipeline), "out");
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink *appsink, gpointer data) {
            GstSample *sample = gst_app_sink_pull_sample(appsink);
            if (sample) {
                (*static_cast<std::shared_ptr<detail::AudioFeed> *>(data))->push(gst_sample_get_buffer(sample));
                gst_sample_unref(sample);
            }
            return GST_FLOW_OK;
        };
        // The callbacks hold their own shared pointer to the feed, not the track. The pipeline is
        // stopped in the background, so a sample can still arrive after the track is gone, and the
        // feed has to exist for it.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<detail::AudioFeed>(feed()),
            [](gpointer d) { delete static_cast<std::shared_ptr<detail::AudioFeed> *>(d); });
        gst_object_unref(sink);

        // A device that fails later (unplugged, server gone) mutes the track.
        detail::onPipelineError(_pipeline, this, [this] { setMuted(true); });
        // It proved it starts; it rests until a sender opens its gate.
        gst_element_set_state(_pipeline, GST_STATE_PAUSED);
    }

    // Needed here and not in the base class, because a base destructor no longer reaches this
    // override. It does nothing if stop() already released the pipeline.
    ~MicrophoneTrack() override { release(); }

protected:
    // Between presses the capture is paused, so the sound server does not wake the process every
    // 10 ms for samples the closed gate would drop. A live source pauses and resumes at once:
    // the first chunk after a resume follows within one chunk's time.
    void sendingChanged(bool sending) override
    {
        if (_pipeline)
            gst_element_set_state(_pipeline, sending ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    }

    void release() override
    {
        if (!_pipeline)
            return;
        // Stopping a capture element may wait for its device; not on the event loop.
        detail::PipelineRunner(std::exchange(_pipeline, nullptr)).stop();
    }

private:
    GstElement *_pipeline;
};

struct OpenResult
{
    GstElement *pipeline = nullptr;
    QString errorName;
    QString errorText;
};

OpenResult startCapture()
{
    detail::ensureEngine();
    // Prefers PulseAudio's own source and otherwise lets GStreamer choose one.
    const char *source = gst_element_factory_find("pulsesrc") ? "pulsesrc" : "autoaudiosrc";
    // 10 ms chunks keep the capture side of mouth-to-ear short.
    const QString description
        = QStringLiteral("%1 name=src ! audioconvert ! audioresample ! %2 ! appsink name=out sync=false max-buffers=50 drop=true")
              .arg(QLatin1String(source), QLatin1String(detail::kRawAudioCaps));
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        OpenResult r { nullptr, QStringLiteral("NotReadableError"), QString::fromUtf8(error ? error->message : "no pipeline") };
        g_clear_error(&error);
        return r;
    }
    if (GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src")) {
        // The check is there because the fallback source may not have these properties. Both are
        // in microseconds, 10 ms and 40 ms, and the casts matter because a variadic call must pass
        // full 64-bit values.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(src), "latency-time"))
            g_object_set(src, "latency-time", gint64(10000), "buffer-time", gint64(40000), nullptr);
        gst_object_unref(src);
    }

    GstStateChangeReturn ret = gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // An asynchronous start gets up to three seconds. If it is still unfinished then, the result
    // stays ASYNC and is treated as a failure below.
    if (ret == GST_STATE_CHANGE_ASYNC)
        ret = gst_element_get_state(pipeline, nullptr, nullptr, 3 * GST_SECOND);
    if (ret != GST_STATE_CHANGE_FAILURE && ret != GST_STATE_CHANGE_ASYNC)
        return { pipeline, {}, {} };

    // Why it failed is on the bus.
    OpenResult r { nullptr, QStringLiteral("NotReadableError"), QStringLiteral("the microphone did not start") };
    GstBus *bus = gst_element_get_bus(pipeline);
    // This works because no sync handler is installed yet: MicrophoneTrack adds the one that drops
    // messages only after a successful start. With no error queued, the generic name and text
    // above remain.
    if (GstMessage *m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError *e = nullptr;
        gst_message_parse_error(m, &e, nullptr);
        if (e) {
            r.errorText = QString::fromUtf8(e->message);
            if (e->domain == GST_RESOURCE_ERROR && e->code == GST_RESOURCE_ERROR_NOT_FOUND)
                r.errorName = QStringLiteral("NotFoundError");
            else if (e->domain == GST_RESOURCE_ERROR && e->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED)
                r.errorName = QStringLiteral("NotAllowedError");
            g_error_free(e);
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return r;
}

// Starting a pipeline or reaching the sound server blocks: a thread of its own does it and
// answers through the future.
template <typename T> QFuture<T> onOwnThread(T (*work)())
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    // QPromise can only be moved, so it travels into the thread, and the lambda has to be mutable
    // to add the result.
    std::thread([promise = std::move(promise), work]() mutable {
        promise.addResult(work());
        promise.finish();
    }).detach();
    return future;
}

} // namespace

QCoro::Task<MediaStream *> openMicrophone(QObject *parent)
{
    // The parent can be deleted while the coroutine is suspended, so it is tracked from before the
    // wait.
    QPointer<QObject> owner(parent);
    OpenResult result = co_await onOwnThread(&startCapture);
    if (!result.pipeline)
        throw SfuError(result.errorName, result.errorText);
    // A null parent is allowed and gives an unowned stream. Only a parent that was given and has
    // since been deleted counts as an error, and the running pipeline is then shut down because no
    // track exists to do it.
    if (parent && !owner) {
        gst_element_set_state(result.pipeline, GST_STATE_NULL);
        gst_object_unref(result.pipeline);
        throw SfuError(QStringLiteral("InvalidStateError"), QStringLiteral("the owner went away"));
    }
    auto *stream = new MediaStream(QUuid::createUuid().toString(QUuid::WithoutBraces), owner);
    stream->addTrack(new MicrophoneTrack(result.pipeline, stream));
    co_return stream;
}

QCoro::Task<bool> soundServerReachable()
{
    co_return co_await onOwnThread(&detail::soundServerAnswers);
}

} // namespace zelmor::sfu
