/*
 * Keeps a per-account list in step with the server, while derived classes decide how it is stored
 * and applied. Session changes, live events and ensureFresh() all go through refresh(), which lets
 * one run() at a time fetch the data and pass it to take(). _freshAtMs records the last accepted
 * answer and decides whether ensureFresh() asks again.
 */
#include "core/chat/account_chat_list.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/async/async.h"
#include "core/auth/session_state.h"
#include "core/chat/customer_chat_service.h"
#include "core/di/service_locator.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

// Nothing is loaded here: load() is pure virtual and the derived part does not exist yet, so the
// work waits for start().
AccountChatList::AccountChatList(Clock &clock, qint64 freshForMs, QString path, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _freshForMs(freshForMs)
    , _path(std::move(path))
{ }

std::shared_ptr<SharedPrefsStorageService> AccountChatList::sharedPrefs()
{
    return sl().get<SharedPrefsStorageService>();
}

void AccountChatList::start()
{
    load();
    startDetached(refresh(), _path);
    // start() may run again; the flag keeps a second connection from doubling each reaction to a
    // session change.
    if (!_sessionFollowed) {
        _sessionFollowed = true;
        connect(&SessionState::instance(), &SessionState::changed, this, [this] {
            // Clearing a sign-in leaves no account: its list goes with it.
            if (!CustomerAccountScope::activeScopeId(*sharedPrefs()))
                startDetached(forget(), _path);
            else
                startDetached(refresh(), _path);
        });
    }
    followLiveChanges();
    _started = true;
}

void AccountChatList::followLiveChanges()
{
    if (!sl().isRegistered<LiveStateFeed>())
        return;
    LiveStateFeed *feed = sl().get<LiveStateFeed>().get();
    // Each start() comes through here, so a replaced feed is picked up and the old connection
    // dropped, while the same feed is not connected twice.
    if (_liveFollowed == feed)
        return;
    disconnect(_liveConnection);
    _liveFollowed = feed;
    _liveConnection = connect(feed, &LiveStateFeed::changes, this, [this](const LiveStateChange &change) {
        if (movedBy(change.action))
            startDetached(refresh(), _path);
    });
}

QCoro::Task<> AccountChatList::refresh()
{
    if (_refreshing)
        co_return;
    _refreshing = true;
    const QPointer<AccountChatList> self(this);
    try {
        co_await run();
    } catch (const std::exception &) {
        // What was known stays; the next ensureFresh tries again.
    }
    // Reached after a failure too, or later refreshes would all return early. The list may have
    // been deleted during the wait.
    if (self)
        _refreshing = false;
}

QCoro::Task<> AccountChatList::run()
{
    auto store = sharedPrefs();
    const QString scope = CustomerAccountScope::activeScopeId(*store).value_or(QString());
    const QPointer<AccountChatList> self(this);
    const auto data = co_await fetch(store);
    // An answer for an account that is no longer the signed-in one is not this account's.
    if (!self || !data || CustomerAccountScope::activeScopeId(*store).value_or(QString()) != scope)
        co_return;
    _freshAtMs = _clock.monotonicMs();
    co_await take(*data, store);
}

QCoro::Task<std::optional<QVariantMap>> AccountChatList::fetch(std::shared_ptr<SharedPrefsStorageService> store)
{
    // The service lives in this coroutine's frame, so it outlasts the read awaited below.
    CustomerChatService chat(store);
    co_return co_await chat.readWithTokenInQuery(_path);
}

QCoro::Task<> AccountChatList::ensureFresh()
{
    // With a freshness of 60000 ms and an answer stamped at 10000, a call at 69999 does nothing
    // and one at 70000 refreshes. Without a stamp it refreshes at once.
    if (_freshAtMs && _clock.monotonicMs() - *_freshAtMs < _freshForMs)
        co_return;
    co_await refresh();
}

void AccountChatList::takeAccount()
{
    // Dropped before loading, so no entry of the previous account stays when the new one has no
    // stored copy. The stamp goes too, as it dates the other account's answer.
    drop();
    _freshAtMs.reset();
    load();
    startDetached(refresh(), _path);
}

} // namespace zelmor
