/*
 * Joins the map bloc, the stored preferences, the location helper and the place gazetteer into one
 * object that QML binds to. Pins, chips and search hits for people are built from the bloc's
 * positions on each read, so the signals only tell QML to read again; place results and the own
 * position are kept here. The screen calls start() once, which begins the watching and creates the
 * location helper, and the destructor ends both. Slow work runs in detached coroutines, so what
 * resumes late has to check that the controller still exists.
 */
#include "application/presentation/screens/members/user_map_controller.h"

#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "application/presentation/manager/blocs/map/user_map_location.h"
#include "application/presentation/screens/chat/widgets/place_views.h"
#include "core/async/async.h"
#include "core/chat/group_chats.h"
#include "core/customer_contract/customer_channel_models.h"
#include "core/di/service_locator.h"
#include "core/geo/place_gazetteer.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/app_permissions_controller.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/channel_list_keys.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {
namespace {

// Turns one map point into the row QML reads. MapPinLookModel::setPoint looks up statusVisible,
// mine, online, sos, ptt, inCall and groupCall by these same names, and a key it does not find
// silently takes its default there, so rename them in both places.
QVariantMap pinOf(const MapPoint &p)
{
    return {
        { QStringLiteral("key"), QStringLiteral("pin-%1").arg(p.userId) },
        { QStringLiteral("userId"), p.userId },
        { QStringLiteral("name"), p.name },
        { QStringLiteral("latitude"), p.lat },
        { QStringLiteral("longitude"), p.lng },
        { QStringLiteral("mine"), p.mine },
        { QStringLiteral("statusVisible"), p.statusVisible },
        { QStringLiteral("online"), p.online },
        { QStringLiteral("sos"), p.sos },
        { QStringLiteral("ptt"), p.ptt },
        { QStringLiteral("inCall"), p.inCall },
        { QStringLiteral("groupCall"), p.groupCall() },
        { QStringLiteral("hasAvatar"), p.hasAvatar },
        { QStringLiteral("subtitle"), UserMapController::pointSubtitle(p) },
    };
}

} // namespace

UserMapController::UserMapController(QObject *parent)
    : UserMapController(sl().get<MapBloc>(), sl().get<SharedPrefsStorageService>(), &AppNotifications::instance(), parent)
{ }

UserMapController::UserMapController(
    std::shared_ptr<MapBloc> bloc, std::shared_ptr<SharedPrefsStorageService> prefs, AppNotifications *notifications, QObject *parent)
    : QObject(parent)
    , _bloc(std::move(bloc))
    , _prefs(std::move(prefs))
    , _notifications(notifications)
{
    // The pins are computed from the positions, the scope, the query and the own position, so a
    // change in one of these has to emit pinsChanged as well.
    connect(_bloc.get(), &MapBloc::positionsChanged, this, [this] {
        Q_EMIT positionsChanged();
        Q_EMIT pinsChanged();
    });
    connect(_bloc.get(), &MapBloc::scopeChanged, this, [this] {
        Q_EMIT scopeChanged();
        Q_EMIT pinsChanged();
    });
    connect(_bloc.get(), &MapBloc::serverProblemChanged, this, &UserMapController::serverProblemChanged);
    connect(&AppPermissionsController::instance(), &AppPermissionsController::changed, this, &UserMapController::capabilitiesChanged);
}

// The shared flag goes down first, so a place search still waiting for the gazetteer gives up when
// it resumes. The location helper goes before the watching stops, and stopWatching is called only
// when start() had called startWatching.
UserMapController::~UserMapController()
{
    *_alive = false;
    _location.reset();
    if (_started)
        _bloc->stopWatching();
}

// A room name that is missing, empty or only spaces counts as not being in a channel.
bool UserMapController::inChannel() const
{
    return !_prefs->getStringValue(PttSessionKeys::roomName).value_or(QString()).trimmed().isEmpty();
}

