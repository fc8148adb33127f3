#pragma once

#include "core/network/http_client.h"

#include <memory>

namespace zelmor {

// Long-lived clients that get fresh connections after the device changed network, so that no
// request reuses a socket of the old network.
class FreshHttpPool
{
public:
    // Lists the client once; a client that is gone drops out of the list.
    static void watch(const std::shared_ptr<HttpClient> &client);
    // New connections for every watched client; requests under way finish on the old ones.
    static void take();
    [[nodiscard]] static int watchedCount();
    // Empties the list (tests).
    static void clear();
};

} // namespace zelmor
