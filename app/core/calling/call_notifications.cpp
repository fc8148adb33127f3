/*
 * Puts up a desktop notice for one ringing call at a time, keeps the last press for listeners, and
 * stamps in the preferences whether the app is on screen. showIncoming takes down the former
 * notice, then waits for the desktop to give an id, and _generation tells it afterwards whether it
 * was overtaken. takeResponse stores a press and announces it.
 */
#include "core/calling/call_notifications.h"

#include "core/async/async.h"
#include "core/chat/chat_neighbours.h"
#include "core/di/service_locator.h"
#include "core/notifications/notice_route.h"
#include "core/notifications/system_notices.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

namespace zelmor {

QCoro::Task<> CallWatchService::setForeground(SharedPrefsStorageService &prefs, bool onScreen, Clock &clock)
{
    try {
        co_await prefs.setIntValue(appOnScreenAtKey, onScreen ? clock.nowUtc().toMSecsSinceEpoch() : 0);
    } catch (...) {
        // A background watch would only ask the server once more.
    }
}

CallNotifications &CallNotifications::instance()
{
    static CallNotifications notices;
    return notices;
}

QCoro::Task<bool> CallNotifications::showIncoming(CallState call)
{
    // A repeat for the same call puts up nothing new. While the first request still waits for the
    // desktop it answers false, because _noticeId is not set yet.
    if (_ringingCallId == call.callId)
        co_return _noticeId.has_value();
    takeDownAnyRing();
    _ringingCallId = call.callId;
    const int generation = ++_generation;
    const QString who = call.isGroup ? QStringLiteral("Group call") : call.peerName.trimmed();
    const QString callId = call.callId;
    std::shared_ptr<DesktopNotices> desktop = SystemNotices::instance().desktop();
    QPointer<CallNotifications> self(this);
    QList<QPair<QString, QString>> buttons;
    buttons.append({ QStringLiteral("answer"), QStringLiteral("Answer") });
    buttons.append({ QStringLiteral("decline"), QStringLiteral("Decline") });
    std::function<void(QString)> pressed = [callId](const QString &key) {
        NoticeResponse response;
        response.payload = callId;
        response.actionId = key;
        GuardedZone::run([&response] { noticeWasPressed(response, *sl().get<ChatNeighbours>()); }, QStringLiteral("CallNotifications"));
    };
    const QString summary = QStringLiteral("Incoming call");
    auto notify = desktop->notifyWithActions(summary, who, std::move(buttons), std::move(pressed));
    const std::optional<uint> id = co_await std::move(notify);
    if (!self)
        co_return false;
    if (generation != _generation) {
        // Taken down while the desktop was still showing it.
        if (id)
            desktop->close(*id);
        co_return false;
    }
    _noticeId = id;
    co_return id.has_value();
}

void CallNotifications::takeDownAnyRing()
{
    // Raised even when no id is known yet: a showIncoming still waiting then sees another number
    // and closes its late notice itself.
    ++_generation;
    _ringingCallId.reset();
    if (const std::optional<uint> id = std::exchange(_noticeId, std::nullopt))
        SystemNotices::instance().desktop()->close(*id);
}

void CallNotifications::takeResponse(const NoticeResponse &response)
{
    const QString callId = response.payload.value_or(QString()).trimmed();
    if (callId.isEmpty())
        return;
    const QString action = response.actionId.value_or(QString());
    CallNoticePress press;
    press.callId = callId;
    if (action == QLatin1String("answer"))
        press.action = CallNoticeAction::answer;
    else if (action == QLatin1String("decline"))
        press.action = CallNoticeAction::decline;
    CallNotifications &notices = instance();
    // Stored before the signal, so that a handler reading pressed() finds this press. It stays
    // until clearPressed() or the next press.
    notices._pressed = press;
    Q_EMIT notices.pressedChanged();
}

} // namespace zelmor
