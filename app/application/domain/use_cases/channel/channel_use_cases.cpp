#include "application/domain/use_cases/channel/channel_use_cases.h"

#include "application/domain/repositories/channel_list_repository.h"
#include "core/helper/errors/errors.h"

namespace zelmor {

GetAllChannelsUseCase::GetAllChannelsUseCase(std::shared_ptr<ChannelListRepository> repository)
    : _repository(std::move(repository))
{
    if (!_repository)
        throw StateError(QStringLiteral("GetAllChannelsUseCase needs the channel list repository."));
}

QCoro::Task<Result<QList<ChannelEntity>>> GetAllChannelsUseCase::execute()
{
    // The page that asked may go (a sign-out) while the list is on its way: the read keeps its
    // repository until it ends.
    const std::shared_ptr<ChannelListRepository> repository = _repository;
    const auto result = co_await repository->getAllChannels();
    if (result.isLeft())
        co_return Result<QList<ChannelEntity>>::left(DatabaseFailure(result.leftValue().message()));
    co_return result;
}

} // namespace zelmor
