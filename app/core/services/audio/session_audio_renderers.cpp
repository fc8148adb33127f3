/*
 * Keeps one output device and one volume for a changing set of voice renderers. Both setters store
 * the value and pass it to the living renderers, and adopt() gives the stored values to a
 * newcomer.
 */
#include "core/services/audio/session_audio_renderers.h"

#include "core/helper/errors/errors.h"

#include "sfu/audio_renderer.h"
#include "sfu/media_stream.h"

#include <cmath>

namespace zelmor {

void SessionAudioRenderers::prune()
{
    // A deleted renderer leaves a null pointer behind; the loops below rely on this removal and
    // dereference without a check.
    _renderers.removeIf([](const QPointer<sfu::AudioRenderer> &renderer) { return renderer.isNull(); });
}

int SessionAudioRenderers::size()
{
    prune();
    return int(_renderers.size());
}

void SessionAudioRenderers::adopt(sfu::AudioRenderer &renderer)
{
    prune();
    if (!_renderers.contains(&renderer))
        _renderers.append(&renderer);
    renderer.setOutputDevice(_deviceId.value_or(QString()));
    renderer.setVolume(_volume);
}

void SessionAudioRenderers::setOutputDevice(const std::optional<QString> &deviceId)
{
    _deviceId = deviceId && !deviceId->isEmpty() ? deviceId : std::nullopt;
    prune();
    for (const auto &renderer : std::as_const(_renderers))
        renderer->setOutputDevice(_deviceId.value_or(QString()));
}

QCoro::Task<> SessionAudioRenderers::setVolume(double volume)
{
    // NaN would pass both range comparisons, hence the finiteness test. A refused value such as
    // 1.2 leaves the stored volume unchanged.
    if (!std::isfinite(volume) || volume < 0.0 || volume > 1.0)
        throw ArgumentError(QStringLiteral("a channel volume lies between 0 and 1, not %1").arg(volume));
    _volume = volume;
    prune();
    for (const auto &renderer : std::as_const(_renderers))
        renderer->setVolume(volume);
    co_return;
}

} // namespace zelmor
