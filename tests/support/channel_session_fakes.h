#pragma once

#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "core/live_state/live_state_feed.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/session_audio_renderers.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelmor::testing {

// Records what the channel socket told its neighbours, in order. The audio route generation
// is whatever the test sets.
class RecordingSocketNeighbours final : public ChannelSocketNeighbours
{
public:
    void accountLinkTakeOver() override { calls << QStringLiteral("takeOver"); }
    void accountLinkYield() override { calls << QStringLiteral("yield"); }
    void flushPendingSosEvents() override
    {
        calls << QStringLiteral("flushSos");
        if (onFlushSos)
            onFlushSos();
    }
    void configureAudioOutput() override { calls << QStringLiteral("audio"); }
    // The renderers go to the test's renderer set, as the production neighbours hand them on.
    void adoptRemoteRenderer(sfu::AudioRenderer &renderer) override { renderers->adopt(renderer); }
    void leaveChannelAudio() override { calls << QStringLiteral("leaveAudio"); }
    int audioRouteGeneration() const override { return routeGeneration; }
    QCoro::Task<> resetAudioRouteForChannel() override
    {
        calls << QStringLiteral("channelRoute");
        co_return;
    }
    bool isBlockedAccount(qint64 accountId) const override { return blocked.contains(accountId); }
    // The app's one audio route, as in the program.
    QMetaObject::Connection followSpeakerOutputMuted(QObject *context, std::function<void(bool muted)> onChange) override
    {
        return AudioRouteController::instance().followSpeakerOutputMuted(context, std::move(onChange));
    }
    QStringList calls;
    int routeGeneration = 0;
    QSet<qint64> blocked;
    std::shared_ptr<SessionAudioRenderers> renderers = std::make_shared<SessionAudioRenderers>();
    // Runs on every connect besides being recorded (the SOS reporter's replay, where a test wants it).
    std::function<void()> onFlushSos;
};

// Keeps every live event handed to it; publishes changes only when a test says so.
class RecordingLiveFeed final : public LiveStateFeed
{
public:
    bool handle(const QString &eventName, const QJsonValue &payload) override
    {
        events << qMakePair(eventName, payload);
        return false;
    }
    void refillNeeded(const QString &reason) override { refills << reason; }
    void publish(const LiveStateChange &change) { Q_EMIT changes(change); }
    QStringList refills;
    QList<QPair<QString, QJsonValue>> events;
};

} // namespace zelmor::testing
