#include "core/live_state/presence_heartbeat.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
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

void PresenceHeartbeat::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("The presence heartbeat needs a preferences store."));
    _prefs = std::move(prefs);
}

std::shared_ptr<SharedPrefsStorageService> PresenceHeartbeat::attachedPrefs() const
{
    if (!_prefs)
        throw StateError(QStringLiteral("The presence heartbeat has no preferences store attached"));
    return _prefs;
}

void PresenceHeartbeat::post(bool onScreen)
{
    // The store is looked up here, not in the post: the post's errors are ignored.
    startDetachedIgnoringErrors(say(attachedPrefs(), onScreen));
}

void PresenceHeartbeat::onScreen()
{
    if (_onScreen && _ticker)
        return;
    _stopped = false;
    post(true);
    _onScreen = true;
    _ticker = std::make_unique<Ticker>(_clock, intervalMs, this, [this] {
        if (_onScreen)
            post(true);
    });
}

void PresenceHeartbeat::offScreen()
{
    post(false);
    _onScreen = false;
    _ticker.reset();
}

QCoro::Task<> PresenceHeartbeat::stop()
{
    _onScreen = false;
    _ticker.reset();
    // Signing out stops it twice (the goodbye step, then the logout itself): the server hears the
    // goodbye once; the second stop waits for that post instead of sending another.
    if (_stopped) {
        if (_sending && !_sending->isDone()) {
            const Shared<void> sending = *_sending;
            co_await sending;
        }
        co_return;
    }
    _stopped = true;
    co_await say(attachedPrefs(), false);
}

void PresenceHeartbeat::standingOn(const QString &channel)
{
    const QString name = channel.trimmed();
    if (name == _channel)
        return;
    _channel = name;
    if (_onScreen)
        post(true);
}

QCoro::Task<> PresenceHeartbeat::say(std::shared_ptr<SharedPrefsStorageService> prefs, bool onScreen)
{
    // One post at a time; a change meanwhile is kept (the latest wins) and sent after it, so an
    // "off screen" is never lost behind a tick.
    _unsent = onScreen;
    if (!_sending || _sending->isDone())
        _sending = Shared<void>::start(sendUnsent(std::move(prefs)));
    const Shared<void> sending = *_sending;
    co_await sending;
}

QCoro::Task<> PresenceHeartbeat::sendUnsent(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    QPointer<PresenceHeartbeat> self(this);
    while (self && _unsent) {
        const bool onScreen = *std::exchange(_unsent, std::nullopt);
        try {
            const auto token = co_await CustomerApiClient::instance().token(*prefs);
            if (token && self) {
                const QVariantMap body { { QStringLiteral("session_token"), *token }, { QStringLiteral("on_screen"), onScreen },
                    { QStringLiteral("on_channel"), onScreen ? _channel : QString() } };
                co_await CustomerApiClient::instance().clientFor(*prefs)->post(path, body);
            }
        } catch (...) { }
    }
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
