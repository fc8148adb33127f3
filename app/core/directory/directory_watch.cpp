/*
 * Turns returns to the foreground and account or member events into a debounced directory fetch.
 * Start keeps the store and connects the signals; both handlers go through _soon, which restarts a
 * single timer, and the timer runs refresh. The busy flag lets one fetch run at a time, and a
 * fetch error ends inside refresh.
 */
#include "core/directory/directory_watch.h"

#include "core/async/async.h"
#include "core/chat/group_chats.h"
#include "core/live_state/live_state_feed.h"
#include "core/members/customer_members_service.h"

#include <QGuiApplication>

namespace zelmor {

namespace {

class ProductionWatchNeighbours final : public DirectoryWatch::Neighbours
{
public:
    QCoro::Task<> fetchDirectory(std::shared_ptr<SharedPrefsStorageService> store) override
    {
        CustomerMembersService members(std::move(store));
        // None and the closed menu alike: the screens learn of a success through the revision.
        co_await members.fetch();
    }
    void groupChatsEnsureFresh() override { startDetached(GroupChats::instance().ensureFresh(), QStringLiteral("directory_watch")); }
};

} // namespace

DirectoryWatch::Neighbours::~Neighbours() = default;

DirectoryWatch &DirectoryWatch::instance()
{
    // Allocated and not deleted, so no destructor runs during static teardown, when the
    // application object may already be gone.
    static auto *watch = new DirectoryWatch(std::make_shared<ProductionWatchNeighbours>());
    return *watch;
}

DirectoryWatch::DirectoryWatch(std::shared_ptr<Neighbours> neighbours, Clock &clock, QObject *parent)
    : QObject(parent)
    , _neighbours(std::move(neighbours))
    , _clock(clock)
{
    if (!_neighbours)
        throw ArgumentError(QStringLiteral("The directory watch needs its neighbours."), QString(), QStringLiteral("neighbours"));
}

void DirectoryWatch::start(std::shared_ptr<SharedPrefsStorageService> store, LiveStateFeed *live)
{
    if (_started)
        return;
    _started = true;
    _store = std::move(store);
    // The cast yields null when the application is not a GUI one; the lifecycle trigger is then
    // left unconnected.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycleChanged(state == Qt::ApplicationActive); });
    // Without the live state the live trigger is absent for the rest of the process.
    if (live)
        connect(live, &LiveStateFeed::changes, this, &DirectoryWatch::liveChanged);
}

void DirectoryWatch::liveChanged(const LiveStateChange &change)
{
    if (change.action == LiveStateAction::accountUpdated || change.action == LiveStateAction::membersUpdated)
        _soon(_store);
}

void DirectoryWatch::lifecycleChanged(bool resumed)
{
    // The store is null until start has run with one, so an earlier resume has nothing to fetch
    // with.
    if (!resumed || !_store)
        return;
    // The group chats are checked at once on every resume; only the directory fetch waits for the
    // debounce.
    _neighbours->groupChatsEnsureFresh();
    _soon(_store);
}

void DirectoryWatch::_soon(std::shared_ptr<SharedPrefsStorageService> store)
{
    // Zero means no timer is pending. Triggers at 0 ms and 300 ms lead to one fetch at 700 ms,
    // because the second cancels the first timer.
    if (_timer)
        _clock.cancel(_timer);
    _timer = _clock.schedule(debounceMs, this, [this, store] {
        _timer = 0;
        startDetached(refresh(store), QStringLiteral("directory_watch"));
    });
}

QCoro::Task<> DirectoryWatch::refresh(std::shared_ptr<SharedPrefsStorageService> store)
{
    if (_busy)
        co_return;
    _busy = true;
    // The watch may be destroyed while the fetch is awaited: the guarded pointer tells whether the
    // flag can still be written, and the local copy keeps the neighbours alive until the fetch
    // returns.
    QPointer<DirectoryWatch> self(this);
    auto neighbours = _neighbours;
    try {
        co_await neighbours->fetchDirectory(std::move(store));
    } catch (...) {
        // Silent: the next trigger tries again.
    }
    if (self)
        self->_busy = false;
}

} // namespace zelmor
