/*
 * Keeps a set of named reasons for holding the screen secure; the flag is true while at least one
 * reason stands, so one screen's release leaves another's request in force.
 */
#include "core/security/screen_security.h"

namespace zelmor {

ScreenSecurity &ScreenSecurity::instance()
{
    static ScreenSecurity security;
    return security;
}

void ScreenSecurity::request(const QString &reason, bool on)
{
    const qsizetype before = _reasons.size();
    if (on)
        _reasons.insert(reason);
    else
        _reasons.remove(reason);
    // Repeating a request with the same reason leaves the size unchanged, so a single release
    // undoes them all.
    if (_reasons.size() != before)
        recompute();
}

void ScreenSecurity::release(const QString &reason)
{
    if (_reasons.remove(reason))
        recompute();
}

void ScreenSecurity::recompute()
{
    _secure = !_reasons.isEmpty();
}

ScreenCaptureWatch::ScreenCaptureWatch(QObject *parent)
    : QObject(parent)
{ }

ScreenCaptureWatch &ScreenCaptureWatch::instance()
{
    static ScreenCaptureWatch *watch = new ScreenCaptureWatch();
    return *watch;
}

QCoro::Task<> ScreenCaptureWatch::start()
{
    co_return;
}

} // namespace zelmor
