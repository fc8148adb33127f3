/*
 * Keeps the state behind a screen that points the user towards a colleague. Three inputs arrive
 * independently, namely the target list from a repeated load, the compass heading and the own
 * position; each is stored and announced through the single changed() signal. The texts and dial
 * values are not stored: their getters work them out from those inputs through reading(). start()
 * wires the inputs up, and losing permission stops the refreshing for good.
 */
#include "application/presentation/screens/members/teammate_finder_controller.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/map/device_location.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/policy/app_permissions.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace zelmor {

namespace {

const QString unreachable = QStringLiteral("Could not reach the server. Showing what was last known.");

// Parameters are taken by value because the coroutine outlives the call that started it. The
// context is a QPointer, so its destruction during the permission wait can be noticed.
QCoro::Task<> followOwnPosition(QPointer<QObject> context, std::function<void(double, double)> onPosition)
{
    try {
        DeviceLocationPlatform &platform = DeviceLocation::platform();
        // Refused: the screen has no own position and says nothing has reached it.
        if (co_await platform.permissionDenied())
            co_return;
        if (!context)
            co_return;
        // The context is also the receiver of the connection below, so no position is delivered
        // once it has been destroyed.
        auto *stream = new DevicePositionStream(platform.createSource(), LocationSettings { LocationAccuracy::medium, 2 }, context);
        QObject::connect(stream, &DevicePositionStream::position, context, [onPosition](double lat, double lng) { onPosition(lat, lng); });
    } catch (...) {
        // Failures while setting up leave the screen without an own position.
    }
}

TeammateFinderController::Dependencies registered()
{
    TeammateFinderController::Dependencies deps;
    deps.prefs = sl().get<SharedPrefsStorageService>();
    // One registered by the composition's owner wins; the screen otherwise makes its own.
    deps.service = sl().isRegistered<FinderService>() ? sl().get<FinderService>() : std::make_shared<FinderService>(deps.prefs);
    deps.clock = &Clock::instance();
    deps.followPosition = [](QObject *context, std::function<void(double, double)> onPosition) {
        startDetachedIgnoringErrors(followOwnPosition(context, std::move(onPosition)));
    };
    deps.makeHeading = [] { return std::make_unique<HeadingSource>(); };
    return deps;
}

QString trustName(FinderTrust trust)
{
    switch (trust) {
    case FinderTrust::live:
        return QStringLiteral("live");
    case FinderTrust::recent:
        return QStringLiteral("recent");
    case FinderTrust::stale:
        return QStringLiteral("stale");
    case FinderTrust::nothing:
        break;
    }
    return QStringLiteral("nothing");
}

} // namespace

QString finderDistrictRadius(double accuracyMetres)
{
    if (accuracyMetres >= 1000) {
        const double km = accuracyMetres / 1000.0;
        return QString::number(km, 'f', km < 10 ? 1 : 0) + QStringLiteral(" km");
    }
    return QString::number(qint64(std::round(accuracyMetres))) + QStringLiteral(" m");
}

// Takes the smallest of the width less 40, a cap of 340, and the height less 300 but at least 200.
// A 390 by 800 body gives min(350, 340, 500) = 340; at 390 by 450 the height term is raised from
// 150 to 200, which wins. The floor covers height only, so a narrow body can still go below 200.
double finderDialSide(double width, double height)
{
    return std::min({ width - 40.0, 340.0, std::max(height - 300.0, 200.0) });
}

FinderFreshness finderFreshness(const FinderTarget &target, const FinderReading &reading)
{
    const QString age = FinderGuidance::ageLabel(reading.ageSeconds.value_or(0));
    // Tested before the trust level, so a district is described as an area however recent it is. A
    // district without an accuracy has no radius to quote and falls through to the wording by
    // trust.
    if (target.isADistrict() && target.position && target.position->accuracyMetres)
        return { QStringLiteral("district"),
            target.name
                + QStringLiteral(" had no satellite fix. This is the area their phone could reach the mast from — anywhere within about ")
                + finderDistrictRadius(*target.position->accuracyMetres) + QStringLiteral(" of the middle, ") + age + QStringLiteral(".") };
    switch (reading.trust) {
    case FinderTrust::live:
        return { QStringLiteral("live"), QStringLiteral("Live position, updating as they move.") };
    case FinderTrust::recent:
        return { QStringLiteral("recent"), QStringLiteral("Position from ") + age + QStringLiteral(".") };
    case FinderTrust::stale:
        // Only a stale position is credited to a passing colleague; live and recent ones read the
        // same whoever reported them.
        if (target.wasSeenByABystander())
            return { QStringLiteral("seenNearby"),
                QStringLiteral("Last seen near here ") + age + QStringLiteral(" by a colleague who passed close by.") };
        return { QStringLiteral("stale"),
            QStringLiteral("This is where ") + target.name + QStringLiteral(" was ") + age
                + QStringLiteral(" — they may have moved since.") };
    case FinderTrust::nothing:
        break;
    }
    return { QStringLiteral("nothing"), QStringLiteral("Nothing has reached us about where ") + target.name + QStringLiteral(" is.") };
}

