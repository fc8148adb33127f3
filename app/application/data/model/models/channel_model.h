#pragma once

#include "application/domain/entities/channel_entity.h"
#include "core/customer_contract/customer_channel_models.h"

#include <QVariantMap>

namespace zelmor {

// A channel in its row form of the "channels" table.
struct ChannelModel : ChannelEntity
{
    // Reads a row leniently: flags from booleans, numbers or the texts "true"/"1"; the server id
    // from "remote_channel_id", else the older "server_channel_id". The row's id must be an
    // integer and its name text (FormatError otherwise).
    static ChannelModel fromMap(const QVariantMap &row);
    static ChannelModel fromCustomerChannel(const CustomerChannelModel &channel, std::optional<qint64> policyRevision, qint64 id = 0);

    // "name", "remote_channel_id", "policy_revision", the six flags as 1 or 0, "icon", "colour",
    // "created_at" and "updated_at" (both `nowMs`); the scope columns are the data source's.
    [[nodiscard]] QVariantMap toMapForInsert(qint64 nowMs) const;
    // The same without icon, colour and created_at, which an existing row keeps.
    [[nodiscard]] QVariantMap toMapForUpdate(qint64 nowMs) const;
    [[nodiscard]] ChannelEntity toEntity() const { return static_cast<const ChannelEntity &>(*this); }
};

} // namespace zelmor
