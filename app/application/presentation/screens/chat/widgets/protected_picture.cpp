/*
 * Shows a protected picture full screen and counts its time down, both there and on the badge in
 * its bubble. open() pushes the page and waits on a signal object shared with the viewer. The
 * inputs must be set before start(), which reads them once for the capture protection and the
 * countdown. Time running out and a refused picture go through expire(), which refreshes the
 * thread and closes; a screenshot or the close button only closes. Viewer and badge work out the
 * seconds from a deadline on each tick, so a late tick does not stretch the time.
 */
#include "application/presentation/screens/chat/widgets/protected_picture.h"

#include "core/async/async.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/security/screen_security.h"

#include <QCoroSignal>

#include <algorithm>

namespace zelmor {

namespace {
const QString photoReason = QStringLiteral("chat-photo");
}

int secondsLeftUntil(const std::optional<QDateTime> &deadline, const QDateTime &now)
{
    if (!deadline || !deadline->isValid())
        return 0;
    // Milliseconds cut toward zero; a deadline more than a day off counts as a day.
    const qint64 seconds = now.msecsTo(*deadline) / 1000;
    // The clamp runs in 64 bits before the cast, so a far deadline cannot overflow int. 1,999 ms
    // ahead gives 1; a past deadline gives 0.
    return int(std::clamp<qint64>(seconds, 0, mostSecondsLeft));
}

double ringFraction(int secondsLeft, int totalSeconds)
{
    if (totalSeconds < 1)
        return 0;
    // An expiry time can lie further off than the total: 90 seconds left of 60 would be 1.5 and is
    // held at a full ring.
    return std::clamp(double(secondsLeft) / totalSeconds, 0.0, 1.0);
}

QColor ringColour(double fraction)
{
    // Both limits are exclusive: exactly 0.5 is already orange, and 0.2 is red.
    if (fraction > 0.5)
        return QColor::fromRgba(0xFF4CD787);
    if (fraction > 0.2)
        return QColor(0xFF, 0x98, 0x00);
    return QColor(0xF4, 0x43, 0x36);
}

QString ringLabel(int secondsLeft)
{
    if (secondsLeft < 60)
        return QString::number(secondsLeft);
    return QString::number((secondsLeft + 59) / 60) + QLatin1Char('m');
}

TimedPictures::TimedPictures(QObject *parent)
    : QObject(parent)
{ }

TimedPictures &TimedPictures::instance()
{
    static auto *rules = new TimedPictures(nullptr);
    return *rules;
}

TimedPictures *TimedPictures::create(QQmlEngine *, QJSEngine *)
{
    auto *rules = &instance();
    // C++ callers share this object through instance(), so the QML engine must not delete it.
    QJSEngine::setObjectOwnership(rules, QJSEngine::CppOwnership);
    return rules;
}

QString TimedPictures::needsAppWords(bool timed)
{
    return timed ? QStringLiteral("This picture disappears, so it is only shown in the Zelmor app.")
                 : QStringLiteral("This picture may not be saved or captured, so it is only shown in the Zelmor app.");
}

// ---- The viewer ----

ProtectedPictureViewer::ProtectedPictureViewer(QObject *parent)
    : ProtectedPictureViewer(
        Clock::instance(), ScreenCaptureWatch::instance(),
        [] {
            // Only when there is a page to go back to: the only page stays.
            if (AppRouter::instance().depth() < 2)
                return false;
            AppRouter::instance().pop();
            return true;
        },
        parent)
{ }

ProtectedPictureViewer::ProtectedPictureViewer(Clock &clock, ScreenCaptureWatch &watch, std::function<bool()> close, QObject *parent)
    : QObject(parent)
    , _clock(clock)
    , _watch(watch)
    , _close(std::move(close))
{ }

ProtectedPictureViewer::~ProtectedPictureViewer()
{
    // The protection is released before open()'s waiter is told that the viewer has gone.
    end();
    if (_in.closed)
        Q_EMIT _in.closed->closed();
}

QCoro::Task<> ProtectedPictureViewer::open(ProtectedPictureInputs inputs)
{
    // Held by this coroutine and by the inputs, so the signal object lives on whichever of the two
    // goes first.
    auto closed = std::make_shared<ProtectedPictureClosed>();
    inputs.closed = closed;
    AppRouter::instance().push(
        QStringLiteral("/photo"), {}, QVariant::fromValue(std::make_shared<ProtectedPictureInputs>(std::move(inputs))));
    // The page going ends the wait too, even when its view was never made.
    if (QObject *page = AppRouter::instance().top())
        QObject::connect(page, &QObject::destroyed, closed.get(), &ProtectedPictureClosed::closed);
    co_await qCoro(closed.get(), &ProtectedPictureClosed::closed);
}

QVariant ProtectedPictureViewer::inputs() const
{
    return QVariant::fromValue(std::make_shared<ProtectedPictureInputs>(_in));
}

void ProtectedPictureViewer::setInputs(const QVariant &inputs)
{
    const auto given = inputs.value<std::shared_ptr<ProtectedPictureInputs>>();
    // A variant of another type gives a null pointer here; the inputs set before stay as they
    // were.
    if (!given) {
        GuardedZone::report(std::make_exception_ptr(ArgumentError(QStringLiteral("The picture viewer was opened without its inputs."))),
            QStringLiteral("picture_viewer"));
        return;
    }
    setInputs(*given);
}

void ProtectedPictureViewer::setInputs(ProtectedPictureInputs inputs)
{
    _in = std::move(inputs);
    emit changed();
}

QString ProtectedPictureViewer::title() const
{
    return _in.timed ? QStringLiteral("Self-destructing photo") : QString();
}

bool ProtectedPictureViewer::hidden() const
{
    return !_in.allowCapture && _watch.capturing();
}

void ProtectedPictureViewer::start()
{
    // A second call would ask for the protection again, connect the signals twice and restart the
    // countdown.
    if (_started)
        return;
    _started = true;
    if (!_in.allowCapture) {
        _guarding = true;
        ScreenSecurity::instance().request(photoReason, true);
        startDetached(_watch.start(), QStringLiteral("picture viewer capture watch"));
        // hidden depends on the watch as well as the inputs, so QML has to hear of the watch's
        // changes to read it again.
        connect(&_watch, &ScreenCaptureWatch::changed, this, &ProtectedPictureViewer::changed);
        connect(&_watch, &ScreenCaptureWatch::screenshotsChanged, this, &ProtectedPictureViewer::screenshotTaken);
    }
    if (!_in.timed)
        return;
    // A given expiry wins; otherwise the time to live counts from this opening.
    _deadline = _in.expiresAt ? _in.expiresAt->toLocalTime() : _clock.now().addSecs(_in.ttlSeconds);
    _secondsLeft = secondsLeftUntil(_deadline, _clock.now());
    emit ticked();
    if (_secondsLeft > 0)
        _ticker = std::make_unique<Ticker>(_clock, 1000, this, [this] { tick(); });
    else
        _pendingZero = true;
}

void ProtectedPictureViewer::firstFrame()
{
    if (_pendingZero) {
        _pendingZero = false;
        expire();
    }
}

void ProtectedPictureViewer::tick()
{
    _secondsLeft = secondsLeftUntil(_deadline, _clock.now());
    emit ticked();
    if (_secondsLeft < 1)
        expire();
}

void ProtectedPictureViewer::expire()
{
    // A tick, the first frame and a refused picture can all lead here. The flag is set before the
    // callbacks run, so refresh and close happen once even if one of them calls back.
    if (_expired)
        return;
    _expired = true;
    _ticker.reset();
    emit changed();
    if (_in.onRefresh)
        _in.onRefresh();
    _close();
}

void ProtectedPictureViewer::screenshotTaken()
{
    _close();
}

void ProtectedPictureViewer::save()
{
    // offersSave() also checks that onSave is set; calling an empty std::function would throw.
    if (offersSave())
        _in.onSave();
}

void ProtectedPictureViewer::close()
{
    _close();
}

void ProtectedPictureViewer::end()
{
    _ticker.reset();
    // Gives back only a request that start() made, and only once.
    if (!_guarding)
        return;
    _guarding = false;
    ScreenSecurity::instance().release(photoReason);
    _watch.disconnect(this);
}

// ---- The badge ----

TimedPhotoCountdown::TimedPhotoCountdown(QObject *parent)
    : TimedPhotoCountdown(Clock::instance(), parent)
{ }

TimedPhotoCountdown::TimedPhotoCountdown(Clock &clock, QObject *parent)
    : QObject(parent)
    , _clock(clock)
{ }

TimedPhotoCountdown::~TimedPhotoCountdown() = default;

QDateTime TimedPhotoCountdown::deadline()
{
    if (_expiresAt.isValid())
        return _expiresAt.toLocalTime();
    // Fixed at first need. Worked out anew on each tick, a time to live of 30 would stay at 30 for
    // good.
    if (!_fallback)
        _fallback = _clock.now().addSecs(_ttl);
    return *_fallback;
}

void TimedPhotoCountdown::setExpiresAt(const QDateTime &at)
{
    if (at == _expiresAt)
        return;
    _expiresAt = at;
    inputsMoved(at.isValid());
}

void TimedPhotoCountdown::setTtlSeconds(int seconds)
{
    if (seconds == _ttl)
        return;
    _ttl = seconds;
    inputsMoved(true);
}

void TimedPhotoCountdown::inputsMoved(bool fallbackGoes)
{
    emit inputsChanged();
    // Until start() the inputs are only stored, so they can be set one by one in any order.
    if (!_started)
        return;
    // deadline() below makes a new fallback from now. Without an expiry, a time to live changed
    // from 30 to 60 after 10 seconds shows 60, not 50.
    if (fallbackGoes)
        _fallback.reset();
    _left = secondsLeftUntil(deadline(), _clock.now());
    emit leftChanged();
    // Covers a time to live that arrives after start(). A running ticker needs no replacing, since
    // it asks for the deadline on each tick, and an ended countdown stays ended.
    if (_ttl > 0 && !_everTicked && !_ended)
        startTicking();
}

void TimedPhotoCountdown::start()
{
    if (_started)
        return;
    _started = true;
    _left = secondsLeftUntil(deadline(), _clock.now());
    emit leftChanged();
    // Without a time to live the badge shows its seconds but does not tick. A count already at
    // zero still starts the ticker, so expired comes from a tick, not from here.
    if (_ttl > 0)
        startTicking();
}

void TimedPhotoCountdown::startTicking()
{
    _everTicked = true;
    _ticker = std::make_unique<Ticker>(_clock, 1000, this, [this] {
        _left = secondsLeftUntil(deadline(), _clock.now());
        if (_left < 1) {
            _ended = true;
            _ticker.reset();
        }
        // Also announces ticking, so it comes after the ticker is dropped; expired follows once
        // left and ticking are up to date.
        emit leftChanged();
        if (_ended)
            emit expired();
    });
}

} // namespace zelmor
