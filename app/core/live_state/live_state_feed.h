#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zelmor {

// What an account live event means to its listeners, in index order.
enum class LiveStateAction {
    channelGained,
    channelLost,
    channelUpdated,
    accountUpdated,
    membersUpdated,
    messageArrived,
    readStateMoved,
    refillNeeded,
    alertRaised,
    channelInviteMoved,
    preparedMessagesMoved,
    groupChatsMoved,
};

// One account live event as the server sent it.
struct LiveEvent
{
    QString eventName;
    QString eventId;
    std::optional<qint64> sequence;
    std::optional<QString> accountId;
    std::optional<QString> channelId;
    QVariantMap data;
};

struct LiveStateChange
{
    LiveStateAction action = LiveStateAction::refillNeeded;
    LiveEvent event;
    std::optional<QString> channelId;
};

// The one place both sockets hand their "live:" events to, and whose changes listeners follow.
// The live state service implements it.
class LiveStateFeed : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The eleven live events both sockets subscribe to, in their order.
    static const QStringList eventNames;

    // One live event with its first payload value; true when a change was published.
    virtual bool handle(const QString &eventName, const QJsonValue &payload) = 0;
    // Listeners reload over HTTP: the client itself found it may have missed events.
    virtual void refillNeeded(const QString &reason) = 0;

Q_SIGNALS:
    // Delivered after handle() returned, in publication order; nothing is replayed.
    void changes(const zelmor::LiveStateChange &change);
};

} // namespace zelmor