TeammateFinderController::TeammateFinderController(QObject *parent)
    : TeammateFinderController(registered(), parent)
{ }

TeammateFinderController::TeammateFinderController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // An empty std::function counts as missing too, so start() can call both factories without
    // checking them.
    if (!_deps.service || !_deps.prefs || !_deps.clock || !_deps.followPosition || !_deps.makeHeading)
        throw StateError(QStringLiteral("The teammate finder is missing one of its services."));
}

TeammateFinderController::~TeammateFinderController()
{
    // Set first, so that a load resuming during teardown, while its QPointer is not yet cleared,
    // still sees that it must change nothing.
    _gone = true;
    _refresh.reset();
    if (_headingSource)
        _headingSource->dispose();
}

void TeammateFinderController::setTarget(const QVariant &target)
{
    bool ok = false;
    const qint64 id = target.toLongLong(&ok);
    // Undefined, null or non-numeric input all mean no target. The value is only stored here;
    // load() consults it while nobody is chosen, so setting it later does not move an existing
    // choice.
    _target = target.isValid() && !target.isNull() && ok ? std::optional<qint64>(id) : std::nullopt;
    Q_EMIT changed();
}

void TeammateFinderController::start()
{
    // A second call would duplicate the connections and the position stream.
    if (_started)
        return;
    _started = true;
    connect(&AppPermissionsController::instance(), &AppPermissionsController::versionChanged, this, [this] { capabilitiesChanged(); });
    _headingSource = _deps.makeHeading();
    connect(_headingSource.get(), &HeadingSource::reading, this, [this](const HeadingReading &r) { headingArrived(r); });
    _headingSource->start();
    // The callback may be held by the position stream, so it carries a QPointer instead of a bare
    // this.
    _deps.followPosition(this, [self = QPointer(this)](double lat, double lng) {
        if (self)
            self->positionArrived(lat, lng);
    });
    // Loads at once so that the screen need not wait a whole refresh period for its first list.
    startDetached(load(), QStringLiteral("teammate_finder"));
    _refresh
        = std::make_unique<Ticker>(*_deps.clock, refreshMs, this, [this] { startDetached(load(), QStringLiteral("teammate_finder")); });
}

void TeammateFinderController::capabilitiesChanged()
{
    // Acts only on losing the capability. Regaining it does not clear _notAllowed, which stays set
    // for the life of this controller.
    if (_gone || AppPermissions::of(*_deps.prefs).findTeammate())
        return;
    _stopRefreshing();
    _notAllowed = true;
    // The people and their positions are dropped along with the permission, not merely hidden.
    _targets = {};
    _chosen.reset();
    _loading = false;
    Q_EMIT changed();
}

void TeammateFinderController::_stopRefreshing()
{
    // Null until start() has created the ticker.
    if (_refresh)
        _refresh->stop();
}

void TeammateFinderController::headingArrived(const HeadingReading &reading)
{
    _heading = reading;
    Q_EMIT changed();
}

void TeammateFinderController::positionArrived(double latitude, double longitude)
{
    _own = std::pair { latitude, longitude };
    Q_EMIT changed();
}

