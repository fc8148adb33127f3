#pragma once

#include "core/network/http_client.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The one cached client for the customer API base in force, with the transport-security step and
// then the session-renewing auth step, both from its building. Callers add the session token to
// their bodies themselves.
class CustomerApiClient
{
public:
    static constexpr qint64 connectTimeoutMs = 15'000;
    static constexpr qint64 receiveTimeoutMs = 20'000;
    static constexpr qint64 sendTimeoutMs = 20'000;

    static CustomerApiClient &instance();

    // The shared client for the trusted base now (read afresh on every call); with no trusted
    // server, a client that refuses every request with "trusted_customer_bootstrap_required".
    // A client built for another base is closed without force: its requests under way finish.
    std::shared_ptr<HttpClient> clientFor(SharedPrefsStorageService &prefs);
    // The stored session token, as stored, when it is not blank.
    QCoro::Task<std::optional<QString>> token(std::reference_wrapper<SharedPrefsStorageService> prefs);
    // Closes (without force) and forgets the cached client.
    void reset();
    // Per-request options that only lengthen the receive limit (uploads).
    static HttpOptions timeouts(qint64 receiveTimeoutMs);
    // The report client's limits (problem reports, the own profile record): longer than the
    // client's own, for bodies that carry files.
    static constexpr qint64 reportConnectTimeoutMs = 20'000;
    static constexpr qint64 reportSendTimeoutMs = 30'000;
    static constexpr qint64 reportReceiveTimeoutMs = 30'000;
    static HttpOptions reportTimeouts();
    static HttpClientOptions clientOptions(const QString &baseUrl);

    [[nodiscard]] std::optional<QString> cachedBase() const { return _cachedBase; }

private:
    std::shared_ptr<HttpClient> _cached;
    std::optional<QString> _cachedBase;
};

} // namespace zelmor
