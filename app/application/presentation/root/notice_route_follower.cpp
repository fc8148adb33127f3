/*
 * Turns a waiting notice route into navigation while no signed-in frame is there to do it.
 * Start-up calls start(), which subscribes to the pending slot and then handles a route already in
 * it; later changes take the same path through open().
 */
#include "application/presentation/root/notice_route_follower.h"

#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "core/async/async.h"
#include "core/navigation/app_router.h"

#include <QLoggingCategory>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcNoticeRoutes, "zelmor.notices")
}

NoticeRouteFollower::NoticeRouteFollower(PendingNoticeRoute &pending, AppRouter &router, QObject *parent)
    : QObject(parent)
    , _pending(pending)
    , _router(router)
{ }

NoticeRouteFollower &NoticeRouteFollower::instance()
{
    static NoticeRouteFollower follower(PendingNoticeRoute::instance(), AppRouter::instance());
    return follower;
}

void NoticeRouteFollower::start()
{
    if (_started)
        return;
    _started = true;
    connect(
        &_pending, &PendingNoticeRoute::changed, this, [this] { GuardedZone::run([this] { open(); }, QStringLiteral("notice_route")); });
    // Needed as well as the connection: a route set before the connection was made sends no
    // further signal.
    open();
}

void NoticeRouteFollower::open()
{
    const std::optional<NoticeRoute> route = _pending.value();
    // A signed-in frame follows its notices itself (it selects the tab asked for).
    if (!route || PttHomeShellState::liveFrames() > 0)
        return;
    // Emptied before navigating, so a nested change signal finds no route and returns. The switch
    // works on its own copy. With a live frame the slot is left full for that frame to take.
    _pending.set(std::nullopt);
    switch (route->target) {
    case NoticeTarget::talkScreen:
        _router.go(QStringLiteral("ptt"));
        break;
    case NoticeTarget::notices:
        _router.push(QStringLiteral("notices"));
        break;
    case NoticeTarget::privateChat:
    case NoticeTarget::chatSection:
        qCInfo(lcNoticeRoutes) << "a chat route was asked for, but this build has no chat pages";
        break;
    case NoticeTarget::nowhere:
        break;
    }
}

} // namespace zelmor