// Fetches the targets and reconciles the choice with them. The wait may outlast the controller or
// the permission, so each path checks self and the flags before touching a member. Failures are
// handled inside: a refusal ends the refreshing, any other failure keeps the old list and adds a
// note.
QCoro::Task<> TeammateFinderController::load()
{
    QPointer<TeammateFinderController> self(this);
    const std::shared_ptr<FinderService> service = _deps.service;
    FinderTargets fetched;
    try {
        fetched = co_await service->targets();
    } catch (const FinderNotAllowed &) {
        if (!self || self->_gone || self->_notAllowed)
            co_return;
        self->_notAllowed = true;
        self->_loading = false;
        self->_stopRefreshing();
        Q_EMIT self->changed();
        co_return;
    } catch (...) {
        // Unreachable, refused otherwise or unreadable: what was last known stays.
        if (!self || self->_gone)
            co_return;
        self->_loading = false;
        self->_note = unreachable;
        Q_EMIT self->changed();
        co_return;
    }
    // An answer that was already under way when the capability was lost must not refill the list
    // that capabilitiesChanged() emptied.
    if (!self || self->_gone || self->_notAllowed)
        co_return;
    _targets = std::move(fetched);
    _loading = false;
    // Read after the wait, so a choice made meanwhile is respected. The user's current choice
    // outranks the route's target, which counts only while nobody is chosen.
    const std::optional<qint64> wanted = _chosen ? std::optional<qint64>(_chosen->userId) : _target;
    std::optional<FinderTarget> match;
    if (wanted) {
        const auto found
            = std::find_if(_targets.targets.begin(), _targets.targets.end(), [&](const FinderTarget &t) { return t.userId == *wanted; });
        if (found != _targets.targets.end())
            match = *found;
    }
    // Must run before _chosen is replaced, since it needs the old name. If 7 was chosen and the
    // answer holds 3 and 9, the note names 7 and the choice moves to 3; the next successful load
    // finds 3 and clears the note. A route target that is absent from the list causes no note.
    _note = _chosen && !match ? QStringLiteral("You can no longer be walked to ") + _chosen->name + QStringLiteral(".") : QString();
    if (match)
        _chosen = match;
    else if (!_targets.targets.isEmpty())
        _chosen = _targets.targets.first();
    else
        _chosen.reset();
    Q_EMIT changed();
}

void TeammateFinderController::choose(int index)
{
    // The list may have shrunk since the view drew it, so an index out of range is ignored.
    if (index < 0 || index >= _targets.targets.size())
        return;
    const qint64 id = _targets.targets.at(index).userId;
    // Searching by id settles on the first entry with that id, the same one chosenIndex() reports.
    // The id comes from this very list, so the search cannot fail.
    const auto found
        = std::find_if(_targets.targets.begin(), _targets.targets.end(), [id](const FinderTarget &t) { return t.userId == id; });
    _chosen = *found;
    Q_EMIT changed();
}

QVariantList TeammateFinderController::targets() const
{
    QVariantList rows;
    for (const FinderTarget &t : _targets.targets) {
        const QString label = t.scope && !t.scope->isEmpty() ? t.name + QStringLiteral("  ·  ") + *t.scope : t.name;
        rows.append(QVariantMap { { QStringLiteral("id"), t.userId }, { QStringLiteral("label"), label } });
    }
    return rows;
}

int TeammateFinderController::chosenIndex() const
{
    // -1 means no selection, either because nobody is chosen or because the chosen id is not in
    // the list.
    if (!_chosen)
        return -1;
    for (int i = 0; i < _targets.targets.size(); ++i)
        if (_targets.targets.at(i).userId == _chosen->userId)
            return i;
    return -1;
}

FinderReading TeammateFinderController::reading() const
{
    // Heading, own position and target position may each be missing and are passed on as empty, so
    // the result can be partial; callers test each field before using it.
    return FinderGuidance::read(_heading ? std::optional<double>(_heading->heading) : std::nullopt,
        _own ? std::optional<double>(_own->first) : std::nullopt, _own ? std::optional<double>(_own->second) : std::nullopt,
        _chosen ? _chosen->position : std::nullopt);
}

QString TeammateFinderController::distanceText() const
{
    const FinderReading r = reading();
    if (!r.distance)
        return QStringLiteral("—");
    // The tilde marks the distance as approximate, since a district is an area and not a point.
    const QString prefix = _chosen && _chosen->isADistrict() ? QStringLiteral("~") : QString();
    return prefix + FinderGuidance::distanceLabel(*r.distance, r.accuracy);
}

QString TeammateFinderController::bearingText() const
{
    const FinderReading r = reading();
    if (!r.bearing)
        return {};
    // Measured from true north; the local declination is not applied (no magnetic model here).
    return QString::number(qint64(std::round(*r.bearing))) + QStringLiteral("°  true");
}

bool TeammateFinderController::hasArrow() const
{
    const FinderReading r = reading();
    // A true bearing alone is enough for an arrow, so a device without a compass still gets one.
    return (r.relativeBearing || r.bearing) && r.trust != FinderTrust::nothing;
}

double TeammateFinderController::arrowAngle() const
{
    const FinderReading r = reading();
    // Prefers the angle relative to the device's heading. Without it the true bearing is used,
    // which fits a dial with north at the top: roseRotation() is 0 when there is no heading. The
    // final 0.0 is a filler for when hasArrow() is false.
    return r.relativeBearing.value_or(r.bearing.value_or(0.0));
}

QString TeammateFinderController::trust() const
{
    return trustName(reading().trust);
}

FinderFreshness TeammateFinderController::_freshness() const
{
    // With nobody chosen both strings are empty, which the view takes as no note.
    if (!_chosen)
        return {};
    return finderFreshness(*_chosen, reading());
}

} // namespace zelmor
