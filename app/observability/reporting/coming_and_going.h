#pragma once

#include "core/time/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class HttpClient;
class SharedPrefsStorageService;

// Tells the customer server when the app was opened, closed, signed out or killed. Each event
// is kept in a queue of its own first and leaves it only once the server accepted its key. A
// place goes with an event only while the location policy allows positions.
class ComingAndGoing
{
public:
    static inline const QString presenceEventsPath = QStringLiteral("/presence/events");
    static inline const QString installKey = QStringLiteral("coming_and_going_install");
    static inline const QString sweptAwayKey = QStringLiteral("zelmor_swept_away_at");
    static inline const QString lastLatKey = QStringLiteral("coming_and_going_last_lat");
    static inline const QString lastLngKey = QStringLiteral("coming_and_going_last_lng");
    static inline const QString lastPlaceAtKey = QStringLiteral("coming_and_going_last_place_at");
    static constexpr int queueCapacity = 500;
    static constexpr qint64 eventLifetimeMs = 2'592'000'000; // 30 days
    static constexpr qint64 positionWaitMs = 600;

    struct Place
    {
        std::optional<QDateTime> at;
        std::optional<double> latitude;
        std::optional<double> longitude;
    };

    // Without `http` the batch goes through the customer API client for the trusted base.
    explicit ComingAndGoing(SharedPrefsStorageService &prefs, Clock &clock = Clock::instance(), std::shared_ptr<HttpClient> http = nullptr);

    // The process-wide instance, bound to the app's store.
    static ComingAndGoing &of(SharedPrefsStorageService &prefs);

    QCoro::Task<> noteOpened();
    QCoro::Task<> noteLeaving();
    // Waits until the batch went out (or failed), while the session token still exists.
    QCoro::Task<> noteSignedOut();
    void watchForLeaving() { }
    QCoro::Task<> pickUpWhatThePhoneNoted();
    // Answers how many events the server accepted.
    QCoro::Task<int> sendWhatIsWaiting();
    // The last place the channel session shared.
    QCoro::Task<> theyAreAt(double latitude, double longitude);
    // All three absent when nothing usable is stored (0,0 counts as nothing).
    static Place lastKnownPlace(const SharedPrefsStorageService &prefs);

    // The queue's key for the active account scope.
    [[nodiscard]] QString storageKey() const;

private:
    QCoro::Task<> _note(QString kind, std::optional<QDateTime> moment, bool waitForSend);
    QCoro::Task<QString> _installId();

    SharedPrefsStorageService &_prefs;
    Clock &_clock;
    std::shared_ptr<HttpClient> _http;
    bool _sending = false;
};

} // namespace zelmor
