#pragma once

#include "core/live_state/live_state_events.h"
#include "core/live_state/live_state_feed.h"

#include <QStringList>

#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

// What the live events tell the picture and profile areas. The program registers
// ProductionLiveProfileNeighbours; tests give a recorder.
class LiveProfileNeighbours
{
public:
    virtual ~LiveProfileNeighbours();
    // The person's shown pictures reload; ids of 0 or below are ignored by the store.
    virtual void somebodyChangedTheirPicture(qint64 personId) = 0;
    // The signed-in user's own picture changed.
    virtual void ownPictureChanged() = 0;
    // Screens that show the own picture or name reload.
    virtual void ownProfileChanged() = 0;
};

// The one de-duplicated, ordered stream of account live events that both sockets feed.
class LiveStateService final : public LiveStateFeed
{
    Q_OBJECT
public:
    static constexpr int alertKeyCapacity = 100;

    // `prefs`, when given, names the signed-in account: the gate starts afresh whenever the
    // server or account behind the events changes.
    explicit LiveStateService(
        std::shared_ptr<LiveProfileNeighbours> profile, const SharedPrefsStorageService *prefs = nullptr, QObject *parent = nullptr);

    bool handle(const QString &eventName, const QJsonValue &payload) override;
    // Publishes a refill made by the client, with data {"reason": reason}.
    void refillNeeded(const QString &reason) override;
    // A new sign-in: sequence numbers and remembered event ids start afresh.
    void resetGate();

    [[nodiscard]] const LiveEventGate &gate() const { return _gate; }

private:
    void publish(LiveStateChange change);
    bool firstTimeSeeingAlert(const LiveEvent &event);
    void followTheAccount();
    void somebodyMayHaveANewPicture(const LiveEvent &event);

    std::shared_ptr<LiveProfileNeighbours> _profile;
    const SharedPrefsStorageService *_prefs;
    LiveEventGate _gate;
    // The server and account the gate's numbers belong to; none before the first event.
    std::optional<QString> _gateScope;
    QStringList _seenAlerts;
};

} // namespace zelmor
