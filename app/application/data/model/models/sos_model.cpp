/*
 * Translates an SOS alarm between its wire map and the struct. Reading accepts two spellings of
 * the id keys and two places for the position; writing uses one form only, with the snake-case key
 * and a nested location.
 */
#include "application/data/model/models/sos_model.h"

#include "core/helper/wire_reading.h"
#include "core/network/link_quality.h"

namespace zelmor {

SosModel SosModel::fromJson(const QVariantMap &json)
{
    SosModel sos;
    sos.room = wire::textOrEmpty(json.value(QStringLiteral("room")));
    sos.name = wire::textOrEmpty(json.value(QStringLiteral("name")));
    sos.socketId = wire::textOrEmpty(wire::firstOf(json, QStringLiteral("socket_id"), QStringLiteral("socketId")));
    sos.requestId = wire::textOrEmpty(wire::firstOf(json, QStringLiteral("request_id"), QStringLiteral("requestId")));
    const QVariant location = json.value(QStringLiteral("location"));
    if (wire::isMap(location)) {
        const QVariantMap nested = wire::asMap(location);
        sos.latitude = LinkWatch::asDouble(nested.value(QStringLiteral("latitude")));
        sos.longitude = LinkWatch::asDouble(nested.value(QStringLiteral("longitude")));
    }
    // Each coordinate falls back on its own. With a location holding only latitude 1.5 and a
    // top-level longitude of 2.5, the result is 1.5 and 2.5; a top-level latitude would be
    // ignored.
    if (!sos.latitude)
        sos.latitude = LinkWatch::asDouble(json.value(QStringLiteral("latitude")));
    if (!sos.longitude)
        sos.longitude = LinkWatch::asDouble(json.value(QStringLiteral("longitude")));
    return sos;
}

OrderedJson SosModel::toJson() const
{
    // The request id is not written, so an alarm read from JSON and written again no longer
    // carries it.
    OrderedJson json { { QStringLiteral("room"), room }, { QStringLiteral("name"), name }, { QStringLiteral("socket_id"), socketId } };
    if (latitude && longitude)
        json.append({ QStringLiteral("location"),
            QVariant::fromValue(OrderedJson { { QStringLiteral("latitude"), *latitude }, { QStringLiteral("longitude"), *longitude } }) });
    return json;
}

} // namespace zelmor
