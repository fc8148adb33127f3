#include "core/geo/place_gazetteer.h"

#include "core/helper/errors/errors.h"
#include "core/helper/variant_kinds.h"
#include "core/helper/wire_reading.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace zelmor {

namespace {

struct Scored
{
    const GazetteerPlace *place;
    int score;
    qsizetype length;
    qsizetype index; // order in the list: ties keep it, so equal queries give equal lists
};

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
std::optional<double> coordinate(const QVariant &value)
{
    if (isNumber(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

QString textOf(const QVariantMap &json, const QString &key)
{
    return wire::textOrEmpty(json.value(key));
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
    QVariant root = document.toVariant();
    if (isMap(root))
        root = asMap(root).value(QStringLiteral("places"));
    QList<GazetteerPlace> places;
    if (!root.isValid() || root.isNull())
        return places;
    if (!isList(root))
        throw FormatError(QStringLiteral("place list: not a list"));
    const QVariantList elements = root.toList();
    places.reserve(elements.size());
    for (const QVariant &element : elements) {
        if (!isMap(element))
            continue;
        const QVariantMap object = asMap(element);
        const auto lat = coordinate(object.value(QStringLiteral("la")));
        const auto lng = coordinate(object.value(QStringLiteral("lo")));
        if (!lat || !lng)
            continue;
        places.append(GazetteerPlace { textOf(object, QStringLiteral("n")), textOf(object, QStringLiteral("k")),
            textOf(object, QStringLiteral("c")), textOf(object, QStringLiteral("p")), *lat, *lng, textOf(object, QStringLiteral("a")) });
    }
    return places;
}

QCoro::Task<> PlaceGazetteer::ensureLoaded()
{
    if (_places)
        co_return;
    if (!_loading)
        _loading = Shared<void>::start(load());
    const Shared<void> loading = *_loading;
    co_await loading;
    _loading.reset();
}

QCoro::Task<> PlaceGazetteer::load()
{
    try {
        QFile file(_path);
        if (!file.open(QIODevice::ReadOnly))
            throw FormatError(QStringLiteral("place list missing: %1").arg(_path));
        _places = parse(file.readAll());
    } catch (...) {
        _places = QList<GazetteerPlace> {};
    }
    co_return;
}

QList<GazetteerPlace> PlaceGazetteer::search(const QString &query) const
{
    if (!_places)
        return {};
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return {};
    std::vector<Scored> found;
    for (qsizetype i = 0; i < _places->size(); ++i) {
        const GazetteerPlace &place = _places->at(i);
        const QString name = place.name.toLower();
        const QString alias = place.alias.toLower();
        int match = 0;
        if (name == q || alias == q)
            match = 0;
        else if (name.startsWith(q) || alias.startsWith(q))
            match = 1;
        else if (name.contains(q) || alias.contains(q))
            match = 2;
        else
            continue;
        found.push_back({ &place, match * 10 + kindRank(place.kind), name.size(), i });
    }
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
