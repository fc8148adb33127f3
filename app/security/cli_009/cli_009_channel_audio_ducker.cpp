#include "security/cli_009/cli_009_channel_audio_ducker.h"

#include "core/di/service_locator.h"
#include "core/services/audio/channel_audio_renderers.h"

#include <QtGlobal>

namespace zelmor {

Cli009RendererChannelAudioDucker::Cli009RendererChannelAudioDucker(RendererSource source)
    : _source(std::move(source))
{ }

QCoro::Task<> Cli009RendererChannelAudioDucker::setVolume(std::shared_ptr<ChannelAudioRenderers> renderers, double volume)
{
    if (!renderers)
        co_return;
    try {
        co_await renderers->setVolume(qBound(0.0, volume, 1.0));
    } catch (...) {
        // renderers that are gone keep the volume they had; the speech goes on
    }
}

QCoro::Task<> Cli009RendererChannelAudioDucker::begin()
{
    ++_count;
    if (_count != 1)
        co_return;
    try {
        _held = _source();
    } catch (...) {
        _held.reset();
    }
    co_await setVolume(_held, duckedVolume);
}

QCoro::Task<> Cli009RendererChannelAudioDucker::end()
{
    if (_count == 0)
        co_return;
    --_count;
    if (_count != 0)
        co_return;
    // The renderers lowered at the first begin are the ones restored.
    auto held = std::move(_held);
    _held.reset();
    co_await setVolume(held, normalVolume);
}

QCoro::Task<> Cli009RendererChannelAudioDucker::runWhileDucked(Action action)
{
    co_await begin();
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await end();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> Cli009NoopChannelAudioDucker::runWhileDucked(Action action)
{
    co_await action();
}

std::shared_ptr<Cli009ChannelAudioDucker> buildDefaultCli009ChannelAudioDucker()
{
    static const auto noop = std::make_shared<Cli009NoopChannelAudioDucker>();
    if (!sl().isRegistered<ChannelAudioRenderers>())
        return noop;
    // Looked up at each first begin, not here: the media session may replace its renderers.
    return std::make_shared<Cli009RendererChannelAudioDucker>([] { return sl().get<ChannelAudioRenderers>(); });
}

} // namespace zelmor
