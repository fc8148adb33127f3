#include "application/presentation/screens/sos/sos_screen_controller.h"

#include "application/presentation/screens/sos/sos_keys.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/policy/customer_feature_policy.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QCoreApplication>
#include <QPointer>

namespace zelmor {
namespace {

std::optional<int> wholeNumber(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

SosScreenController::SosScreenController(QObject *parent)
    : QObject(parent)
    , _prefs(sl().get<SharedPrefsStorageService>())
    , _store(*_prefs)
{
    _seconds = wholeNumber(_prefs->getStringValue(SosKeys::sosTimer)).value_or(5);
    // Quitting is not a dismissal: the countdown is kept for the next start.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { _appQuitting = true; });
}

SosScreenController::~SosScreenController()
{
    _closing = true;
    _tick.reset();
    // Any other way the screen goes (back, a route that replaces it) drops the countdown: left
    // stored, it would raise an SOS at a later start without a cancel window.
    if (_counting && !_settled && !_appQuitting && !QCoreApplication::closingDown()) {
        auto clear = [](std::shared_ptr<SharedPrefsStorageService> prefs) -> QCoro::Task<> { co_await SosCountdownStore(*prefs).clear(); };
        startDetached(clear(_prefs), QStringLiteral("sos_countdown"));
    }
}

int SosScreenController::countdownLength(const std::optional<QString> &setting)
{
    return std::clamp(wholeNumber(setting).value_or(5), 5, 60);
}

void SosScreenController::start()
{
    if (_counting || _closing)
        return;
    if (!CustomerFeaturePolicySnapshot::fromPrefs(*_prefs).allows(CustomerFeature::sos)) {
        Q_EMIT leave(QStringLiteral("ptt"));
        return;
    }
    _counting = true;
    startDetached(_startCountdown(), QStringLiteral("sos_countdown"));
}

QCoro::Task<> SosScreenController::_startCountdown()
{
    QPointer<SosScreenController> self(this);
    const qint64 length = countdownLength(_prefs->getStringValue(SosKeys::sosTimer));
    // One whose deadline passed was left behind (a countdown that reaches zero here is cleared
    // before the live screen opens): it would end at once, with no chance to cancel, so it
    // starts afresh.
    if (const auto stored = _store.readActive(); stored && stored->isExpired(Clock::instance().nowUtc()))
        co_await _store.clear();
    if (!self || _closing)
        co_return;
    const SosCountdownState countdown = co_await _store.ensureActive(length * 1000);
    if (!self || _closing)
        co_return;
    _active = countdown;
    _syncCountdown();
    if (!self || _closing || _settled)
        co_return;
    _tick = std::make_unique<Ticker>(Clock::instance(), 1000, this, [this] {
        if (_closing) {
            _tick->stop();
            return;
        }
        _syncCountdown();
    });
}

void SosScreenController::_syncCountdown()
{
    if (!_active)
        _active = _store.readActive();
    if (!_active)
        return;
    const qint64 remaining = _active->remainingSeconds(Clock::instance().nowUtc());
    if (remaining < 1) {
        if (_tick)
            _tick->stop();
        if (!_settled) {
            _settled = true;
            startDetached(_navigateToNextScreen(), QStringLiteral("sos_countdown"));
        }
        return;
    }
    if (remaining != _seconds) {
        _seconds = int(remaining);
        Q_EMIT secondsChanged();
    }
}

QCoro::Task<> SosScreenController::_navigateToNextScreen()
{
    QPointer<SosScreenController> self(this);
    if (_closing)
        co_return;
    co_await _store.clear();
    if (!self || _closing)
        co_return;
    Q_EMIT leave(QStringLiteral("sos_speak"));
}

void SosScreenController::cancelAndClose()
{
    if (_closing)
        return;
    startDetached(_cancelAndClose(), QStringLiteral("sos_countdown"));
}

QCoro::Task<> SosScreenController::_cancelAndClose()
{
    QPointer<SosScreenController> self(this);
    _closing = true;
    _settled = true;
    if (_tick)
        _tick->stop();
    co_await _store.clear();
    if (!self)
        co_return;
    Q_EMIT leave(QStringLiteral("close"));
}

} // namespace zelmor
