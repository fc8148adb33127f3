// The sound server that capture and playback go through. When the microphone or an output
// fails and the server does not answer, voice is not available: the dead capture and outputs
// are let go of (a dead connection held open would be reused by the next output) and the server
// is asked twice a second whether it is back; then every output and the microphone open anew.
#include "application/data/data_sources/socket/socket_service.h"
#include "core/services/audio/voice_trace.h"
#include "sfu/audio_renderer.h"
#include "sfu/media_stream.h"
#include "sfu/producer.h"
#include "sfu/transport.h"

namespace zelmor {

void SocketService::_watchCapture(sfu::MediaStream *stream)
{
    const auto tracks = stream ? stream->audioTracks() : QList<sfu::MediaStreamTrack *>();
    if (tracks.isEmpty())
        return;
    QObject::connect(tracks.first(), &sfu::MediaStreamTrack::mutedChanged, this, [this](bool muted) {
        if (muted)
            _checkSoundServer(QStringLiteral("capture_failed"));
    });
}

void SocketService::_watchPlayback(sfu::AudioRenderer *renderer)
{
    QObject::connect(renderer, &sfu::AudioRenderer::outputLost, this, [this] { _checkSoundServer(QStringLiteral("playback_failed")); });
}

void SocketService::_checkSoundServer(const QString &why)
{
    if (_disposed || _soundLost || _soundAsking)
        return;
    startDetached(_confirmSoundLoss(why), QStringLiteral("SocketService.confirmSoundLoss"));
}

QCoro::Task<bool> SocketService::_askTheSoundServer()
{
    const auto guard = _lifetime.guard();
    _soundAsking = true;
    const bool answers = co_await sfu::soundServerReachable();
    if (guard)
        _soundAsking = false;
    co_return answers;
}

QCoro::Task<> SocketService::_confirmSoundLoss(QString why)
{
    const auto guard = _lifetime.guard();
    const bool answers = co_await _askTheSoundServer();
    if (!guard)
        co_return;
    if (answers || _soundLost || _disposed) {
        // A device of its own failed; the watchdogs of the voice path deal with that.
        VoiceTrace::event(QStringLiteral("sound.failure_with_server_up"), { { QStringLiteral("why"), why } });
        co_return;
    }
    _soundLost = true;
    _traceVoice(QStringLiteral("sound.server_lost"), { { QStringLiteral("why"), why } });
    // The producer stays: it sends nothing meanwhile, and the return replaces it.
    _stopMicrophone();
    for (const auto &renderer : std::as_const(_remoteRenderers))
        if (renderer)
            renderer->closeOutput();
    Q_EMIT voiceAvailabilityChanged(false);
    _soundProbe = std::make_unique<Ticker>(_clock, soundServerProbeMs, this, [this] {
        if (!_soundAsking)
            startDetached(_probeSoundServer(), QStringLiteral("SocketService.probeSoundServer"));
    });
}

QCoro::Task<> SocketService::_probeSoundServer()
{
    const auto guard = _lifetime.guard();
    const bool answers = co_await _askTheSoundServer();
    if (!guard)
        co_return;
    if (!answers || !_soundLost || !_soundProbe)
        co_return;
    _soundProbe.reset();
    _traceVoice(QStringLiteral("sound.server_back"));
    for (const auto &renderer : std::as_const(_remoteRenderers))
        if (renderer)
            renderer->reopenOutput();
    // Without channel media there is nothing to capture for; the next join opens the microphone.
    if (_sendTransport) {
        co_await _reopenCapture(QStringLiteral("sound.reopening_microphone"));
        if (!guard)
            co_return;
    }
    _soundLost = false;
    Q_EMIT voiceAvailabilityChanged(true);
    // Gone again while the microphone opened: its failure found the server still counted lost.
    if (_sendTransport && !_localVoiceIsLive())
        _checkSoundServer(QStringLiteral("capture_failed_on_return"));
}

} // namespace zelmor
