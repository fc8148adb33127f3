#pragma once

#include "application/domain/entities/channel_entity.h"
#include "core/helper/either.h"

#include <QCoroTask>
#include <QList>

namespace zelmor {

class ChannelListRepository
{
public:
    virtual ~ChannelListRepository();
    // Syncs with the server, then answers the stored list (or what is left of it). Never throws.
    virtual QCoro::Task<Result<QList<ChannelEntity>>> getAllChannels() = 0;
};

} // namespace zelmor
