/*
 * Reads a moderation restriction from its JSON form, writes it back, and holds the account's
 * current one. A new value reaches the store through update, directly or by way of restore, and
 * listeners are signalled only when it differs from the one held. encode gives the text that
 * restore reads. Expiry is checked as a value comes in, not while it is held.
 */
#include "core/moderation/active_restriction.h"

#include "core/helper/errors/errors.h"
#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"
#include "core/time/clock.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariantList>

namespace zelmor {

namespace {

// None for an absent or null value and for text that does not parse, so an unreadable time costs
// its own field and not the whole restriction.
std::optional<QDateTime> localTime(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const auto parsed = parseIsoDateTime(variantText(value));
    if (!parsed)
        return std::nullopt;
    return parsed->toLocalTime();
}

} // namespace

std::optional<ActiveRestriction> ActiveRestriction::fromJson(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    ActiveRestriction r;
    r.level = variantText(map.value(QStringLiteral("level"))).value_or(QString());
    if (r.level.isEmpty())
        return std::nullopt;
    // A missing or non-numeric id becomes 0 and does not reject the record; only the level is
    // required.
    bool ok = false;
    r.id = variantText(map.value(QStringLiteral("id"))).value_or(QString()).toLongLong(&ok);
    if (!ok)
        r.id = 0;
    // The level stands in only when the key is missing; an empty label that was sent stays empty.
    r.label = map.contains(QStringLiteral("label")) ? variantText(map.value(QStringLiteral("label"))).value_or(QString()) : r.level;
    r.reason = variantText(map.value(QStringLiteral("reason"))).value_or(QString());
    r.summary = variantText(map.value(QStringLiteral("summary"))).value_or(QString());
    // Only a real boolean counts: the number 1 or the text "true" leaves this false.
    const QVariant permanent = map.value(QStringLiteral("permanent"));
    r.permanent = permanent.typeId() == QMetaType::Bool && permanent.toBool();
    const QVariant restricts = map.value(QStringLiteral("restricts"));
    // Absent or null leaves the list empty; another type throws, which restore catches for stored
    // text.
    if (restricts.isValid() && !restricts.isNull()) {
        if (restricts.typeId() != QMetaType::QVariantList)
            throw TypeError(QStringLiteral("\"restricts\" is not a list"));
        for (const auto &word : restricts.toList())
            r.restricts.append(variantText(word).value_or(QString()));
    }
    r.startsAt = localTime(map.value(QStringLiteral("starts_at")));
    r.endsAt = localTime(map.value(QStringLiteral("ends_at")));
    return r;
}

QVariantMap ActiveRestriction::toJson() const
{
    return {
        { QStringLiteral("id"), id },
        { QStringLiteral("level"), level },
        { QStringLiteral("label"), label },
        { QStringLiteral("reason"), reason },
        { QStringLiteral("permanent"), permanent },
        { QStringLiteral("restricts"), restricts },
        { QStringLiteral("starts_at"), startsAt ? QVariant(toIsoUtc(*startsAt)) : QVariant::fromValue(nullptr) },
        { QStringLiteral("ends_at"), endsAt ? QVariant(toIsoUtc(*endsAt)) : QVariant::fromValue(nullptr) },
        { QStringLiteral("summary"), summary },
    };
}

bool ActiveRestriction::hasExpired(const QDateTime &now) const
{
    // A permanent restriction ignores its end, and one without an end does not expire. The
    // comparison below is strict: at exactly the end time the restriction still holds.
    if (permanent || !endsAt)
        return false;
    return *endsAt < now;
}

bool ActiveRestriction::hasExpired() const
{
    return hasExpired(Clock::instance().now());
}

QString ActiveRestriction::plainWords(const QString &action)
{
    if (action == QLatin1String("sign_in"))
        return QStringLiteral("signing in");
    if (action == QLatin1String("private_chat"))
        return QStringLiteral("sending private messages");
    if (action == QLatin1String("channel_chat"))
        return QStringLiteral("writing in channels");
    if (action == QLatin1String("calls"))
        return QStringLiteral("placing calls");
    if (action == QLatin1String("talk"))
        return QStringLiteral("talking on a channel");
    // An action word not listed above goes through unchanged, so an unknown restriction still
    // appears in the list.
    return action;
}

QStringList ActiveRestriction::plainRestrictions() const
{
    QStringList words;
    for (const auto &action : restricts)
        words.append(plainWords(action));
    return words;
}

ActiveRestrictionStore::ActiveRestrictionStore(QObject *parent)
    : QObject(parent)
{ }

ActiveRestrictionStore &ActiveRestrictionStore::instance()
{
    static auto *store = new ActiveRestrictionStore(nullptr);
    return *store;
}

void ActiveRestrictionStore::update(std::optional<ActiveRestriction> restriction)
{
    // Dropped before the comparison, so an expired restriction arriving at an empty store equals
    // none and raises no signal.
    if (restriction && restriction->hasExpired())
        restriction.reset();
    if (restriction == _value)
        return;
    // Stored before the signal, so a listener that calls value() reads the new restriction.
    _value = std::move(restriction);
    Q_EMIT changed();
}

void ActiveRestrictionStore::restore(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return;
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return;
    try {
        update(ActiveRestriction::fromJson(document.toVariant()));
    } catch (const TypeError &) {
        // A stored copy that cannot be read is ignored.
    }
}

std::optional<QString> ActiveRestrictionStore::encode() const
{
    if (!_value)
        return std::nullopt;
    return QString::fromUtf8(QJsonDocument::fromVariant(_value->toJson()).toJson(QJsonDocument::Compact));
}

} // namespace zelmor
