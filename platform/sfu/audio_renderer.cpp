#include "sfu/audio_renderer.h"

#include "sfu/gst_support.h"
#include "sfu/media_stream.h"

#include <QLoggingCategory>

#include <algorithm>
#include <thread>

Q_LOGGING_CATEGORY(lcRenderer, "zelmor.sfu.renderer")

namespace zelmor::sfu {

namespace {
// 40 ms of 16-bit mono at 48 kHz: two decoded packets.
constexpr int kQueuedBytes = detail::kSampleRate * 2 / 25;
} // namespace

AudioRenderer::AudioRenderer(QObject *parent)
    : QObject(parent)
{
    detail::ensureEngine();
}

AudioRenderer::~AudioRenderer()
{
    detachTrack();
}

void AudioRenderer::setVolume(double volume)
{
    _volume = std::clamp(volume, 0.0, 10.0);
    if (_volumeElement)
        g_object_set(_volumeElement, "volume", _volume, nullptr);
}

void AudioRenderer::setOutputDevice(const QString &device)
{
    if (device == _outputDevice)
        return;
    _outputDevice = device;
    // The sink opens its device when it starts: playing elsewhere means a new pipeline.
    if (_runner)
        setSource(_stream);
}

void AudioRenderer::detachTrack()
{
    ++_outputGeneration;
    if (_track && _appsrc)
        _track->feed()->removeSink(_appsrc);
    _track = nullptr;
    _stream = nullptr;
    _appsrc = _volumeElement = nullptr;
    _runner.reset();
}

void AudioRenderer::closeOutput()
{
    const QPointer<MediaStream> stream = _stream;
    detachTrack();
    _stream = stream;
}

void AudioRenderer::setSource(MediaStream *stream)
{
    const QPointer<MediaStream> wanted(stream);
    detachTrack();
    stream = wanted;
    if (!stream || stream->audioTracks().isEmpty())
        return;
    _stream = stream;
    _track = stream->audioTracks().first();

    const char *sink = gst_element_factory_find("pulsesink") ? "pulsesink buffer-time=30000 latency-time=10000" : "autoaudiosink";
    // The sink plays as the samples come (the jitter buffer upstream already waited what the
    // path needs); the app source holds at most two decoded packets and drops the oldest
    // rather than grow, so a burst or a stalled output never leaves a lasting delay.
    const QString description
        = QStringLiteral("appsrc name=in is-live=true do-timestamp=true format=time caps=%1 max-bytes=%3 block=false leaky-type=downstream "
                         "! audioconvert ! volume name=vol ! %2 name=out sync=false")
              .arg(QLatin1String(detail::kRawAudioCaps), QLatin1String(sink))
              .arg(kQueuedBytes);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        qCWarning(lcRenderer) << "no audio output:" << (error ? error->message : "");
        g_clear_error(&error);
        return;
    }
    _runner = std::make_unique<detail::PipelineRunner>(pipeline);
    _appsrc = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    _volumeElement = gst_bin_get_by_name(GST_BIN(pipeline), "vol");
    gst_object_unref(_appsrc); // the pipeline keeps them
    gst_object_unref(_volumeElement);
    g_object_set(_volumeElement, "volume", _volume, nullptr);
    if (!_outputDevice.isEmpty()) {
        // Set as a property, never written into the description: the name comes from outside.
        GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(out), "device"))
            g_object_set(out, "device", _outputDevice.toUtf8().constData(), nullptr);
        else
            qCWarning(lcRenderer) << "this audio output cannot be pointed at a device; playing on the default";
        gst_object_unref(out);
    }
    detail::onPipelineError(pipeline, this, [this, output = ++_outputGeneration] {
        // An error of an output already replaced says nothing about the current one.
        if (output != _outputGeneration || !_runner)
            return;
        qCWarning(lcRenderer) << "audio output failed";
        closeOutput();
        Q_EMIT outputLost();
    });
    _runner->start([] { qCWarning(lcRenderer) << "audio output refused to start"; });
    _track->feed()->addSink(_appsrc);
}

} // namespace zelmor::sfu
