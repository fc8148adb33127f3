/*
 * Asks the server for the finder's targets with the stored session token and turns the answer into
 * typed values. FinderService::targets does the request, and readFinderTargets walks the body
 * through small optional readers that treat an absent value as none and throw a FormatError on a
 * wrong type. Some parts are read leniently instead: a missing data object, a list element that is
 * not an object or unusable coordinates leave something out without failing the answer.
 */
#include "core/finder/finder_service.h"

#include "core/helper/variant_kinds.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <cmath>

namespace zelmor {

namespace {

const QString targetsPath = QStringLiteral("/finder/targets");

// A key missing from the map gives an invalid variant and a JSON null gives a null one; the
// readers below treat both as not sent.
bool absent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Does not return, so the readers can convert the value right after their type check.
[[noreturn]] void wrongType(const QString &key, const char *wanted)
{
    throw FormatError(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(wanted)), targetsPath);
}

std::optional<double> optionalNumber(const QVariantMap &json, const QString &key)
{
    const QVariant value = json.value(key);
    if (absent(value))
        return std::nullopt;
    if (!isNumber(value))
        wrongType(key, "a number");
    return value.toDouble();
}

std::optional<QString> optionalText(const QVariantMap &json, const QString &key)
{
    const QVariant value = json.value(key);
    if (absent(value))
        return std::nullopt;
    // The stored type is compared because toString would quietly turn a number into text.
    if (value.typeId() != QMetaType::QString)
        wrongType(key, "a text");
    return value.toString();
}

QVariantList optionalList(const QVariantMap &json, const QString &key)
{
    const QVariant value = json.value(key);
    if (absent(value))
        return {};
    if (!isList(value))
        wrongType(key, "a list");
    return value.toList();
}

FinderTarget readTarget(const QVariantMap &json)
{
    FinderTarget target;
    // A missing id becomes 0, which readFinderTargets then drops; a fraction is cut off, so 12.9
    // reads as 12.
    target.userId = qint64(std::trunc(optionalNumber(json, QStringLiteral("user_id")).value_or(0)));
    const QString name = optionalText(json, QStringLiteral("name")).value_or(QString());
    // Trimming only decides whether the name is blank; a usable name keeps its surrounding spaces.
    target.name = name.trimmed().isEmpty() ? QStringLiteral("Unknown") : name;
    target.scope = optionalText(json, QStringLiteral("scope"));
    const QVariant positionValue = json.value(QStringLiteral("position"));
    // A position that is absent or not an object leaves the target in the list without one.
    if (!isMap(positionValue))
        return target;
    const QVariantMap position = asMap(positionValue);
    // Read before the coordinates are checked, so the source is kept even when the position itself
    // turns out unusable.
    target.source = optionalText(position, QStringLiteral("source"));
    // The value is discarded; the call is there for its type check, which throws when the field is
    // present but not a number.
    optionalNumber(position, QStringLiteral("observed_by"));
    const std::optional<double> accuracy = optionalNumber(position, QStringLiteral("accuracy_m"));
    const QVariant lat = position.value(QStringLiteral("lat"));
    const QVariant lng = position.value(QStringLiteral("lng"));
    // Both coordinates are needed for a position, and a wrong type here counts as missing, unlike
    // accuracy_m above, which throws.
    if (!isNumber(lat) || !isNumber(lng))
        return target;
    const QVariant age = position.value(QStringLiteral("age_seconds"));
    // An absent or non-numeric age becomes 0 seconds, and a fractional one is truncated.
    target.position = TargetPosition { lat.toDouble(), lng.toDouble(), isNumber(age) ? qint64(std::trunc(age.toDouble())) : 0, accuracy };
    return target;
}

// The peers' beacon tokens: checked, then unused.
void checkBeacon(const QVariantMap &data)
{
    const QVariant value = data.value(QStringLiteral("beacon"));
    if (absent(value))
        return;
    if (!isMap(value))
        wrongType(QStringLiteral("beacon"), "an object");
    const QVariantMap beacon = asMap(value);
    // An absent list reads as empty, so a beacon without peers passes; a peer that is not an
    // object fails the whole answer.
    for (const QVariant &peer : optionalList(beacon, QStringLiteral("peers"))) {
        if (!isMap(peer))
            wrongType(QStringLiteral("peers"), "a list of objects");
        const QVariantMap peerMap = asMap(peer);
        optionalNumber(peerMap, QStringLiteral("user_id"));
        for (const QVariant &token : optionalList(peerMap, QStringLiteral("tokens")))
            if (token.typeId() != QMetaType::QString)
                wrongType(QStringLiteral("tokens"), "a list of texts");
    }
    for (const QVariant &token : optionalList(beacon, QStringLiteral("mine")))
        if (token.typeId() != QMetaType::QString)
            wrongType(QStringLiteral("mine"), "a list of texts");
    optionalNumber(beacon, QStringLiteral("rotates_in_seconds"));
}

} // namespace

FinderNotAllowed::FinderNotAllowed()
    : ZelmorException(QStringLiteral("FinderNotAllowed"))
{ }

FinderTargets readFinderTargets(const QVariant &body)
{
    FinderTargets result;
    if (!isMap(body) || !isMap(asMap(body).value(QStringLiteral("data"))))
        return result;
    const QVariantMap data = asMap(asMap(body).value(QStringLiteral("data")));
    for (const QVariant &element : optionalList(data, QStringLiteral("targets"))) {
        // Elements that are not objects are skipped, but a wrongly typed field inside an object
        // throws and no targets are returned at all.
        if (!isMap(element))
            continue;
        FinderTarget target = readTarget(asMap(element));
        if (target.userId > 0)
            result.targets.append(std::move(target));
    }
    // Runs after the targets are read and can still throw, in which case the caller gets the error
    // and not the list.
    checkBeacon(data);
    return result;
}

FinderService::FinderService(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<HttpClient> client)
    : _prefs(std::move(prefs))
    , _client(std::move(client))
{
    if (!_prefs)
        throw StateError(QStringLiteral("The finder service needs the preferences."));
}

FinderService::~FinderService() = default;

QCoro::Task<FinderTargets> FinderService::targets()
{
    const auto stored = co_await CustomerApiClient::instance().token(*_prefs);
    // No stored token and a blank one end the same way: an empty result before a client is chosen.
    const QString token = stored.value_or(QString()).trimmed();
    if (token.isEmpty())
        co_return FinderTargets {};
    // A client given to the constructor wins; otherwise the shared one is asked for on each call.
    const auto client = _client ? _client : CustomerApiClient::instance().clientFor(*_prefs);
    QVariantMap body;
    body.insert(QStringLiteral("session_token"), token);
    HttpResponse answer;
    try {
        answer = co_await client->post(targetsPath, body);
    } catch (const HttpRequestError &error) {
        // An error may carry no response, so that is tested before the status. Only a 403 is
        // translated; the bare throw below passes the original error on unchanged.
        if (error.response() && error.response()->statusCode == 403)
            throw FinderNotAllowed();
        throw;
    }
    co_return readFinderTargets(answer.data);
}

} // namespace zelmor