// Runs its body once; later calls return at the flag. Until it has run there is no location
// helper, so locateMe() does nothing and a tab selection is not passed to the bloc.
void UserMapController::start()
{
    if (_started)
        return;
    _started = true;
    _bloc->startWatching(inChannel());
    // The helper gets the screen item known at this moment, and setScreen does not build it again
    // for a later one.
    _location = std::make_unique<UserMapLocation>(_prefs, _bloc, std::make_unique<ScreenLocationPrompts>(_screen));
    connect(_location.get(), &UserMapLocation::ownPositionChanged, this, [this] {
        const auto fix = _location->ownPosition();
        // A lost fix is passed on as empty, which clears the own position and lets the own pin
        // back into mapPins().
        setOwnPosition(fix ? std::optional(std::pair { fix->latitude, fix->longitude }) : std::nullopt);
    });
    connect(_location.get(), &UserMapLocation::moveCamera, this, &UserMapController::located);
    startDetached(_location->checkLocationPermission(), QStringLiteral("user_map"));
    startDetached(PlaceGazetteer::instance().ensureLoaded(), QStringLiteral("user_map"));
    Q_EMIT scopeChanged();
    Q_EMIT pinsChanged();
}

void UserMapController::setSelectedTab(bool value)
{
    if (_selected == value)
        return;
    _selected = value;
    Q_EMIT selectedTabChanged();
    // The channel state is read afresh at each selection, since the stored room may have changed
    // since start().
    if (value && _started)
        _bloc->tabSelected(inChannel());
}

QString UserMapController::scope() const
{
    return _bloc->scope();
}

// Built anew on each read. The team and branch labels come from GroupChats, while the scope words
// are fixed, because scopePoints() compares the bloc's scope with them.
QVariantList UserMapController::chips() const
{
    const MapPositions &p = _bloc->positions();
    QVariantList out;
    const auto chip = [&out](const QString &scope, const QString &label) {
        out.append(QVariantMap { { QStringLiteral("scope"), scope }, { QStringLiteral("label"), label } });
    };
    if (p.channel)
        chip(QStringLiteral("channel"), QStringLiteral("Channel"));
    if (p.team)
        chip(QStringLiteral("team"), GroupChats::instance().teamWord());
    if (p.branch)
        chip(QStringLiteral("branch"), GroupChats::instance().branchWord());
    return out;
}

// A scope other than "channel" or "team" falls through to the branch points. The query is trimmed
// and both sides are lowercased, so " AN " finds "Dana"; a blank query keeps the whole list.
QList<MapPoint> UserMapController::scopePoints() const
{
    const MapPositions &p = _bloc->positions();
    const QString &scope = _bloc->scope();
    const QList<MapPoint> &all = scope == QLatin1String("channel") ? p.channelPoints
        : scope == QLatin1String("team")                           ? p.teamPoints
                                                                   : p.branchPoints;
    const QString q = _query.trimmed().toLower();
    if (q.isEmpty())
        return all;
    QList<MapPoint> out;
    for (const MapPoint &point : all)
        if (point.name.toLower().contains(q))
            out.append(point);
    return out;
}

QVariantList UserMapController::pins() const
{
    QVariantList out;
    for (const MapPoint &p : scopePoints())
        out.append(pinOf(p));
    return out;
}

// While the own position is known the person's own pin is left out, as that position is available
// separately and the two could differ. Without it the pin from the list stays.
QVariantList UserMapController::mapPins() const
{
    QVariantList out;
    for (const MapPoint &p : scopePoints())
        if (!(p.mine && _own))
            out.append(pinOf(p));
    return out;
}

// A blank query gives no results here, although pins() then holds everyone in the scope.
QVariantList UserMapController::peopleResults() const
{
    return _query.trimmed().isEmpty() ? QVariantList() : pins();
}

QString UserMapController::serverProblem() const
{
    return _bloc->serverProblem().value_or(QString());
}

// An approved template that is missing, refused by the check or empty falls back to the configured
// one. The property is CONSTANT, so QML bindings are not told when the stored value changes later.
QString UserMapController::tileTemplate() const
{
    // Checked again on reading: the stored value is outside input as much as the answer was.
    const auto stored = _prefs->getStringValue(ChannelListKeys::approvedMapTileUrlTemplate);
    const auto approved = CustomerChannelListResponseModel::approvedMapTileUrlTemplateOf(stored.value_or(QString()));
    return approved && !approved->isEmpty() ? *approved : ChatMapTiles::templateNow();
}

bool UserMapController::mayFindTeammate() const
{
    return AppPermissions::of(*_prefs).findTeammate();
}

