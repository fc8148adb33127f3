#pragma once

#include "core/services/tts/cli_009_speech.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace zelmor {

class ChannelAudioRenderers;

// Lowers the channel's voice renderers; overlapping runs lower once and restore once.
class Cli009RendererChannelAudioDucker final : public Cli009ChannelAudioDucker
{
public:
    using RendererSource = std::function<std::shared_ptr<ChannelAudioRenderers>()>;
    static constexpr double duckedVolume = 0.35;
    static constexpr double normalVolume = 1.0;

    explicit Cli009RendererChannelAudioDucker(RendererSource source);
    QCoro::Task<> runWhileDucked(Action action) override;
    [[nodiscard]] int count() const { return _count; }

    // Ends one run (exposed so an unmatched end can be tested: it touches nothing).
    QCoro::Task<> end();

private:
    QCoro::Task<> begin();
    static QCoro::Task<> setVolume(std::shared_ptr<ChannelAudioRenderers> renderers, double volume);

    RendererSource _source;
    int _count = 0;
    std::shared_ptr<ChannelAudioRenderers> _held;
};

// Runs the action alone.
class Cli009NoopChannelAudioDucker final : public Cli009ChannelAudioDucker
{
public:
    QCoro::Task<> runWhileDucked(Action action) override;
};

// The renderer ducker when the media session has registered its renderers, else the no-op one.
std::shared_ptr<Cli009ChannelAudioDucker> buildDefaultCli009ChannelAudioDucker();

} // namespace zelmor
