#pragma once

#include "core/notifications/notice_route.h"

#include <QObject>

namespace zelmor {

class AppRouter;

// Opens the page a pressed notice or a toast's "Open" asked for: takes each route put in the
// pending slot and sets the slot back to none. The chat pages are not in this build: a chat
// route is dropped with a log line.
class NoticeRouteFollower : public QObject
{
    Q_OBJECT
public:
    NoticeRouteFollower(PendingNoticeRoute &pending, AppRouter &router, QObject *parent = nullptr);
    static NoticeRouteFollower &instance();
    // Once; a route already waiting is opened at once.
    void start();
    [[nodiscard]] bool isStarted() const { return _started; }

private:
    void open();

    PendingNoticeRoute &_pending;
    AppRouter &_router;
    bool _started = false;
};

} // namespace zelmor
