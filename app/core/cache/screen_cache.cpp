/*
 * Creates two shared screen caches on first use: 30 minutes and 2 entries, 10 minutes and 64
 * entries.
 */
#include "core/cache/screen_cache.h"

namespace zelmor {

ScreenCache<QVariantList> &ChatConversationsCache::instance()
{
    static ScreenCache<QVariantList> cache(1'800'000, 2);
    return cache;
}

ScreenCache<QVariantMap> &PeerProfileCache::instance()
{
    static ScreenCache<QVariantMap> cache(600'000, 64);
    return cache;
}

} // namespace zelmor
