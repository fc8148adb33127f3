#include "core/notifications/reachability.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/system_notices.h"
#include "core/notifications/wake_service_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <functional>

namespace zelmor {

namespace {
QCoro::Task<> catchUpOn(std::shared_ptr<SharedPrefsStorageService> prefs, std::reference_wrapper<AlertCentre> centre)
{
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

void Reachability::start()
{
    if (_started)
        return;
    _started = true;
    _centre.start();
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
    startDetached(catchUpOn(sl().get<SharedPrefsStorageService>(), _centre), QStringLiteral("Reachability.catchUp"));
}

} // namespace zelmor
