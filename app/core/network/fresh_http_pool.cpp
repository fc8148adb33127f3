/*
 * Holds a process-wide list of weak references to clients and swaps the connections of those still
 * alive on request. The list does not keep a client alive; expired entries are pruned when the
 * list is next used.
 */
#include "core/network/fresh_http_pool.h"

#include <vector>

namespace zelmor {

namespace {

std::vector<std::weak_ptr<HttpClient>> &watched()
{
    static std::vector<std::weak_ptr<HttpClient>> clients;
    return clients;
}

void dropGone()
{
    std::erase_if(watched(), [](const std::weak_ptr<HttpClient> &client) { return client.expired(); });
}

} // namespace

void FreshHttpPool::watch(const std::shared_ptr<HttpClient> &client)
{
    if (!client)
        return;
    dropGone();
    for (const auto &present : watched())
        if (present.lock() == client)
            return;
    watched().push_back(client);
}

void FreshHttpPool::take()
{
    dropGone();
    for (const auto &entry : watched()) {
        if (auto client = entry.lock()) {
            // A failure in one client must not keep the ones after it from getting new
            // connections.
            try {
                client->replaceAdapter();
            } catch (...) {
                // Closing the old connections is best effort.
            }
        }
    }
}

int FreshHttpPool::watchedCount()
{
    dropGone();
    return int(watched().size());
}

void FreshHttpPool::clear()
{
    watched().clear();
}

} // namespace zelmor