// The first match wins, and the order matters: a hidden status is tested first so that no SOS,
// call or presence shows through. Someone with both sos and inCall at place "Harbour" reads "SOS ·
// Harbour".
QString UserMapController::pointSubtitle(const MapPoint &p)
{
    QString word;
    if (!p.statusVisible)
        word = QStringLiteral("Location shared");
    else if (p.sos)
        word = QStringLiteral("SOS");
    else if (p.inCall)
        word = QStringLiteral("In a call");
    else if (p.ptt)
        word = QStringLiteral("On air");
    else if (!p.online)
        word = p.ago && !p.ago->isEmpty() ? *p.ago : QStringLiteral("Offline");
    else
        word = QStringLiteral("Online");
    return p.place.isEmpty() ? word : word + QStringLiteral(" · ") + p.place;
}

double UserMapController::placeZoom(const QString &kind)
{
    if (kind == QLatin1String("continent"))
        return 3;
    if (kind == QLatin1String("country"))
        return 4.5;
    if (kind == QLatin1String("province"))
        return 5.5;
    if (kind == QLatin1String("city"))
        return 6;
    return 5;
}

void UserMapController::selectScope(const QString &scope)
{
    _bloc->selectScope(scope);
}

// Compares the raw text, so an added space counts as a change and searches again. The query
// property has no signal of its own and relies on pinsChanged.
void UserMapController::setQuery(const QString &value)
{
    if (_query == value)
        return;
    _query = value;
    Q_EMIT pinsChanged();
    runPlaceSearch(value);
}

// Fills the place results for the text. Blank text empties them, with a signal only if there was
// something to clear.
void UserMapController::runPlaceSearch(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (!_placeResults.isEmpty()) {
            _placeResults.clear();
            Q_EMIT placeResultsChanged();
        }
        return;
    }
    PlaceGazetteer &gazetteer = PlaceGazetteer::instance();
    // The waiting coroutine takes its data as parameters and captures nothing: parameters are
    // copied into the coroutine's frame, while the local lambda, and captures with it, is gone
    // once this method returns.
    if (!gazetteer.isLoaded()) {
        // Searched again once the list is in, when the text is still the same.
        auto again = [](QPointer<UserMapController> self, std::shared_ptr<bool> alive, QString text) -> QCoro::Task<> {
            co_await PlaceGazetteer::instance().ensureLoaded();
            // The alive flag and the guarded pointer are tested before a member is touched. Typing
            // "par" and then "pari" during loading leaves two waiting searches, and only the one
            // for "pari" goes on.
            if (!*alive || !self || self->_query.trimmed() != text)
                co_return;
            self->runPlaceSearch(text);
        };
        startDetached(again(this, _alive, trimmed), QStringLiteral("user_map"));
        return;
    }
    _placeResults.clear();
    for (const GazetteerPlace &place : gazetteer.search(trimmed))
        _placeResults.append(QVariantMap { { QStringLiteral("name"), place.name }, { QStringLiteral("subtitle"), place.subtitle() },
            { QStringLiteral("kind"), place.kind }, { QStringLiteral("latitude"), place.lat },
            { QStringLiteral("longitude"), place.lng } });
    Q_EMIT placeResultsChanged();
}

// Uses the filtered points, so a query that matches nobody also leads to the notice when the own
// position is unknown.
QVariantList UserMapController::fitTargets()
{
    QVariantList out;
    for (const MapPoint &p : scopePoints())
        out.append(QVariantMap { { QStringLiteral("latitude"), p.lat }, { QStringLiteral("longitude"), p.lng } });
    if (_own)
        out.append(QVariantMap { { QStringLiteral("latitude"), _own->first }, { QStringLiteral("longitude"), _own->second } });
    if (out.isEmpty() && _notifications)
        _notifications->info(noOneText);
    return out;
}

// An unchanged position emits nothing. A changed one also emits pinsChanged, because mapPins()
// depends on whether the position is known.
void UserMapController::setOwnPosition(std::optional<std::pair<double, double>> position)
{
    if (_own == position)
        return;
    _own = position;
    Q_EMIT ownPositionChanged();
    Q_EMIT pinsChanged();
}

// Does nothing before start(), which creates the helper; the result arrives later through the
// located signal.
void UserMapController::locateMe()
{
    if (!_location)
        return;
    startDetached(_location->goToCurrentLocation(), QStringLiteral("user_map"));
}

} // namespace zelmor
