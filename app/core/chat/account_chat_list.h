#pragma once

// What the group chats and the operator's prepared messages share: a list the server gives the
// signed-in account, read with the token in the query, kept under the account's scope, refreshed
// at start, when the session changes and on the live events that announce its change, one refresh
// at a time (a refresh asked for while one runs is dropped).
#include "core/live_state/live_state_feed.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

class AccountChatList : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] bool isRefreshing() const { return _refreshing; }
    [[nodiscard]] bool isStarted() const { return _started; }

    // Loads the stored copy, refreshes, and follows the session and the live changes.
    void start();
    // A call while one runs returns at once.
    QCoro::Task<> refresh();
    // Nothing when the last good answer is younger than the list's freshness.
    QCoro::Task<> ensureFresh();
    // A sign-in was cleared: nothing of it is listed or kept.
    virtual QCoro::Task<> forget() = 0;
    // Another account is signed in (or none): its stored copy, then the server's answer.
    void takeAccount();

protected:
    AccountChatList(Clock &clock, qint64 freshForMs, QString path, QObject *parent);

    // The stored copy of the signed-in account.
    virtual void load() = 0;
    // Empties what is in memory, without storing anything.
    virtual void drop() = 0;
    // Applies the enveloped data of a good answer.
    virtual QCoro::Task<> take(QVariantMap data, std::shared_ptr<SharedPrefsStorageService> store) = 0;
    [[nodiscard]] virtual bool movedBy(LiveStateAction action) const = 0;
    // The enveloped data of the GET; none without a token or a good answer.
    virtual QCoro::Task<std::optional<QVariantMap>> fetch(std::shared_ptr<SharedPrefsStorageService> store);
    void forgetFreshness() { _freshAtMs.reset(); }

    static std::shared_ptr<SharedPrefsStorageService> sharedPrefs();

private:
    QCoro::Task<> run();
    void followLiveChanges();

    Clock &_clock;
    const qint64 _freshForMs;
    const QString _path;
    bool _refreshing = false;
    std::optional<qint64> _freshAtMs; // monotonic
    bool _started = false;
    bool _sessionFollowed = false;
    QPointer<LiveStateFeed> _liveFollowed;
    QMetaObject::Connection _liveConnection;
};

} // namespace zelmor
