#pragma once

#include "core/map/map_positions_service.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zelmor {

class MapBloc;
class UserMapLocation;
class SharedPrefsStorageService;
class AppNotifications;
struct GazetteerPlace;

// The Map tab's screen state: the people of the chosen list as pins, the scope chips, the place
// and person search, the banner, and where fit-people and locate-me move the map. The positions
// themselves come from the app-wide map state holder, which refreshes them while the screen lives.
class UserMapController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The screen item, over which the location sheets are shown.
    Q_PROPERTY(QQuickItem *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(bool isSelectedTab READ isSelectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(QString scope READ scope NOTIFY scopeChanged)
    // [{scope, label}] in the order channel, team, branch; only the lists the account may see.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY positionsChanged)
    // The people of the scope matching the query: [{key, userId, name, latitude, longitude, mine,
    // statusVisible, online, sos, ptt, inCall, groupCall, hasAvatar, subtitle}].
    Q_PROPERTY(QVariantList pins READ pins NOTIFY pinsChanged)
    // The pins to draw: without the own pin while the own position is known.
    Q_PROPERTY(QVariantList mapPins READ mapPins NOTIFY pinsChanged)
    Q_PROPERTY(QVariantList peopleResults READ peopleResults NOTIFY pinsChanged)
    // [{name, subtitle, kind, latitude, longitude}]
    Q_PROPERTY(QVariantList placeResults READ placeResults NOTIFY placeResultsChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY pinsChanged)
    Q_PROPERTY(QString serverProblem READ serverProblem NOTIFY serverProblemChanged)
    Q_PROPERTY(bool mayFindTeammate READ mayFindTeammate NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool hasOwnPosition READ hasOwnPosition NOTIFY ownPositionChanged)
    Q_PROPERTY(double ownLatitude READ ownLatitude NOTIFY ownPositionChanged)
    Q_PROPERTY(double ownLongitude READ ownLongitude NOTIFY ownPositionChanged)
    // The template the server approved, else the configured tile server's.
    Q_PROPERTY(QString tileTemplate READ tileTemplate CONSTANT)

public:
    static inline const QString noOneText = QStringLiteral("No one is on the map in this list yet.");

    explicit UserMapController(QObject *parent = nullptr);
    // Tests hand their own holder and stores.
    UserMapController(std::shared_ptr<MapBloc> bloc, std::shared_ptr<SharedPrefsStorageService> prefs, AppNotifications *notifications,
        QObject *parent = nullptr);
    ~UserMapController() override;

    [[nodiscard]] QQuickItem *screen() const { return _screen; }
    void setScreen(QQuickItem *value)
    {
        if (_screen == value)
            return;
        _screen = value;
        Q_EMIT screenChanged();
    }
    [[nodiscard]] bool isSelectedTab() const { return _selected; }
    void setSelectedTab(bool value);
    [[nodiscard]] QString scope() const;
    [[nodiscard]] QVariantList chips() const;
    [[nodiscard]] QVariantList pins() const;
    [[nodiscard]] QVariantList mapPins() const;
    [[nodiscard]] QVariantList peopleResults() const;
    [[nodiscard]] QVariantList placeResults() const { return _placeResults; }
    [[nodiscard]] QString query() const { return _query; }
    void setQuery(const QString &value);
    [[nodiscard]] QString serverProblem() const;
    [[nodiscard]] bool mayFindTeammate() const;
    [[nodiscard]] bool hasOwnPosition() const { return _own.has_value(); }
    [[nodiscard]] double ownLatitude() const { return _own ? _own->first : 0; }
    [[nodiscard]] double ownLongitude() const { return _own ? _own->second : 0; }
    [[nodiscard]] QString tileTemplate() const;

    // The people of the current scope filtered by the query.
    [[nodiscard]] QList<MapPoint> scopePoints() const;
    static QString pointSubtitle(const MapPoint &point);
    // The zoom a picked place is shown at, by its kind.
    Q_INVOKABLE static double placeZoom(const QString &kind);

    // Starts the refreshes and the place list; the screen calls it once it is shown.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectScope(const QString &scope);
    // The places fit-people moves to: the scope's people and the own position. Empty: the toast
    // was shown.
    Q_INVOKABLE QVariantList fitTargets();
    // The locate-me button: the own position read again, sent when allowed, then `located`.
    Q_INVOKABLE void locateMe();
    // For the screen and tests: the own position as known.
    void setOwnPosition(std::optional<std::pair<double, double>> position);

Q_SIGNALS:
    void selectedTabChanged();
    void screenChanged();
    void scopeChanged();
    void positionsChanged();
    void pinsChanged();
    void placeResultsChanged();
    void serverProblemChanged();
    void capabilitiesChanged();
    void ownPositionChanged();
    // Move the map to the own position; a zoom below 0 keeps the map's zoom.
    void located(double latitude, double longitude, double zoom);

private:
    [[nodiscard]] bool inChannel() const;
    void runPlaceSearch(const QString &text);

    std::shared_ptr<MapBloc> _bloc;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    AppNotifications *_notifications = nullptr;
    bool _selected = false;
    bool _started = false;
    QString _query;
    QVariantList _placeResults;
    std::optional<std::pair<double, double>> _own;
    QPointer<QQuickItem> _screen;
    std::unique_ptr<UserMapLocation> _location;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace zelmor
