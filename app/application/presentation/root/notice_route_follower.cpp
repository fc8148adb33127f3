#include "application/presentation/root/notice_route_follower.h"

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
    open();
}

void NoticeRouteFollower::open()
{
    const std::optional<NoticeRoute> route = _pending.value();
    if (!route)
        return;
    _pending.set(std::nullopt);
    switch (route->target) {
    case NoticeTarget::talkScreen:
        _router.go(QStringLiteral("ptt"));
        break;
    case NoticeTarget::notices:
        _router.go(QStringLiteral("notices"));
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
