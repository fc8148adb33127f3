#pragma once

#include "core/helper/ordered_json.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zelmor {

// One active SOS alarm on the channel ("ptt-start-sos", "ptt-end-sos").
struct SosModel
{
    QString room;
    QString name;
    QString socketId;
    // The raising SOS request's id ("sos-" and a time): one person's second SOS has a new one.
    QString requestId;
    std::optional<double> latitude;
    std::optional<double> longitude;

    // The position comes from the "location" object first; a coordinate it lacks is taken from
    // the top level.
    static SosModel fromJson(const QVariantMap &json);
    // "room", "name", "socket_id", then "location" only when both coordinates are known.
    [[nodiscard]] OrderedJson toJson() const;
    bool operator==(const SosModel &) const = default;
};

} // namespace zelmor
