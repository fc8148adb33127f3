/*
 * Supplies the chat's place views with their data: the map tile address, the wording for live
 * places, the sheet that sends a place, the page that shows the way to one, and a live card's
 * count-down. The sheet and page controllers start detached coroutines that read the device's
 * position, check after the wait that the controller still exists, then set their fields and emit
 * changed for QML to read again. The page also numbers its runs, so that an answer from a stopped
 * run is dropped.
 */
#include "application/presentation/screens/chat/widgets/place_views.h"

#include "build_settings.h"
#include "core/async/async.h"
#include "core/finder/finder_guidance.h"
#include "core/navigation/app_router.h"
#include "core/navigation/outside_links.h"
#include "core/time/clock.h"

#include <cmath>

namespace zelmor {

namespace {

// The sheet counts the map as moved away beyond this many degrees of either coordinate.
constexpr double movedAwayDegrees = 0.0002;

QString problemOfSheet(PlaceOutcome outcome)
{
    // Naming each outcome without a default lets the compiler warn when one is added. The caller
    // asks only when the outcome is not ok, so ok merely shares the general text.
    switch (outcome) {
    case PlaceOutcome::refused:
        return QStringLiteral("This app has not been allowed to use your location. Turn it on in your device settings to send a place.");
    case PlaceOutcome::off:
        return QStringLiteral("Location is turned off on this device.");
    case PlaceOutcome::failed:
    case PlaceOutcome::ok:
        break;
    }
    return QStringLiteral("Couldn't work out where you are. Try again in a moment.");
}

QString problemOfPage(PlaceOutcome outcome)
{
    switch (outcome) {
    case PlaceOutcome::refused:
        return QStringLiteral("This app has not been allowed to know where you are.");
    case PlaceOutcome::off:
        return QStringLiteral("Turn location on to be shown the way there.");
    case PlaceOutcome::failed:
    case PlaceOutcome::ok:
        break;
    }
    return QStringLiteral("This device would not say where it is just now.");
}

// The shortest decimals that read back as the same double (52.5, not 52.50000).
QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// --- Tiles and words --------------------------------------------------------------------------

ChatMapTiles::ChatMapTiles(QObject *parent)
    : QObject(parent)
{ }

// Outside builds with ZELMOR_RELEASE_TRUST, a non-empty environment variable replaces the built-in
// server. Trailing slashes are cut, so a server ending in "//" still gets a single slash before
// {z}.
QString ChatMapTiles::templateNow()
{
    QString server = QString::fromUtf8(build::mapTileServer);
#ifndef ZELMOR_RELEASE_TRUST
    if (const QString fromEnvironment = qEnvironmentVariable("ZELMOR_MAP_TILE_SERVER"); !fromEnvironment.isEmpty())
        server = fromEnvironment;
#endif
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server + QStringLiteral("/{z}/{x}/{y}.png");
}

PlaceWords::PlaceWords(QObject *parent)
    : QObject(parent)
{ }

PlaceWords *PlaceWords::create(QQmlEngine *, QJSEngine *)
{
    // Unlike the chat's other QML singletons here, each call makes a new object, left to the
    // engine that asked.
    return new PlaceWords(nullptr);
}

QString PlaceWords::lastKnown(const QVariantMap &live)
{
    LivePlace place;
    if (live.value(QStringLiteral("latitude")).isValid() && !live.value(QStringLiteral("latitude")).isNull())
        place.latitude = live.value(QStringLiteral("latitude")).toDouble();
    if (live.value(QStringLiteral("longitude")).isValid() && !live.value(QStringLiteral("longitude")).isNull())
        place.longitude = live.value(QStringLiteral("longitude")).toDouble();
    if (const QDateTime at = live.value(QStringLiteral("movedAt")).toDateTime(); at.isValid())
        place.movedAt = at;
    return livePlaceLastKnown(place, Clock::instance().now());
}

QString PlaceWords::distanceLabel(double metres)
{
    return FinderGuidance::distanceLabel(metres);
}

QString PlaceWords::lastHereAt(const QVariant &positionAt)
{
    const QDateTime at = positionAt.toDateTime();
    if (!at.isValid())
        return QStringLiteral("Their location was off. This is where they last were.");
    const QDateTime local = at.toLocalTime();
    QString clock = local.toString(QStringLiteral("HH:mm"));
    // Both dates are compared in local time, so the day changes at the reader's own midnight. A
    // fix from 5 March at 14:07, read on a later day, gives "14:07 on 5/03".
    if (local.date() != Clock::instance().now().toLocalTime().date())
        clock += QStringLiteral(" on ") + QString::number(local.date().day()) + QLatin1Char('/')
            + QStringLiteral("%1").arg(local.date().month(), 2, 10, QLatin1Char('0'));
    return QStringLiteral("Their location was off. Last here at ") + clock + QLatin1Char('.');
}

// True up to 119 seconds after the asking and false from 120. An unreadable time, or one still
// ahead of the clock, also gives true.
bool PlaceWords::noteMayCome(const QVariant &askedAt)
{
    const QDateTime at = askedAt.toDateTime();
    return !at.isValid() || at.toUTC().secsTo(Clock::instance().nowUtc()) < 120;
}

// --- The send-a-place sheet -------------------------------------------------------------------

SendAPlaceController::SendAPlaceController(QObject *parent)
    : QObject(parent)
{ }

void SendAPlaceController::find()
{
    startDetached(_find(), QStringLiteral("send a place"));
}

QCoro::Task<> SendAPlaceController::_find()
{
    // The sheet may be closed during the read; the pointer then turns null and no member is
    // touched.
    QPointer<SendAPlaceController> self(this);
    const CurrentPlace place = co_await CurrentPlace::read();
    if (!self)
        co_return;
    _finding = false;
    if (place.outcome == PlaceOutcome::ok) {
        // Replaces whatever centre the camera reported during the wait, so the sheet starts from
        // the user's own position.
        _here = std::pair { *place.latitude, *place.longitude };
        _centre = *_here;
        _movedAway = false;
    } else {
        // Moved away from nowhere as soon as the map reports where it stands.
        _problem = problemOfSheet(place.outcome);
    }
    Q_EMIT changed();
}

// With _here at latitude 52.5, a centre at 52.5001 is still the user's place and one at 52.5003 is
// away. The limit is about 22 m of latitude, and less in longitude away from the equator. Without
// a known position, any report counts as away, which lets send use the map's centre.
void SendAPlaceController::cameraAt(double latitude, double longitude)
{
    const bool away
        = !_here || std::abs(latitude - _here->first) > movedAwayDegrees || std::abs(longitude - _here->second) > movedAwayDegrees;
    const std::pair centre { latitude, longitude };
    // A report that changes nothing emits nothing, sparing QML a needless update.
    if (away == _movedAway && centre == _centre)
        return;
    _movedAway = away;
    _centre = centre;
    Q_EMIT changed();
}

// Without a duration the map's centre is sent if it was moved away, else the user's position. With
// a duration it is always the user's position, wherever the map stands. If the place needed is
// unknown, nothing is emitted.
void SendAPlaceController::send(int forSeconds)
{
    std::optional<std::pair<double, double>> place;
    if (forSeconds < 1)
        place = _movedAway ? std::optional(_centre) : _here;
    else
        place = _here;
    if (!place)
        return;
    Q_EMIT picked({ { QStringLiteral("latitude"), place->first }, { QStringLiteral("longitude"), place->second },
        { QStringLiteral("forSeconds"), std::max(forSeconds, 0) } });
}

// --- The place page ---------------------------------------------------------------------------

void openPlaceScreen(const QVariantMap &args)
{
    AppRouter::instance().push(QStringLiteral("/place"), {}, args);
}

PlaceScreenController::PlaceScreenController(QObject *parent)
    : QObject(parent)
    , _opener(std::make_shared<DesktopLinkOpener>())
{ }

PlaceScreenController::~PlaceScreenController() = default;

// Computed anew from _me at each read, so changed must follow every change of _me. Without a
// position the text is empty and the bearing 0.
QString PlaceScreenController::distance() const
{
    return _me ? FinderGuidance::distanceLabel(distanceMetres(_me->first, _me->second, _latitude, _longitude)) : QString();
}

double PlaceScreenController::bearing() const
{
    return _me ? bearingDegrees(_me->first, _me->second, _latitude, _longitude) : 0;
}

void PlaceScreenController::_stop()
{
    _ticker.reset();
    // Makes any read still under way stale; its answer would otherwise set _me again after the
    // stop.
    ++_asked;
    _showingTheWay = false;
    _me.reset();
}

// Works as a switch: a second call stops the run and clears the position.
void PlaceScreenController::showTheWay()
{
    if (_showingTheWay) {
        _stop();
        Q_EMIT changed();
        return;
    }
    _showingTheWay = true;
    _problem.clear();
    Q_EMIT changed();
    // The number tells runs apart where _showingTheWay cannot. If run 1 is stopped (2) and a new
    // one started (3), a late answer to run 1 finds the flag true but the number different.
    startDetached(_firstFix(++_asked), QStringLiteral("place page"));
}

QCoro::Task<> PlaceScreenController::_firstFix(quint64 asked)
{
    QPointer<PlaceScreenController> self(this);
    const CurrentPlace place = co_await CurrentPlace::read();
    // Dropped when the page went or "Stop" came meanwhile.
    if (!self || asked != _asked || !_showingTheWay)
        co_return;
    if (place.outcome != PlaceOutcome::ok) {
        // A failed first read ends the run, so the next call to showTheWay tries again instead of
        // stopping.
        _showingTheWay = false;
        _problem = problemOfPage(place.outcome);
        Q_EMIT changed();
        co_return;
    }
    _me = std::pair { *place.latitude, *place.longitude };
    Q_EMIT changed();
    // Asked for on the first fix only; _follow does not emit it, so later fixes do not refit the
    // map.
    Q_EMIT fitWanted();
    _ticker = std::make_unique<Ticker>(
        Clock::instance(), followMs, this, [this, asked] { startDetached(_follow(asked), QStringLiteral("place page")); });
}

// Unlike in _firstFix, a failed read here is passed over: the last position stays and the next
// tick tries again.
QCoro::Task<> PlaceScreenController::_follow(quint64 asked)
{
    QPointer<PlaceScreenController> self(this);
    const CurrentPlace place = co_await CurrentPlace::read();
    if (!self || asked != _asked || !_showingTheWay || place.outcome != PlaceOutcome::ok)
        co_return;
    _me = std::pair { *place.latitude, *place.longitude };
    Q_EMIT changed();
}

// The point is given twice, as in "geo:52.5,13.4?q=52.5,13.4"; map apps that know the q part put a
// marker there.
QUrl PlaceScreenController::geoAddress() const
{
    const QString point = shortest(_latitude) + QLatin1Char(',') + shortest(_longitude);
    return QUrl(QStringLiteral("geo:") + point + QStringLiteral("?q=") + point);
}

// A refusal, a false result and an exception from the geo address all lead to the web map. A
// failure there is swallowed, so the call never throws.
void PlaceScreenController::openInMaps()
{
    try {
        if (_opener->canOpen(geoAddress()) && _opener->open(geoAddress()))
            return;
    } catch (...) {
        // Falls back to the web map.
    }
    try {
        _opener->open(QUrl(ChatLocationMessage(_latitude, _longitude).mapUrl()));
    } catch (...) { }
}

// --- The live card's count-down ---------------------------------------------------------------

LiveCountdown::LiveCountdown(QObject *parent)
    : QObject(parent)
{ }

LiveCountdown::~LiveCountdown() = default;

void LiveCountdown::setSharing(bool value)
{
    if (_sharing == value)
        return;
    _sharing = value;
    _start();
}

// Compared with the last value given, not with the time remaining. After 60 and ten ticks _left is
// 50: setting 60 again keeps 50, while 55 restarts from 55.
void LiveCountdown::setSecondsLeft(qint64 value)
{
    if (_secondsLeft == value)
        return;
    _secondsLeft = value;
    _left = std::max<qint64>(value, 0);
    _start();
}

// Any earlier ticker goes first, so two never count at once. _left survives a pause in sharing and
// counting resumes from it. At 0 the ticks no longer change or emit anything.
void LiveCountdown::_start()
{
    _ticker.reset();
    if (_sharing && _left > 0) {
        _ticker = std::make_unique<Ticker>(Clock::instance(), 1000, this, [this] {
            if (_left <= 0)
                return;
            --_left;
            Q_EMIT changed();
        });
    }
    Q_EMIT changed();
}

} // namespace zelmor
