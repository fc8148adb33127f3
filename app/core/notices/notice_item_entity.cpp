/*
 * Converts notices between server JSON, stored rows and the one entity the program uses, and
 * decides whether a notice should be shown now. JSON and rows are read with the same defaults but
 * different time forms: ISO text on the wire, epoch milliseconds in storage. The show style stays
 * raw text in the entity and is interpreted only when a display rule asks for it. That rule
 * combines the time window with the style and the number of times already shown.
 */
#include "core/notices/notice_item_entity.h"

#include "core/helper/errors/errors.h"
#include "core/helper/json_text.h"
#include "core/time/clock.h"

#include <QJsonValue>

#include <cmath>

namespace zelmor {

namespace {

// The fallback covers a missing or null field only; an empty string is kept as it is, and another
// type throws instead of being converted.
QString text(const QJsonObject &json, const char *key, const QString &fallback)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        throw TypeError(QStringLiteral("Notice field %1 is not text.").arg(QLatin1String(key)));
    return value.toString();
}

// Never fails: a missing, null or unparsable count becomes 1, and a JSON number loses its
// fraction, so 2.9 gives 2.
qint64 whole(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return 1;
    if (value.isDouble())
        return qint64(std::trunc(value.toDouble()));
    bool ok = false;
    const qint64 parsed = jsonScalarText(value).toLongLong(&ok);
    return ok ? parsed : 1;
}

// Unreadable text counts as no time at all, so a notice with a malformed end does not run out.
// Text without an offset is read as local time, and a date alone means the start of that day.
std::optional<QDateTime> moment(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QString t = jsonScalarText(value).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(t, Qt::ISODate);
    if (!parsed.isValid()) {
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        parsed = date.startOfDay();
    }
    return parsed.toLocalTime();
}

// Local time is written without an offset, which moment() reads back as local.
QJsonValue isoOrNull(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(time->toLocalTime().toString(Qt::ISODateWithMs)) : QJsonValue();
}

// Zero is a real time, the epoch; only a null, missing or non-numeric value means that no time is
// set.
std::optional<QDateTime> fromMillis(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 ms = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

QVariant toMillis(const std::optional<QDateTime> &time)
{
    return time ? QVariant(time->toMSecsSinceEpoch()) : QVariant();
}

// Does not convert: a missing column gives an invalid QVariant, whose type is not QString, so it
// throws just as a number would.
QString requiredText(const QVariantMap &row, const char *key)
{
    const QVariant value = row.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        throw TypeError(QStringLiteral("Stored notice column %1 is not text.").arg(QLatin1String(key)));
    return value.toString();
}

} // namespace

NoticeShowStyle noticeShowStyleFrom(const QString &text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("times"))
        return NoticeShowStyle::times;
    if (t == QLatin1String("every_open"))
        return NoticeShowStyle::everyOpen;
    if (t == QLatin1String("must_read"))
        return NoticeShowStyle::mustRead;
    return NoticeShowStyle::once;
}

NoticeItemEntity NoticeItemEntity::fromJson(const QJsonObject &json)
{
    NoticeItemEntity n;
    n.uniqueId = text(json, "unique_id", QString());
    n.title = text(json, "title", QString());
    n.description = text(json, "description", QString());
    // A missing link and an empty one stay distinct here and in storage, although hasLink() is
    // false for both.
    const QJsonValue link = json.value(QLatin1String("custom_link"));
    if (!link.isUndefined() && !link.isNull()) {
        if (!link.isString())
            throw TypeError(QStringLiteral("Notice field custom_link is not text."));
        n.customLink = link.toString();
    }
    // Kept as received, so an unknown style survives being stored and is merely treated as once
    // when displayed.
    n.showStyle = text(json, "show_style", QStringLiteral("once"));
    n.showTimes = whole(json.value(QLatin1String("show_times")));
    n.startsAt = moment(json.value(QLatin1String("starts_at")));
    n.endsAt = moment(json.value(QLatin1String("ends_at")));
    n.origin = text(json, "origin", QStringLiteral("owner"));
    n.severity = text(json, "severity", QStringLiteral("info"));
    return n;
}

// Carries the local read and shown_count as well, which fromJson() does not read back; receivedAt
// is not written.
QJsonObject NoticeItemEntity::toJson() const
{
    return {
        { QStringLiteral("unique_id"), uniqueId },
        { QStringLiteral("title"), title },
        { QStringLiteral("description"), description },
        { QStringLiteral("custom_link"), customLink ? QJsonValue(*customLink) : QJsonValue() },
        { QStringLiteral("show_style"), showStyle },
        { QStringLiteral("show_times"), showTimes },
        { QStringLiteral("starts_at"), isoOrNull(startsAt) },
        { QStringLiteral("ends_at"), isoOrNull(endsAt) },
        { QStringLiteral("origin"), origin },
        { QStringLiteral("severity"), severity },
        { QStringLiteral("read"), read },
        { QStringLiteral("shown_count"), shownCount },
    };
}

