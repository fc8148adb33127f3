#include "core/live_state/presence_heartbeat.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

PresenceHeartbeat::PresenceHeartbeat(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

PresenceHeartbeat::~PresenceHeartbeat() = default;

PresenceHeartbeat &PresenceHeartbeat::instance()
{
    static PresenceHeartbeat heartbeat;
    return heartbeat;
}

void PresenceHeartbeat::onScreen()
{
    if (_onScreen && _ticker)
        return;
    _onScreen = true;
    startDetachedIgnoringErrors(say(true));
    _ticker = std::make_unique<Ticker>(_clock, intervalMs, this, [this] {
        if (_onScreen)
            startDetachedIgnoringErrors(say(true));
    });
}

void PresenceHeartbeat::offScreen()
{
    _onScreen = false;
    _ticker.reset();
    startDetachedIgnoringErrors(say(false));
}

QCoro::Task<> PresenceHeartbeat::stop()
{
    _onScreen = false;
    _ticker.reset();
    co_await say(false);
}

void PresenceHeartbeat::standingOn(const QString &channel)
{
    const QString name = channel.trimmed();
    if (name == _channel)
        return;
    _channel = name;
    if (_onScreen)
        startDetachedIgnoringErrors(say(true));
}

QCoro::Task<> PresenceHeartbeat::say(bool onScreen)
{
    // At most one post in flight; a change meanwhile waits for the next tick.
    if (_posting)
        co_return;
    if (!sl().isRegistered<SharedPrefsStorageService>())
        co_return;
    _posting = true;
    QPointer<PresenceHeartbeat> self(this);
    try {
        auto prefs = sl().get<SharedPrefsStorageService>();
        const auto token = co_await CustomerApiClient::instance().token(*prefs);
        if (token && self) {
            const QVariantMap body { { QStringLiteral("session_token"), *token }, { QStringLiteral("on_screen"), onScreen },
                { QStringLiteral("on_channel"), onScreen ? _channel : QString() } };
            co_await CustomerApiClient::instance().clientFor(*prefs)->post(path, body);
        }
    } catch (...) { }
    if (self)
        _posting = false;
}

QCoro::Task<> PresenceHeartbeat::sayAway(std::reference_wrapper<SharedPrefsStorageService> prefs)
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(prefs);
        if (!token)
            co_return;
        const QVariantMap body { { QStringLiteral("session_token"), *token }, { QStringLiteral("on_screen"), false } };
        co_await CustomerApiClient::instance().clientFor(prefs)->post(path, body);
    } catch (...) { }
}

} // namespace zelmor
