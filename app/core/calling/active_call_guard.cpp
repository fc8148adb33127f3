/*
 * Tracks the one call that rings or is up, as a busy state and a call id that change together in
 * _set. Call events move the state directly, while stillBusy and endHeldCall go to the server
 * about the held call. Those two need attach to have run first once a call with an id is held.
 */
#include "core/calling/active_call_guard.h"

#include "core/calling/customer_call_service.h"
#include "core/helper/errors/errors.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

ActiveCallGuard::ActiveCallGuard(QObject *parent)
    : QObject(parent)
{ }

ActiveCallGuard &ActiveCallGuard::instance()
{
    static ActiveCallGuard *guard = new ActiveCallGuard(nullptr);
    return *guard;
}

void ActiveCallGuard::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    _prefs = std::move(prefs);
}

void ActiveCallGuard::_set(CallBusyState busy, std::optional<QString> callId)
{
    // Only a new state is announced, not a new id alone. Both fields are set before the signal, so
    // slots read the new values.
    const bool changed = busy != _busy;
    _busy = busy;
    _callId = std::move(callId);
    if (changed)
        Q_EMIT busyChanged();
}

void ActiveCallGuard::ringing(const QString &callId)
{
    if (_busy != CallBusyState::free && _callId != callId)
        return;
    _set(CallBusyState::ringing, callId);
}

void ActiveCallGuard::connected(const QString &callId)
{
    // Unlike ringing, this takes the guard over whichever call held it.
    _set(CallBusyState::inCall, callId);
}

void ActiveCallGuard::ended(const QString &callId)
{
    // With no id held, any ended call frees the guard.
    if (_callId && *_callId != callId)
        return;
    _set(CallBusyState::free, std::nullopt);
}

void ActiveCallGuard::reset()
{
    _set(CallBusyState::free, std::nullopt);
}

QCoro::Task<bool> ActiveCallGuard::stillBusy()
{
    if (_busy == CallBusyState::free)
        co_return false;
    if (!_callId || _callId->trimmed().isEmpty()) {
        reset();
        co_return false;
    }
    if (!_prefs)
        throw StateError(QStringLiteral("The call guard asked the server before its preferences were attached."));
    // The id and the preferences are copied because the members can change while the coroutine is
    // suspended; the shared pointer also keeps the store alive for the service built on it.
    const QString held = *_callId;
    std::shared_ptr<SharedPrefsStorageService> prefs = _prefs;
    CustomerCallService calls(*prefs);
    const std::optional<CallState> state = co_await calls.state(held);
    // Another call may have taken the guard meanwhile: ended() only frees the one asked about.
    if (!state || state->isOver()) {
        ended(held);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> ActiveCallGuard::endHeldCall()
{
    const std::optional<QString> held = _callId;
    if (_busy == CallBusyState::free || !held || held->trimmed().isEmpty()) {
        reset();
        co_return;
    }
    if (!_prefs)
        throw StateError(QStringLiteral("The call guard ended a call before its preferences were attached."));
    // A ringing call left alone would ring on at the other end, and be answered into nobody.
    std::shared_ptr<SharedPrefsStorageService> prefs = _prefs;
    CustomerCallService calls(*prefs);
    // The guard is freed only after this returns; if it throws, the call stays held.
    co_await calls.end(*held);
    reset();
}

} // namespace zelmor
