#pragma once

#include "core/time/clock.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace zelmor {

// A small in-memory cache with a time to live and a size bound, from which screens fill
// themselves before they reload.
template <typename T> class ScreenCache
{
public:
    ScreenCache(qint64 timeToLiveMs, int capacity, Clock *clock = nullptr)
        : _ttlMs(timeToLiveMs)
        , _capacity(capacity)
        , _clock(clock)
    { }

    void write(const QString &key, T value)
    {
        _entries.insert(key, Entry { std::move(value), clock().monotonicMs() });
        while (_entries.size() > _capacity) {
            auto oldest = _entries.begin();
            for (auto it = _entries.begin(); it != _entries.end(); ++it) {
                if (it->writtenMs < oldest->writtenMs)
                    oldest = it;
            }
            _entries.erase(oldest);
        }
    }

    // None when absent or older than the time to live (an old entry is dropped).
    std::optional<T> read(const QString &key)
    {
        auto it = _entries.find(key);
        if (it == _entries.end())
            return std::nullopt;
        if (clock().monotonicMs() - it->writtenMs <= _ttlMs)
            return it->value;
        _entries.erase(it);
        return std::nullopt;
    }

    [[nodiscard]] int length() const { return int(_entries.size()); }
    void clear() { _entries.clear(); }

private:
    struct Entry
    {
        T value;
        qint64 writtenMs;
    };
    // Monotonic time: a change of the system clock neither keeps stale entries nor drops fresh ones.
    Clock &clock() const { return _clock ? *_clock : Clock::instance(); }

    qint64 _ttlMs;
    int _capacity;
    Clock *_clock;
    QHash<QString, Entry> _entries;
};

// The private conversation list of the chat list (one key, "private-conversations"). Held as
// decoded JSON: the chat models that fill it are the chat subsystem's.
class ChatConversationsCache
{
public:
    static inline const QString key = QStringLiteral("private-conversations");
    static ScreenCache<QVariantList> &instance();
};

// Peers' profile cards by user id in decimal, for the private chat and public profile pages.
class PeerProfileCache
{
public:
    static ScreenCache<QVariantMap> &instance();
};

} // namespace zelmor
