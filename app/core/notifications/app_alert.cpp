/*
 * Reads an alert from the loosely typed map of a server event. Values may arrive as numbers or as
 * text, so they pass through small converters, and a malformed optional field is left unset
 * instead of failing the alert.
 */
#include "core/notifications/app_alert.h"

#include "core/helper/variant_kinds.h"

namespace zelmor {

namespace {

QString textOf(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// A native integer is taken as it is; anything else goes through its text, so " 17 " gives 17 and
// "17a" gives none.
std::optional<qint64> integerOf(const QVariant &value)
{
    if (isIntegerType(value))
        return value.toLongLong();
    bool ok = false;
    const qint64 parsed = textOf(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

} // namespace

std::optional<AppAlert> AppAlert::tryParse(const QVariantMap &map)
{
    AppAlert alert;
    alert.title = textOf(map.value(QStringLiteral("title"))).trimmed();
    // The title is the one required field: blank or missing, it rejects the whole alert.
    if (alert.title.isEmpty())
        return std::nullopt;
    const QString kind = textOf(map.value(QStringLiteral("kind")));
    if (kind == QLatin1String("sos"))
        alert.kind = AlertKind::emergency;
    else if (kind == QLatin1String("call"))
        alert.kind = AlertKind::call;
    else if (kind == QLatin1String("message"))
        alert.kind = AlertKind::message;
    else if (kind == QLatin1String("broadcast"))
        alert.kind = AlertKind::broadcast;
    // An invite has no kind of its own: like any unlisted kind it stays a channel alert, and this
    // flag tells it apart.
    alert.isInvite = kind == QLatin1String("invite");
    alert.body = textOf(map.value(QStringLiteral("body"))).trimmed();
    alert.wakeId = textOf(map.value(QStringLiteral("wake_id")));
    const QString channel = textOf(map.value(QStringLiteral("channel_id")));
    if (!channel.trimmed().isEmpty())
        alert.channelId = channel;
    if (map.contains(QStringLiteral("actor_user_id")))
        alert.actorUserId = integerOf(map.value(QStringLiteral("actor_user_id")));
    const QVariant data = map.value(QStringLiteral("data"));
    // Anything but a nested map is ignored, leaving the invitation id unset.
    if (data.typeId() == QMetaType::QVariantMap) {
        bool ok = false;
        const qint64 id = textOf(data.toMap().value(QStringLiteral("invitation_id"))).trimmed().toLongLong(&ok);
        if (ok)
            alert.invitationId = id;
    }
    return alert;
}

} // namespace zelmor
