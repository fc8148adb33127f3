#pragma once

#include "application/domain/entities/channel_entity.h"
#include "core/state/state_holder.h"

#include <QList>

#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

class GetAllChannelsUseCase;
class LiveStateFeed;
struct LiveStateChange;

struct LoadChannelsRequested
{
    bool operator==(const LoadChannelsRequested &) const = default;
};
// A live change touched the channels: reload without a loading state.
struct ChannelsChangedLive
{
    std::optional<QString> channelId;
    bool operator==(const ChannelsChangedLive &) const = default;
};
using ChannelEvent = std::variant<LoadChannelsRequested, ChannelsChangedLive>;

struct ChannelInitial
{
    bool operator==(const ChannelInitial &) const = default;
};
struct ChannelLoading
{
    bool operator==(const ChannelLoading &) const = default;
};
struct ChannelLoaded
{
    QList<ChannelEntity> channels;
    bool operator==(const ChannelLoaded &) const = default;
};
struct ChannelEmpty
{
    bool operator==(const ChannelEmpty &) const = default;
};
struct ChannelError
{
    QString message;
    bool operator==(const ChannelError &) const = default;
};
using ChannelState = std::variant<ChannelInitial, ChannelLoading, ChannelLoaded, ChannelEmpty, ChannelError>;

// The channel selection page's list; reloads quietly when live events say channels or the
// account changed.
class ChannelBloc : public StateHolder<ChannelState, ChannelEvent>
{
public:
    ChannelBloc(std::shared_ptr<GetAllChannelsUseCase> getAllChannels, std::shared_ptr<LiveStateFeed> liveState, QObject *parent = nullptr);

    // Ends the live subscription, then closes.
    void close() override;

protected:
    QCoro::Task<> onEvent(ChannelEvent event) override;

private:
    void onLiveChange(const LiveStateChange &change);

    std::shared_ptr<GetAllChannelsUseCase> _getAllChannels;
    std::shared_ptr<LiveStateFeed> _liveState;
    QMetaObject::Connection _liveSubscription;
};

} // namespace zelmor
