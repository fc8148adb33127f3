/*
 * Keeps the channel selection state in step with the repository's list. Requested loads and live
 * changes both arrive as events in onEvent(), which reads the whole list again and emits loaded,
 * empty or error. A live change differs in being quiet, which leaves the current state up while
 * the read runs.
 */
#include "application/presentation/manager/blocs/channel_bloc/channel_bloc.h"

#include "application/domain/use_cases/channel/channel_use_cases.h"
#include "core/live_state/live_state_feed.h"

#include <QPointer>

namespace zelmor {

ChannelBloc::ChannelBloc(std::shared_ptr<GetAllChannelsUseCase> getAllChannels, std::shared_ptr<LiveStateFeed> liveState, QObject *parent)
    : StateHolder(ChannelInitial {}, parent)
    , _getAllChannels(std::move(getAllChannels))
    , _liveState(std::move(liveState))
{
    if (!_getAllChannels || !_liveState)
        throw StateError(QStringLiteral("ChannelBloc needs GetAllChannelsUseCase and the live state feed."));
    _liveSubscription = QObject::connect(
        _liveState.get(), &LiveStateFeed::changes, this, [this](const LiveStateChange &change) { onLiveChange(change); });
}

void ChannelBloc::close()
{
    QObject::disconnect(_liveSubscription);
    StateHolder::close();
}

void ChannelBloc::onLiveChange(const LiveStateChange &change)
{
    switch (change.action) {
    case LiveStateAction::channelGained:
    case LiveStateAction::channelUpdated:
    case LiveStateAction::accountUpdated:
    case LiveStateAction::refillNeeded:
        add(ChannelsChangedLive {});
        break;
    case LiveStateAction::channelLost:
        // The id travels with the event, but onEvent() does not read it: a loss reloads the full
        // list like the other changes.
        add(ChannelsChangedLive { change.channelId });
        break;
    default:
        break;
    }
}

QCoro::Task<> ChannelBloc::onEvent(ChannelEvent event)
{
    // This holder may be deleted during the read; the guard is null then, and the coroutine ends
    // before touching a member.
    QPointer<ChannelBloc> self(this);
    const bool quiet = std::holds_alternative<ChannelsChangedLive>(event);
    if (!quiet)
        emitState(ChannelLoading {});
    const auto result = co_await _getAllChannels->execute();
    if (!self)
        co_return;
    if (result.isRight()) {
        if (result.rightValue().isEmpty())
            emitState(ChannelEmpty {});
        else
            emitState(ChannelLoaded { result.rightValue() });
        co_return;
    }
    // A list on show stays on show when a quiet reload fails.
    if (quiet && std::holds_alternative<ChannelLoaded>(state()))
        co_return;
    // Comes after a failed requested load, or after a failed quiet one when no list is showing,
    // for example from ChannelEmpty.
    emitState(ChannelError { result.leftValue().message() });
}

} // namespace zelmor
