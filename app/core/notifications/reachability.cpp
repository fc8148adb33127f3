/*
 * Ties the alert centre to the application's lifecycle. The preferences must be attached first;
 * start then brings up the centre, the desktop notices and the phone wake, and each return to the
 * foreground repeats the catch-up and the wake start. The slow work runs detached, so none of
 * these calls waits for it.
 */
#include "core/notifications/reachability.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/system_notices.h"
#include "core/notifications/wake_service_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <functional>

namespace zelmor {

namespace {
// Holds its own share of the preferences, because the coroutine may outlast the call that started
// it. The centre is only referenced and must outlive the task.
QCoro::Task<> catchUpOn(std::shared_ptr<SharedPrefsStorageService> prefs, std::reference_wrapper<AlertCentre> centre)
{
    // The temporary client lives until the whole co_await expression is done, so it is still there
    // when the catch-up resumes.
    co_await WakeServiceClient(*prefs).catchUp(centre);
}
} // namespace

Reachability::Reachability(AlertCentre &centre, QObject *parent)
    : QObject(parent)
    , _centre(centre)
{ }

Reachability &Reachability::instance()
{
    static Reachability reachability(AlertCentre::instance());
    return reachability;
}

void Reachability::attach(std::shared_ptr<SharedPrefsStorageService> prefs)
{
    if (!prefs)
        throw ArgumentError(QStringLiteral("Reachability needs the preferences."));
    _prefs = std::move(prefs);
}

void Reachability::start()
{
    if (_started)
        return;
    if (!_prefs)
        throw StateError(QStringLiteral("Reachability was started before its preferences were attached."));
    // The centre throws when it has nothing attached; this is then not started either.
    _centre.start();
    _started = true;
    SystemNotices::instance().start();
    startDetachedIgnoringErrors(PhoneWake::instance().start());
    catchUp();
}

void Reachability::resumed()
{
    _centre.setForeground(true);
    catchUp();
    makeSureThisDeviceIsReachable();
}

void Reachability::backgrounded()
{
    _centre.setForeground(false);
}

void Reachability::makeSureThisDeviceIsReachable()
{
    startDetachedIgnoringErrors(PhoneWake::instance().start());
}

void Reachability::catchUp()
{
    if (!_prefs)
        throw StateError(QStringLiteral("Reachability caught up before its preferences were attached."));
    startDetached(catchUpOn(_prefs, _centre), QStringLiteral("Reachability.catchUp"));
}

} // namespace zelmor
