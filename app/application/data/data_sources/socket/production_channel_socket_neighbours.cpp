/*
 * Connects the channel socket to the account live link, the audio route, the channel's renderers
 * and the block list, and fetches the admission the live link connects with. Calls that can be
 * answered at once go straight to the object responsible. Tasks behind a void method are started
 * detached, each under its own label, so the socket's handlers do not wait for them;
 * resetAudioRouteForChannel is awaited by its caller instead. The link and the audio controller
 * are held by reference and must outlive this object, while the renderers are shared.
 */
#include "application/data/data_sources/socket/production_channel_socket_neighbours.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "core/async/async.h"
#include "core/chat/blocked_users.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/customer_error_taxonomy.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/account_live_link.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/session_audio_renderers.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "observability/reporting/customer_sos_event_reporter.h"
#include "trust/trust.h"

namespace zelmor {

// Only an unset `plainLoopback` falls back to the development trust setting; an explicit false
// stays false in a development build too.
CustomerLiveLinkAdmissions::CustomerLiveLinkAdmissions(
    std::shared_ptr<CustomerAuthRemoteDataSource> remote, std::optional<bool> plainLoopback)
    : _remote(std::move(remote))
    , _plainLoopback(plainLoopback.value_or(trust::developmentTrustEnabled()))
{ }

QCoro::Task<LiveLinkAdmission> CustomerLiveLinkAdmissions::admit()
{
    // Copied before the wait because this object may be destroyed while the request is out;
    // nothing after the co_await touches a member.
    auto remote = _remote;
    const bool plainLoopback = _plainLoopback;
    const RtcAdmissionResponseModel answer = co_await remote->requestRtcAdmission(QStringLiteral("presence"), QStringLiteral("presence"));
    // Absent fields become empty strings. Only the address is trimmed, so the check below and the
    // caller see the same text.
    LiveLinkAdmission admission { answer.signalingUrl.value_or(QString()).trimmed(), answer.rtcAdmissionToken.value_or(QString()) };
    // An empty address skips this check and is returned as it is. A refused one ends in an
    // exception, so its token never reaches the caller.
    if (!admission.signalingUrl.isEmpty()
        && !SocketService::acceptsSignalingUrl(*sl().get<SharedPrefsStorageService>(), admission.signalingUrl, plainLoopback))
        throw AccountRepositoryException::fromCustomerError(
            CustomerErrorClassification::fromRtcAdmissionDenial(QStringLiteral("invalid_rtc_admission")));
    co_return admission;
}

ProductionChannelSocketNeighbours::ProductionChannelSocketNeighbours(
    AccountLiveLink &link, AudioRouteController &audio, std::shared_ptr<SessionAudioRenderers> renderers)
    : _link(link)
    , _audio(audio)
    , _renderers(std::move(renderers))
{
    // Refused here because adoptRemoteRenderer dereferences the pointer without a check.
    if (!_renderers)
        throw StateError(QStringLiteral("the channel socket's neighbours need the channel's renderers"));
}

void ProductionChannelSocketNeighbours::accountLinkTakeOver()
{
    _link.takeOverFromChannelSocket();
}

void ProductionChannelSocketNeighbours::accountLinkYield()
{
    _link.yieldToChannelSocket();
}

void ProductionChannelSocketNeighbours::flushPendingSosEvents()
{
    // The reporter is looked up inside the started task: a failure there goes to the guarded
    // zone instead of out of the connect handler, where it would keep the live link from yielding.
    auto flush = []() -> QCoro::Task<> { co_await sl().get<CustomerSosEventReporter>()->flushPending(); };
    // The lambda captures nothing, so the task can run on after this local closure is gone.
    startDetached(flush(), QStringLiteral("ChannelSocketNeighbours.sosEvents"));
}

bool ProductionChannelSocketNeighbours::isBlockedAccount(qint64 accountId) const
{
    return BlockedUsers::instance().isBlocked(accountId);
}

QMetaObject::Connection ProductionChannelSocketNeighbours::followSpeakerOutputMuted(
    QObject *context, std::function<void(bool muted)> onChange)
{
    return _audio.followSpeakerOutputMuted(context, std::move(onChange));
}

void ProductionChannelSocketNeighbours::configureAudioOutput()
{
    startDetached(_audio.reapply(), QStringLiteral("ChannelSocketNeighbours.audio"));
}

void ProductionChannelSocketNeighbours::adoptRemoteRenderer(sfu::AudioRenderer &renderer)
{
    _renderers->adopt(renderer);
}

void ProductionChannelSocketNeighbours::leaveChannelAudio()
{
    // Two separate tasks: the sound cues are told without waiting for the route to finish leaving.
    startDetached(_audio.leaveChannelAudio(), QStringLiteral("ChannelSocketNeighbours.leaveAudio"));
    startDetached(AudioPlayerHelper::setInVoiceSession(false), QStringLiteral("ChannelSocketNeighbours.voiceSession"));
}

int ProductionChannelSocketNeighbours::audioRouteGeneration() const
{
    return _audio.routeGeneration();
}

QCoro::Task<> ProductionChannelSocketNeighbours::resetAudioRouteForChannel()
{
    co_await _audio.resetToChannelDefault();
}

} // namespace zelmor
