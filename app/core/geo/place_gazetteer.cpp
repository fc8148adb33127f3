/*
 * Finds places by name in a list that is read from a JSON file once and then kept in memory.
 * ensureLoaded() has to complete before search() can return anything. It runs load(), which reads,
 * parses and lower-cases the list on a worker, then stores the places and their lowered names side
 * by side, with the same index for the same place. search() scans these lowered names, scores each
 * hit and copies the best places out. A file that cannot be read or parsed ends as an empty list,
 * which counts as loaded.
 */
#include "core/geo/place_gazetteer.h"

#include "core/async/worker.h"
#include "core/helper/errors/errors.h"
#include "core/helper/variant_kinds.h"
#include "core/helper/wire_reading.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace zelmor {

namespace {

// One hit of a search. The pointer goes into the loaded list, so it holds only while that list
// stays unchanged, which is the case within one search() call.
struct Scored
{
    const GazetteerPlace *place;
    int score;
    qsizetype length;
    qsizetype index; // order in the list: ties keep it, so equal queries give equal lists
};

// Smaller ranks come first. The result must stay below 10, because search() adds it to a multiple
// of 10.
int kindRank(const QString &kind)
{
    if (kind == QLatin1String("continent"))
        return 0;
    if (kind == QLatin1String("country"))
        return 1;
    if (kind == QLatin1String("province"))
        return 2;
    if (kind == QLatin1String("city"))
        return 3;
    return 4;
}

// A number, or a text that reads as a decimal number; anything else is none.
std::optional<double> coordinate(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// The value's text form; "" when absent or null. Texts are read directly: going through a variant
// for each of the list's hundred thousand fields was most of the load time.
QString textOf(const QJsonObject &json, QLatin1StringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return {};
    return wire::textOrEmpty(value.toVariant());
}

} // namespace

QString GazetteerPlace::subtitle() const
{
    if (kind == QLatin1String("continent"))
        return QStringLiteral("Continent");
    if (kind == QLatin1String("country"))
        return QStringLiteral("Country");
    if (kind == QLatin1String("province"))
        return country.isEmpty() ? QStringLiteral("Province") : QStringLiteral("Province · ") + country;
    // With both parts known this gives "Catalonia · Spain", with only the country "Spain", and
    // with neither the plain word "City".
    if (kind == QLatin1String("city")) {
        QStringList parts;
        if (!province.isEmpty())
            parts << province;
        if (!country.isEmpty())
            parts << country;
        return parts.isEmpty() ? QStringLiteral("City") : parts.join(QStringLiteral(" · "));
    }
    return {};
}

PlaceGazetteer &PlaceGazetteer::instance()
{
    static PlaceGazetteer shipped;
    return shipped;
}

PlaceGazetteer::PlaceGazetteer(QString path)
    : _path(std::move(path))
{ }

QList<GazetteerPlace> PlaceGazetteer::parse(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatError(QStringLiteral("place list: %1").arg(error.errorString()));
    // Read as JSON values, not variants: the shipped list has tens of thousands of places.
    QJsonValue root = document.isObject() ? document.object().value(QStringLiteral("places"))
        : document.isArray()              ? QJsonValue(document.array())
                                          : QJsonValue(QJsonValue::Undefined);
    QList<GazetteerPlace> places;
    // An object without "places", or with a null there, is an empty list; any other value that is
    // not an array throws.
    if (root.isNull() || root.isUndefined()) {
        if (document.isObject())
            return places;
        throw FormatError(QStringLiteral("place list: not a list"));
    }
    if (!root.isArray())
        throw FormatError(QStringLiteral("place list: not a list"));
    const QJsonArray elements = root.toArray();
    places.reserve(elements.size());
    for (const QJsonValue element : elements) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const auto lat = coordinate(object.value(QLatin1StringView("la")));
        const auto lng = coordinate(object.value(QLatin1StringView("lo")));
        if (!lat || !lng)
            continue;
        places.append(GazetteerPlace { textOf(object, QLatin1StringView("n")), textOf(object, QLatin1StringView("k")),
            textOf(object, QLatin1StringView("c")), textOf(object, QLatin1StringView("p")), *lat, *lng,
            textOf(object, QLatin1StringView("a")) });
    }
    return places;
}

QCoro::Task<> PlaceGazetteer::ensureLoaded()
{
    if (_places)
        co_return;
    // Callers that arrive while a load is running find _loading set and wait for that same load
    // instead of reading the file again.
    if (!_loading)
        _loading = Shared<void>::start(load());
    // A copy is awaited because the first caller to resume clears _loading while others may still
    // be waiting on it.
    const Shared<void> loading = *_loading;
    co_await loading;
    _loading.reset();
}

QCoro::Task<> PlaceGazetteer::load()
{
    // Some 25 000 places: read and parsed off the UI thread, so opening the map does not stall it.
    using Loaded = std::pair<QList<GazetteerPlace>, QList<std::pair<QString, QString>>>;
    // The path is captured by value, so the worker touches no member of this object.
    auto reading = [path = _path]() -> Loaded {
        Loaded loaded;
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw FormatError(QStringLiteral("place list missing: %1").arg(path));
            loaded.first = parse(file.readAll());
        } catch (...) {
            // Any failure leaves an empty list rather than an exception, so _places still gets a
            // value and later calls to ensureLoaded() return at once.
            loaded.first.clear();
        }
        loaded.second.reserve(loaded.first.size());
        for (const GazetteerPlace &place : loaded.first)
            loaded.second.append({ place.name.toLower(), place.alias.toLower() });
        return loaded;
    };
    auto task = onWorker(std::move(reading));
    Loaded loaded = co_await std::move(task);
    // Both lists are set without a suspension between them, so search(), which checks _places
    // alone, finds a lowered pair for each place.
    _lowered = std::move(loaded.second);
    _places = std::move(loaded.first);
}

QList<GazetteerPlace> PlaceGazetteer::search(const QString &query) const
{
    if (!_places)
        return {};
    const QString q = query.trimmed().toLower();
    // An empty query would otherwise be a prefix of every name.
    if (q.isEmpty())
        return {};
    std::vector<Scored> found;
    for (qsizetype i = 0; i < _places->size(); ++i) {
        const GazetteerPlace &place = _places->at(i);
        const auto &[name, alias] = _lowered.at(i);
        int match = 0;
        if (name == q || alias == q)
            match = 0;
        else if (name.startsWith(q) || alias.startsWith(q))
            match = 1;
        else if (name.contains(q) || alias.contains(q))
            match = 2;
        else
            continue;
        // The kind of match outweighs the kind of place: an exact city scores 0 * 10 + 3 = 3, a
        // country found by prefix 1 * 10 + 1 = 11. The length is that of the name, even when the
        // alias matched.
        found.push_back({ &place, match * 10 + kindRank(place.kind), name.size(), i });
    }
    // Indexes are unique, so no two hits compare equal and the order is fixed although std::sort
    // is not stable.
    std::sort(found.begin(), found.end(),
        [](const Scored &a, const Scored &b) { return std::tie(a.score, a.length, a.index) < std::tie(b.score, b.length, b.index); });
    QList<GazetteerPlace> best;
    for (const Scored &scored : found) {
        if (best.size() == maxResults)
            break;
        best.append(*scored.place);
    }
    return best;
}

} // namespace zelmor
