#pragma once

#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "core/live_state/account_live_link.h"

#include <memory>
#include <optional>

namespace zelmor {

class AudioRouteController;
class SessionAudioRenderers;
class CustomerAuthRemoteDataSource;

// The account link's admission from the customer API. Its token goes only where the channel
// socket would send its own: plain "ws" to this machine only with `plainLoopback` (development
// builds by default), like the channel socket.
class CustomerLiveLinkAdmissions final : public LiveLinkAdmissions
{
public:
    explicit CustomerLiveLinkAdmissions(std::shared_ptr<CustomerAuthRemoteDataSource> remote, std::optional<bool> plainLoopback = {});
    QCoro::Task<LiveLinkAdmission> admit() override;

private:
    std::shared_ptr<CustomerAuthRemoteDataSource> _remote;
    bool _plainLoopback;
};

// The channel socket's neighbours in this build: the process-wide account live link and audio
// route controller, and the channel's renderers that route moves.
class ProductionChannelSocketNeighbours final : public ChannelSocketNeighbours
{
public:
    ProductionChannelSocketNeighbours(AccountLiveLink &link, AudioRouteController &audio, std::shared_ptr<SessionAudioRenderers> renderers);

    void accountLinkTakeOver() override;
    void accountLinkYield() override;
    void flushPendingSosEvents() override;
    void configureAudioOutput() override;
    void adoptRemoteRenderer(sfu::AudioRenderer &renderer) override;
    void leaveChannelAudio() override;
    [[nodiscard]] int audioRouteGeneration() const override;
    QCoro::Task<> resetAudioRouteForChannel() override;
    [[nodiscard]] bool isBlockedAccount(qint64 accountId) const override;
    QMetaObject::Connection followSpeakerOutputMuted(QObject *context, std::function<void(bool muted)> onChange) override;

private:
    AccountLiveLink &_link;
    AudioRouteController &_audio;
    std::shared_ptr<SessionAudioRenderers> _renderers;
};

} // namespace zelmor
