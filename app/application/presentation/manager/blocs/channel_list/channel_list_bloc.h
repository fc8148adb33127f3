#pragma once

#include "application/domain/entities/channel_entity.h"
#include "core/helper/errors/failures.h"
#include "core/state/state_holder.h"

#include <QList>

#include <memory>
#include <optional>

namespace zelmor {

class GetAllChannelsUseCase;

struct LoadChannelList
{
    bool operator==(const LoadChannelList &) const = default;
};
using ChannelListEvent = LoadChannelList;

struct ChannelListState
{
    bool loading = false;
    QList<ChannelEntity> channels;
    std::optional<Failure> failure;

    // The loading flag is always the given one; `channels` stays unless given; `failure` is
    // always replaced, so it goes when not given.
    [[nodiscard]] ChannelListState copyWith(bool loadingNow, std::optional<QList<ChannelEntity>> newChannels = std::nullopt,
        std::optional<Failure> newFailure = std::nullopt) const
    {
        return { loadingNow, newChannels ? *newChannels : channels, std::move(newFailure) };
    }

    bool operator==(const ChannelListState &other) const
    {
        const auto sameFailure = [](const std::optional<Failure> &a, const std::optional<Failure> &b) {
            return a.has_value() == b.has_value() && (!a || (a->kind() == b->kind() && a->message() == b->message()));
        };
        return loading == other.loading && channels == other.channels && sameFailure(failure, other.failure);
    }
};

// The talk screen's channel list and dial; one instance lives for the whole run.
class ChannelListBloc : public StateHolder<ChannelListState, ChannelListEvent>
{
public:
    explicit ChannelListBloc(std::shared_ptr<GetAllChannelsUseCase> getAllChannels, QObject *parent = nullptr);

protected:
    QCoro::Task<> onEvent(ChannelListEvent event) override;

private:
    std::shared_ptr<GetAllChannelsUseCase> _getAllChannels;
};

} // namespace zelmor
