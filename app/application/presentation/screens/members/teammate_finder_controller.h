#pragma once

#include "core/finder/finder_guidance.h"
#include "core/finder/finder_service.h"
#include "core/sensors/heading_source.h"
#include "core/time/clock.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;
class Ticker;

// What the freshness note under the dial says, and with which icon.
struct FinderFreshness
{
    // "district", "live", "recent", "seenNearby", "stale", "nothing"; empty: no note.
    QString icon;
    QString text;
};
FinderFreshness finderFreshness(const FinderTarget &target, const FinderReading &reading);
// The radius of a district: "12 km", "2.5 km", "740 m".
QString finderDistrictRadius(double accuracyMetres);
// The dial's side for a screen body of that size.
double finderDialSide(double width, double height);

// The teammate finder screen's state: whom the user may be walked to (refreshed every 15 s), the
// chosen person, the compass and the own position, and the texts and dial values worked from
// them.
class TeammateFinderController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The account to choose first, from the route's "target"; undefined for none.
    Q_PROPERTY(QVariant target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool notAllowed READ notAllowed NOTIFY changed)
    // [{ id, label }] in the server's order.
    Q_PROPERTY(QVariantList targets READ targets NOTIFY changed)
    Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY changed)
    Q_PROPERTY(QString distanceText READ distanceText NOTIFY changed)
    Q_PROPERTY(QString bearingText READ bearingText NOTIFY changed)
    Q_PROPERTY(double roseRotation READ roseRotation NOTIFY changed)
    Q_PROPERTY(bool hasArrow READ hasArrow NOTIFY changed)
    Q_PROPERTY(double arrowAngle READ arrowAngle NOTIFY changed)
    // "nothing", "stale", "recent" or "live".
    Q_PROPERTY(QString trust READ trust NOTIFY changed)
    Q_PROPERTY(QString freshnessIcon READ freshnessIcon NOTIFY changed)
    Q_PROPERTY(QString freshnessText READ freshnessText NOTIFY changed)
    Q_PROPERTY(bool compassDisturbed READ compassDisturbed NOTIFY changed)
    Q_PROPERTY(bool noCompass READ noCompass NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)

public:
    static constexpr qint64 refreshMs = 15'000;

    struct Dependencies
    {
        std::shared_ptr<FinderService> service;
        std::shared_ptr<SharedPrefsStorageService> prefs;
        Clock *clock = nullptr;
        // Starts following the own position; calls back with each one while `context` lives.
        std::function<void(QObject *context, std::function<void(double, double)> onPosition)> followPosition;
        // The compass; owned by the screen.
        std::function<std::unique_ptr<HeadingSource>()> makeHeading;
    };

    explicit TeammateFinderController(QObject *parent = nullptr);
    TeammateFinderController(Dependencies dependencies, QObject *parent = nullptr);
    ~TeammateFinderController() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE static double dialSide(double width, double height) { return finderDialSide(width, height); }

    [[nodiscard]] QVariant target() const { return _target ? QVariant(*_target) : QVariant(); }
    void setTarget(const QVariant &target);
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool notAllowed() const { return _notAllowed; }
    [[nodiscard]] QVariantList targets() const;
    [[nodiscard]] int chosenIndex() const;
    [[nodiscard]] QString distanceText() const;
    [[nodiscard]] QString bearingText() const;
    [[nodiscard]] double roseRotation() const { return _heading ? -_heading->heading : 0.0; }
    [[nodiscard]] bool hasArrow() const;
    [[nodiscard]] double arrowAngle() const;
    [[nodiscard]] QString trust() const;
    [[nodiscard]] QString freshnessIcon() const { return _freshness().icon; }
    [[nodiscard]] QString freshnessText() const { return _freshness().text; }
    [[nodiscard]] bool compassDisturbed() const { return _heading && !_heading->plausible; }
    [[nodiscard]] bool noCompass() const { return !_heading; }
    [[nodiscard]] QString note() const { return _note; }

    // The values the screen shows come from here; public for the tests.
    [[nodiscard]] FinderReading reading() const;
    [[nodiscard]] std::optional<FinderTarget> chosen() const { return _chosen; }
    void headingArrived(const HeadingReading &reading);
    void positionArrived(double latitude, double longitude);
    // Loads the targets once; the refresh timer calls it every 15 s.
    QCoro::Task<> load();
    // The capability controller notified.
    void capabilitiesChanged();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] FinderFreshness _freshness() const;
    void _stopRefreshing();

    Dependencies _deps;
    std::unique_ptr<HeadingSource> _headingSource;
    std::unique_ptr<Ticker> _refresh;
    std::optional<qint64> _target;
    FinderTargets _targets;
    std::optional<FinderTarget> _chosen;
    std::optional<HeadingReading> _heading;
    std::optional<std::pair<double, double>> _own;
    bool _loading = true;
    bool _notAllowed = false;
    QString _note;
    bool _started = false;
    bool _gone = false;
};

} // namespace zelmor
