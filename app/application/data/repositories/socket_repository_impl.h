/*
 * Declares the socket repository: a thin layer over a shared channel session, plus the request and
 * storage of RTC admissions. Admissions pass through two static helpers that get everything they
 * need as arguments. They have to stay free of this object, because the refresher registered by
 * the constructor belongs to the session, which may outlive the repository.
 */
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

    // The reference is valid only while something shares ownership of the session; the constructor
    // refuses a null one, so there is an object to dereference.
    SocketService &socketService() override { return *_socketService; }

    QCoro::Task<> connect() override;
    QCoro::Task<> requestRtcAdmission(QString channelId) override;
    std::optional<QString> getSocketId() const override;
    PttFloorControlState currentFloorState() const override;
    QList<Participant> getParticipants() const override;

    QCoro::Task<> joinRoom(QString room, QString name) override;
    void closeSocketForSwitch() override;
    void leaveChannel() override;
    QCoro::Task<> ensureChannelSession() override;
    void restoreJoinedSessionSnapshot(const QString &name, const QString &room) override;
    QCoro::Task<> push(QString room, QString name) override;
    QCoro::Task<> release(QString room, QString name) override;
    void startRecord() override;
    void stopRecord() override;
    QCoro::Task<bool> shouldStartPttBackgroundService(QString name, QString room) override;
    void pttWhispering(const QString &socketId) override;
    void endPttWhispering() override;
    void whisper(bool enabled) override;
    QCoro::Task<> startSOS() override;
    QCoro::Task<> endSOS() override;
    void handleStatus(const QString &room, const QString &name, const QString &socketId, bool raised) override;
    QCoro::Task<bool> message(QString room, QString name, QString socketId, QString message) override;
    QCoro::Task<bool> privateMessage(QString message, QString receiver) override;
    void sendLocation(double latitude, double longitude) override;

private:
    // The arguments are taken by value because the coroutine can outlive the caller's variables.
    // The wrapper copies only the reference, so the preferences themselves must last until the
    // task ends.
    static QCoro::Task<> _storeFreshAdmission(std::shared_ptr<CustomerAuthRemoteDataSource> remote,
        std::reference_wrapper<SharedPrefsStorageService> prefs, bool plainLoopback, QString channelId);
    static QString _discoverRtcSignalingUrl(const SharedPrefsStorageService &prefs, bool plainLoopback, const std::optional<QString> &url);

    std::shared_ptr<SocketService> _socketService;
    std::shared_ptr<CustomerAuthRemoteDataSource> _remoteDataSource;
    // Not owned: it must outlive this object and the session's refresher.
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
