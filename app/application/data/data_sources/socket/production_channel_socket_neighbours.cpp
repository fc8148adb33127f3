#include "application/data/data_sources/socket/production_channel_socket_neighbours.h"

#include "core/async/async.h"
#include "core/live_state/account_live_link.h"
#include "core/services/audio/audio_route_controller.h"

#include <QLoggingCategory>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcNeighbours, "zelmor.session")
}

ProductionChannelSocketNeighbours::ProductionChannelSocketNeighbours(AccountLiveLink &link, AudioRouteController &audio)
    : _link(link)
    , _audio(audio)
{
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
    // The SOS event reporter is not in this build yet; its flush goes here when it lands.
    qCWarning(lcNeighbours) << "queued SOS event reports were not flushed: no SOS event reporter in this build";
}

void ProductionChannelSocketNeighbours::configureAudioOutput()
{
    startDetached(_audio.reapply(), QStringLiteral("ChannelSocketNeighbours.audio"));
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
