/*
 * Loads the channel list into a single state value that carries the loading flag, the channels and
 * the last failure together. Every event runs the same full load.
 */
#include "application/presentation/manager/blocs/channel_list/channel_list_bloc.h"

#include "application/domain/use_cases/channel/channel_use_cases.h"

#include <QPointer>

namespace zelmor {

ChannelListBloc::ChannelListBloc(std::shared_ptr<GetAllChannelsUseCase> getAllChannels, QObject *parent)
    : StateHolder(ChannelListState {}, parent)
    , _getAllChannels(std::move(getAllChannels))
{
    if (!_getAllChannels)
        throw StateError(QStringLiteral("ChannelListBloc needs GetAllChannelsUseCase."));
}

QCoro::Task<> ChannelListBloc::onEvent(ChannelListEvent)
{
    QPointer<ChannelListBloc> self(this);
    // Keeps the channels loaded earlier in the state during the reload and clears the earlier
    // failure.
    emitState(state().copyWith(true));
    const auto result = co_await _getAllChannels->execute();
    if (!self)
        co_return;
    // An empty answer still replaces the old channels, since the optional is set; a failure passes
    // nullopt and keeps them.
    if (result.isRight())
        emitState(state().copyWith(false, result.rightValue()));
    else
        emitState(state().copyWith(false, std::nullopt, result.leftValue()));
}

} // namespace zelmor
