#pragma once

#include "application/domain/repositories/socket_repository.h"

#include <memory>

namespace zelmor {

class CustomerAuthRemoteDataSource;
class SharedPrefsStorageService;

class SocketRepositoryImpl final : public SocketRepository
{
public:
    SocketRepositoryImpl(std::shared_ptr<SocketService> socketService, std::shared_ptr<CustomerAuthRemoteDataSource> remoteDataSource,
        SharedPrefsStorageService &prefs);

    SocketService &socketService() override { return *_socketService; }

    QCoro::Task<> connect() override;
    QCoro::Task<> requestRtcAdmission(QString channelId) override;
    std::optional<QString> getSocketId() const override;
    PttFloorControlState currentFloorState() const override;
    QList<Participant> getParticipants() const override;

private:
    QString _discoverRtcSignalingUrl(const std::optional<QString> &url) const;

    std::shared_ptr<SocketService> _socketService;
    std::shared_ptr<CustomerAuthRemoteDataSource> _remoteDataSource;
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
