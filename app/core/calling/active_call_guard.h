#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

enum class CallBusyState { free, ringing, inCall };

// Whether a call rings or is up, so no second call is placed or answered meanwhile and the talk
// screen asks before it takes the voice back. Process-wide.
class ActiveCallGuard : public QObject
{
    Q_OBJECT
public:
    explicit ActiveCallGuard(QObject *parent = nullptr);
    static ActiveCallGuard &instance();
    // The preferences the server re-check asks with; by the composition root.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);

    [[nodiscard]] CallBusyState busy() const { return _busy; }
    [[nodiscard]] std::optional<QString> callId() const { return _callId; }

    // A call rings. A second ringing call never takes the place of the one held: only a free
    // guard, or the same call, is marked ringing.
    void ringing(const QString &callId);
    void connected(const QString &callId);
    // Frees the guard unless it holds another call.
    void ended(const QString &callId);
    void reset();
    [[nodiscard]] bool canStartCall() const { return _busy == CallBusyState::free; }
    [[nodiscard]] bool shouldOfferAnswer() const { return _busy == CallBusyState::ringing; }
    // Whether the held call is really still ringing or up, asking the server: a call it says is
    // over, or a server that cannot answer, frees the guard. Throws StateError unattached.
    QCoro::Task<bool> stillBusy();
    // Tells the server the held call is over, ringing or up, and frees the guard: the account it
    // belongs to goes (sign-out, account switch). Throws StateError unattached.
    QCoro::Task<> endHeldCall();

Q_SIGNALS:
    void busyChanged();

private:
    void _set(CallBusyState busy, std::optional<QString> callId);

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    CallBusyState _busy = CallBusyState::free;
    std::optional<QString> _callId;
};

} // namespace zelmor
