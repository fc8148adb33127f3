#pragma once

#include "core/async/async.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// One named place of the offline list.
struct GazetteerPlace
{
    QString name;
    QString kind; // "continent", "country", "province", "city" or any other word
    QString country;
    QString province;
    double lat = 0.0;
    double lng = 0.0;
    QString alias; // one other name under which the place is found

    // The line under a result: "Country", "Province · Spain", "Catalonia · Spain", ...
    [[nodiscard]] QString subtitle() const;
    bool operator==(const GazetteerPlace &) const = default;
};

// The offline place search of the members map: the shipped list, loaded once, searched locally.
class PlaceGazetteer
{
public:
    static inline const QString assetPath = QStringLiteral(":/Zelmor/assets/geo/world_places.json");
    static constexpr int maxResults = 12;

    static PlaceGazetteer &instance();
    // A gazetteer over another file (tests, benches); the shipped one reads assetPath.
    explicit PlaceGazetteer(QString path = assetPath);

    // Completes at once when loaded; otherwise joins the load under way or starts one. Never
    // fails: a missing or broken list loads as no places, and nothing is read again.
    QCoro::Task<> ensureLoaded();
    [[nodiscard]] bool isLoaded() const { return _places.has_value(); }
    // At most 12 places, best first; nothing while the list is not loaded.
    [[nodiscard]] QList<GazetteerPlace> search(const QString &query) const;
    [[nodiscard]] int size() const { return _places ? int(_places->size()) : 0; }

    // Reads a list in the asset's format (an array, or an object whose "places" is one). Throws
    // FormatError on a wrong shape; skips elements without usable coordinates.
    static QList<GazetteerPlace> parse(const QByteArray &json);

private:
    QCoro::Task<> load();

    QString _path;
    std::optional<QList<GazetteerPlace>> _places;
    std::optional<Shared<void>> _loading;
};

} // namespace zelmor
