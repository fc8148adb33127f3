#pragma once

#include "application/domain/entities/channel_entity.h"
#include "core/helper/either.h"

#include <QCoroTask>
#include <QList>

#include <memory>

namespace zelmor {

class ChannelListRepository;

// The state holders' one way to the channel list. Any failure reaches them as a DatabaseFailure
// with the repository's message: they read only the message.
class GetAllChannelsUseCase
{
public:
    explicit GetAllChannelsUseCase(std::shared_ptr<ChannelListRepository> repository);
    QCoro::Task<Result<QList<ChannelEntity>>> execute();

private:
    std::shared_ptr<ChannelListRepository> _repository;
};

// Registered for the channel screens to come; they carry no operation yet.
struct GetChannelByNameParams
{
    QString name;
};
struct GetChannelByIdParams
{
    qint64 id = 0;
};
struct DeleteChannelParams
{
    qint64 id = 0;
};
struct RenameChannelParams
{
    qint64 id = 0;
    QString name;
};
struct CreateChannelParams
{
    QString name;
};

class GetChannelByNameUseCase
{
};
class GetChannelByIdUseCase
{
};
class DeleteChannelUseCase
{
};
class RenameChannelUseCase
{
};
class CreateChannelUseCase
{
};

} // namespace zelmor
