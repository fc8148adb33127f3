#pragma once

// Keeps the cached directory fresh without a screen asking: on return to the foreground and on
// the live events that say the account or its members changed, one refetch 400 ms after the
// last trigger. A trigger that finds a refresh running is dropped.
#include "core/time/clock.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <memory>

namespace zelmor {

class SharedPrefsStorageService;
class LiveStateFeed;
struct LiveStateChange;

class DirectoryWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 debounceMs = 400;

    // What the watch runs: a directory fetch (its outcome ignored) and the group chats'
    // freshness check. The production ones use the members service and GroupChats.
    class Neighbours
    {
    public:
        virtual ~Neighbours();
        virtual QCoro::Task<> fetchDirectory(std::shared_ptr<SharedPrefsStorageService> store) = 0;
        virtual void groupChatsEnsureFresh() = 0;
    };

    static DirectoryWatch &instance();
    explicit DirectoryWatch(std::shared_ptr<Neighbours> neighbours, Clock &clock = Clock::instance(), QObject *parent = nullptr);

    // Once; later calls do nothing. Follows the application's lifecycle, and `live` when given.
    void start(std::shared_ptr<SharedPrefsStorageService> store, LiveStateFeed *live);
    // One refetch unless one of this watch's is already running; its outcome is ignored.
    QCoro::Task<> refresh(std::shared_ptr<SharedPrefsStorageService> store);
    // The application's lifecycle moved; only "resumed" matters.
    void lifecycleChanged(bool resumed);
    void liveChanged(const LiveStateChange &change);

    [[nodiscard]] bool started() const { return _started; }
    [[nodiscard]] bool busy() const { return _busy; }

private:
    void _soon(std::shared_ptr<SharedPrefsStorageService> store);

    std::shared_ptr<Neighbours> _neighbours;
    Clock &_clock;
    TimerId _timer = 0;
    bool _started = false;
    bool _busy = false;
    std::shared_ptr<SharedPrefsStorageService> _store;
};

} // namespace zelmor
