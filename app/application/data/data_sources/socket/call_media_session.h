#pragma once

#include "core/calling/call_voice_session.h"

#include <memory>

namespace zelmor {

class ChannelSocketNeighbours;
class CustomerAuthRemoteDataSource;
class LiveStateFeed;
class SharedPrefsStorageService;
class SocketService;

// A call's own media session: a fresh channel session turned into a call session.
class SocketServiceCallSocket final : public CallSocket
{
    Q_OBJECT
public:
    explicit SocketServiceCallSocket(std::unique_ptr<SocketService> service);
    ~SocketServiceCallSocket() override;

    void useCallAdmission(const QString &token, const QString &signalingUrl) override;
    void clearCallAdmission() override;
    QCoro::Task<> connect() override;
    QCoro::Task<> joinRoom(QString room, QString name) override;
    void startRecord() override;
    void stopRecord() override;
    void holdPlayback(bool held) override;
    QCoro::Task<LinkReading> readLink() override;
    CallQualityMetricsSnapshot callQualityMetricsSnapshot() override;
    void disconnect() override;
    void dispose() override;

    [[nodiscard]] SocketService &service() const { return *_service; }

private:
    std::unique_ptr<SocketService> _service;
};

// The call voice session's neighbours in this build: admissions from the customer API, media
// sessions on the channel socket's neighbours, and the process-wide audio route and sound cues.
class ProductionCallVoiceNeighbours final : public CallVoiceNeighbours
{
public:
    // `clock` drives the media sessions' limits and timers.
    ProductionCallVoiceNeighbours(SharedPrefsStorageService &prefs, std::shared_ptr<CustomerAuthRemoteDataSource> remote,
        std::shared_ptr<LiveStateFeed> liveState, std::shared_ptr<ChannelSocketNeighbours> socketNeighbours,
        Clock &clock = Clock::instance());

    QCoro::Task<RtcAdmissionResponseModel> admission(QString room) override;
    std::unique_ptr<CallSocket> newSocket() override;
    QCoro::Task<> takeCallAudio() override;
    QCoro::Task<> reapplyRoute() override;
    QCoro::Task<> releaseCallAudio() override;

private:
    SharedPrefsStorageService &_prefs;
    std::shared_ptr<CustomerAuthRemoteDataSource> _remote;
    std::shared_ptr<LiveStateFeed> _liveState;
    std::shared_ptr<ChannelSocketNeighbours> _socketNeighbours;
    Clock &_clock;
};

} // namespace zelmor
