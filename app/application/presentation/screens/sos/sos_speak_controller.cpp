#include "application/presentation/screens/sos/sos_speak_controller.h"

#include "application/presentation/screens/sos/sos_session.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/policy/customer_feature_policy.h"
#include "core/sos/sos_countdown_store.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QCoreApplication>
#include <QPointer>

namespace zelmor {

SosSpeakScreenController::SosSpeakScreenController(QObject *parent)
    : QObject(parent)
    , _prefs(sl().get<SharedPrefsStorageService>())
{
    // A live SOS that outlived the client would keep the channel's floor with nobody behind it.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { _endOnce(); });
}

SosSpeakScreenController::~SosSpeakScreenController()
{
    // However the screen goes, the user's SOS goes with it.
    _endOnce();
}

void SosSpeakScreenController::start()
{
    if (_started)
        return;
    _started = true;
    if (!CustomerFeaturePolicySnapshot::fromPrefs(*_prefs).allows(CustomerFeature::sos)) {
        Q_EMIT leave(QStringLiteral("ptt"));
        return;
    }
    auto clear = [](std::shared_ptr<SharedPrefsStorageService> prefs) -> QCoro::Task<> { co_await SosCountdownStore(*prefs).clear(); };
    startDetached(clear(_prefs), QStringLiteral("sos_countdown"));
    startDetached(_raise(), QStringLiteral("sos_start"));
}

QCoro::Task<> SosSpeakScreenController::_raise()
{
    // Without the app-wide session registered this throws, and the guarded zone reports it.
    _session = sl().get<SosSession>();
    _session->startSos();
    _live = true;
    co_await _locateSelf();
}

QCoro::Task<> SosSpeakScreenController::_locateSelf()
{
    QPointer<SosSpeakScreenController> self(this);
    std::optional<DevicePosition> found = co_await DevicePositionSource::instance().current(positionTimeLimitMs);
    if (!found && self)
        found = co_await DevicePositionSource::instance().lastKnown();
    if (!found || !self)
        co_return;
    _position = found;
    Q_EMIT positionChanged();
    try {
        _session->sendUserLocation(found->latitude, found->longitude);
    } catch (...) {
        // The SOS goes on without the shared position.
    }
}

void SosSpeakScreenController::closeSOS()
{
    _endOnce();
    Q_EMIT leave(QStringLiteral("close"));
}

void SosSpeakScreenController::_endOnce()
{
    if (!_live)
        return;
    _live = false;
    _session->endSos();
}

} // namespace zelmor