bool NoticeItemEntity::isDue(const QDateTime &now) const
{
    // The window includes its start and excludes its end: from 10:00 to 11:00, a notice is due at
    // 10:00 but no longer at 11:00. Equal start and end times leave no moment when it is due.
    if (notYet(now) || hasRunOut(now))
        return false;
    // The read flag plays no part here, so an everyOpen or mustRead notice stays due inside its
    // window even after it was read.
    switch (style()) {
    case NoticeShowStyle::once:
        return shownCount < 1;
    case NoticeShowStyle::times:
        // At least two showings: with showTimes 1, the default, a shownCount of 1 is still due and
        // 2 is not. With showTimes 5, it is due for counts 0 to 4.
        return shownCount < std::max<qint64>(showTimes, 2);
    case NoticeShowStyle::everyOpen:
    case NoticeShowStyle::mustRead:
        return true;
    }
    return false;
}

QList<NoticeItemEntity> noticesDueNow(const QList<NoticeItemEntity> &list)
{
    const QDateTime now = Clock::instance().now();
    QList<NoticeItemEntity> due;
    for (const NoticeItemEntity &n : list)
        if (n.isDue(now))
            due.append(n);
    return due;
}

NoticeItemModel NoticeItemModel::fromJson(const QJsonObject &json)
{
    NoticeItemModel model;
    model.fields = NoticeItemEntity::fromJson(json);
    return model;
}

// The server does not own the read state, the count or the arrival time, so they are reset here
// even if fields was changed after loading.
NoticeItemEntity NoticeItemModel::toEntity() const
{
    NoticeItemEntity n = fields;
    n.read = false;
    n.shownCount = 0;
    n.receivedAt.reset();
    return n;
}

// The three text columns are required and throw when they are not text; the others fall back to
// the defaults fromJson() uses, so a row with nulls there still loads.
NoticeItemEntity NoticeModel::fromMap(const QVariantMap &row)
{
    NoticeItemEntity n;
    n.uniqueId = requiredText(row, "uniqueId");
    n.title = requiredText(row, "title");
    n.description = requiredText(row, "description");
    const QVariant link = row.value(QStringLiteral("customLink"));
    if (!link.isNull() && link.isValid())
        n.customLink = link.toString();
    // Only 1 means read; null and other numbers mean unread.
    n.read = row.value(QStringLiteral("read")).toLongLong() == 1;
    const QVariant style = row.value(QStringLiteral("show_style"));
    n.showStyle = style.isNull() || !style.isValid() ? QStringLiteral("once") : style.toString();
    const QVariant times = row.value(QStringLiteral("show_times"));
    n.showTimes = times.isNull() || !times.isValid() ? 1 : times.toLongLong();
    n.shownCount = row.value(QStringLiteral("shown_count")).toLongLong();
    const QVariant origin = row.value(QStringLiteral("origin"));
    n.origin = origin.isNull() || !origin.isValid() ? QStringLiteral("owner") : origin.toString();
    const QVariant severity = row.value(QStringLiteral("severity"));
    n.severity = severity.isNull() || !severity.isValid() ? QStringLiteral("info") : severity.toString();
    n.receivedAt = fromMillis(row.value(QStringLiteral("received_at")));
    n.startsAt = fromMillis(row.value(QStringLiteral("starts_at")));
    // The column is named expires_at while the entity and the JSON say endsAt and ends_at; toMap()
    // must use the same column name.
    n.endsAt = fromMillis(row.value(QStringLiteral("expires_at")));
    return n;
}

QVariantMap NoticeModel::toMap(const NoticeItemEntity &n)
{
    return {
        { QStringLiteral("uniqueId"), n.uniqueId },
        { QStringLiteral("title"), n.title },
        { QStringLiteral("description"), n.description },
        { QStringLiteral("customLink"), n.customLink ? QVariant(*n.customLink) : QVariant() },
        { QStringLiteral("read"), n.read ? 1 : 0 },
        { QStringLiteral("show_style"), n.showStyle },
        { QStringLiteral("show_times"), n.showTimes },
        { QStringLiteral("shown_count"), n.shownCount },
        { QStringLiteral("origin"), n.origin },
        { QStringLiteral("severity"), n.severity },
        { QStringLiteral("starts_at"), toMillis(n.startsAt) },
        { QStringLiteral("expires_at"), toMillis(n.endsAt) },
    };
}

} // namespace zelmor
