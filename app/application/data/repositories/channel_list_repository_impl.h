#pragma once

#include "application/domain/repositories/channel_list_repository.h"
#include "core/customer_contract/customer_channel_models.h"

#include <memory>

namespace zelmor {

class ChannelsLocalDataSource;
class CustomerAuthRemoteDataSource;
class SharedPrefsStorageService;

// One server sync per call, written into the "channels" table and the preferences copy; the
// answer comes from the table, so the list stays on show offline.
class ChannelListRepositoryImpl final : public ChannelListRepository
{
public:
    ChannelListRepositoryImpl(std::shared_ptr<ChannelsLocalDataSource> local, std::shared_ptr<CustomerAuthRemoteDataSource> remote,
        SharedPrefsStorageService &prefs);

    QCoro::Task<Result<QList<ChannelEntity>>> getAllChannels() override;

private:
    // Either the server's answer or a failure.
    using ChannelSync = Either<Failure, CustomerChannelListResponseModel>;
    QCoro::Task<ChannelSync> _syncCustomerChannels();
    [[nodiscard]] std::optional<CustomerChannelListResponseModel> _cachedAnswer() const;

    std::shared_ptr<ChannelsLocalDataSource> _local;
    std::shared_ptr<CustomerAuthRemoteDataSource> _remote;
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
