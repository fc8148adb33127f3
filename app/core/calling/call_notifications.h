#pragma once

#include "core/calling/call_records.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;
struct NoticeResponse;

// The on-screen stamp that a background watch would read.
class CallWatchService
{
public:
    static inline const QString appOnScreenAtKey = QStringLiteral("app_on_screen_at");
    static inline const QString lastRingKey = QStringLiteral("call_watch_last_ring");

    // "app_on_screen_at": now in milliseconds since the epoch when on screen, 0 when not. A failed
    // write is ignored.
    static QCoro::Task<> setForeground(SharedPrefsStorageService &prefs, bool onScreen, Clock &clock = Clock::instance());
};

enum class CallNoticeAction { open, answer, decline };

struct CallNoticePress
{
    CallNoticeAction action = CallNoticeAction::open;
    QString callId;
    bool operator==(const CallNoticePress &) const = default;
};

// The desktop notice of a call that rings while the window is hidden or minimised, with "Answer"
// and "Decline", and what its presses ask for. Process-wide.
class CallNotifications : public QObject
{
    Q_OBJECT
public:
    static inline const QString pendingActionKey = QStringLiteral("call_notice_pending_action");

    static CallNotifications &instance();

    // Shows the ringing notice for the call, once per call; true when the desktop shows it.
    QCoro::Task<bool> showIncoming(CallState call);
    // Closes the ringing notice, if one is up.
    void takeDownAnyRing();
    [[nodiscard]] std::optional<QString> ringingCallId() const { return _ringingCallId; }

    // A pressed call notice: its payload is the call id; "answer" and "decline" are those
    // actions, anything else opens the call.
    static void takeResponse(const NoticeResponse &response);
    [[nodiscard]] std::optional<CallNoticePress> pressed() const { return _pressed; }
    void clearPressed() { _pressed.reset(); }

Q_SIGNALS:
    void pressedChanged();

private:
    std::optional<QString> _ringingCallId;
    std::optional<uint> _noticeId;
    int _generation = 0;
    std::optional<CallNoticePress> _pressed;
};

} // namespace zelmor
