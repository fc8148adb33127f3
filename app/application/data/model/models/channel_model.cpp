/*
 * Converts channels between table rows and the in-memory form, and builds them from server channel
 * entries. Reading is strict about the id and name; the other cells pass through small converters
 * that turn null or unreadable content into false or no value. Writing builds the insert map on
 * top of the update map, so a column wanted in both belongs in the update map alone.
 */
#include "application/data/model/models/channel_model.h"

#include "core/helper/variant_kinds.h"

#include "core/helper/errors/errors.h"

namespace zelmor {

namespace {

bool readBool(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Numbers and texts follow different rules: the number 2 counts as true, while the text "2"
    // falls through to the comparison below and gives false.
    if (isNumber(value))
        return value.toDouble() != 0;
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

// Gives no value for null or unparsable content, so callers can tell a missing number from a
// stored 0.
std::optional<qint64> optionalInt(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // Floating-point values are cast before the general number branch because QVariant's own
    // toLongLong rounds: 3.9 becomes 3 here but would become 4 there. The text "3.9" is no integer
    // and gives no value.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return qint64(value.toDouble());
    if (isNumber(value))
        return value.toLongLong();
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<QString> optionalText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // Blank text counts as missing, so "  " gives no value and " a1 " gives "a1".
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QVariant orNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

ChannelModel ChannelModel::fromMap(const QVariantMap &row)
{
    const QVariant id = row.value(QStringLiteral("id"));
    // The stored type is checked, not convertibility: the text "5" is refused although toLongLong
    // could read it.
    if (id.typeId() != QMetaType::LongLong && id.typeId() != QMetaType::Int)
        throw FormatError(QStringLiteral("A channel row has no integer id."));
    const QVariant name = row.value(QStringLiteral("name"));
    if (name.typeId() != QMetaType::QString)
        throw FormatError(QStringLiteral("A channel row has no name."));
    ChannelModel model;
    model.id = id.toLongLong();
    model.name = name.toString();
    const QVariant remote = row.value(QStringLiteral("remote_channel_id"));
    // The older column is consulted only when the newer one is missing or null. A blank text in
    // "remote_channel_id" still wins and leaves the channel without a server id.
    model.serverChannelId = optionalText(remote.isValid() && !remote.isNull() ? remote : row.value(QStringLiteral("server_channel_id")));
    model.policyRevision = optionalInt(row.value(QStringLiteral("policy_revision")));
    model.canListen = readBool(row.value(QStringLiteral("can_listen")));
    model.canSpeak = readBool(row.value(QStringLiteral("can_speak")));
    model.canSendSos = readBool(row.value(QStringLiteral("can_send_sos")));
    model.canViewMap = readBool(row.value(QStringLiteral("can_view_map")));
    model.canWhisper = readBool(row.value(QStringLiteral("can_whisper")));
    model.recordingAllowed = readBool(row.value(QStringLiteral("recording_allowed")));
    model.icon = optionalText(row.value(QStringLiteral("icon"))).value_or(QString());
    model.colour = optionalText(row.value(QStringLiteral("colour"))).value_or(QString());
    return model;
}

ChannelModel ChannelModel::fromCustomerChannel(const CustomerChannelModel &channel, std::optional<qint64> policyRevision, qint64 id)
{
    ChannelModel model;
    model.id = id;
    model.name = channel.name;
    model.serverChannelId = channel.channelId;
    model.policyRevision = policyRevision;
    model.canListen = channel.permissions.canListen;
    model.canSpeak = channel.permissions.canSpeak;
    model.canSendSos = channel.permissions.canSendSos;
    model.canViewMap = channel.permissions.canViewMap;
    model.canWhisper = channel.permissions.canWhisper;
    model.recordingAllowed = channel.permissions.recordingAllowed;
    model.icon = channel.icon;
    model.colour = channel.colour;
    return model;
}

QVariantMap ChannelModel::toMapForUpdate(qint64 nowMs) const
{
    // A missing revision is stored as 0, so reading the row back gives the value 0 rather than no
    // value.
    return {
        { QStringLiteral("name"), name },
        { QStringLiteral("remote_channel_id"), orNull(serverChannelId) },
        { QStringLiteral("policy_revision"), policyRevision.value_or(0) },
        { QStringLiteral("can_listen"), canListen ? 1 : 0 },
        { QStringLiteral("can_speak"), canSpeak ? 1 : 0 },
        { QStringLiteral("can_send_sos"), canSendSos ? 1 : 0 },
        { QStringLiteral("can_view_map"), canViewMap ? 1 : 0 },
        { QStringLiteral("can_whisper"), canWhisper ? 1 : 0 },
        { QStringLiteral("recording_allowed"), recordingAllowed ? 1 : 0 },
        { QStringLiteral("updated_at"), nowMs },
    };
}

// Passes one timestamp through, so a new row starts with created_at equal to updated_at. The id is
// in neither map, so the caller has to handle it separately.
QVariantMap ChannelModel::toMapForInsert(qint64 nowMs) const
{
    QVariantMap row = toMapForUpdate(nowMs);
    row.insert(QStringLiteral("icon"), icon);
    row.insert(QStringLiteral("colour"), colour);
    row.insert(QStringLiteral("created_at"), nowMs);
    return row;
}

} // namespace zelmor
