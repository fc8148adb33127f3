#pragma once

// Uploads the location observations kept in the offline payload queue while the device was
// offline, in batches, and removes each one the server settled.
#include "core/time/clock.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace zelmor {

class HttpClient;
class OfflinePayloadGuard;
class SharedPrefsStorageService;

class ObservationRecorder
{
public:
    static constexpr int batchSize = 200;
    static constexpr int queueCapacity = 500;

    // Without a client the shared customer API client of the stored base is used.
    ObservationRecorder(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<const OfflinePayloadGuard> guard,
        Clock &clock = Clock::instance(), std::shared_ptr<HttpClient> client = nullptr);

    // The number of queue items removed. A failed upload ends the run with what was removed so
    // far; a queue that cannot be read or written fails.
    QCoro::Task<int> flush(QString accountId);

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<const OfflinePayloadGuard> _guard;
    Clock &_clock;
    std::shared_ptr<HttpClient> _client;
};

} // namespace zelmor
