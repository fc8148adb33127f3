/*
 * Turns the active restriction into the texts of a card and keeps them current for QML.
 * RestrictionCardText holds no state: it works from the restriction, time and locale it is given.
 * RestrictionNoticeModel reads those from the shared store, clock and localization, and rebuilds
 * its card when the store or the language changes. An empty card means there is nothing to show.
 */
#include "restriction_notice.h"

#include "core/di/service_locator.h"
#include "core/localization/ptt_localizations.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

namespace zelmor {

QString RestrictionCardText::timeLine(const ActiveRestriction &restriction, const QDateTime &now, const QLocale &locale)
{
    // Checked before the end time, so a permanent restriction ignores any `endsAt` it carries.
    if (restriction.permanent)
        return QStringLiteral("This does not end.");
    if (!restriction.endsAt)
        return {};
    const QDateTime ends = *restriction.endsAt;
    if (ends < now)
        return QStringLiteral("This has ended.");
    const qint64 leftSeconds = now.secsTo(ends);
    const qint64 hours = leftSeconds / 3600;
    QString remainder;
    if (hours == 0) {
        // Under a minute still counts as one: 30 seconds gives 30 / 60 = 0, raised to 1. The upper
        // bound is already met, since 3599 / 60 is 59.
        const qint64 minutes = std::clamp<qint64>(leftSeconds / 60, 1, 59);
        remainder = QString::number(minutes) + QStringLiteral(" minutes left");
    } else {
        // Hours are rounded down and not turned into days: 7199 seconds is 1 hour, 90000 seconds
        // is 25 hours.
        remainder = QString::number(hours) + (hours == 1 ? QStringLiteral(" hour") : QStringLiteral(" hours")) + QStringLiteral(" left");
    }
    // Converted before formatting, as the local date can differ from the date in the stored time
    // zone.
    const QDateTime local = ends.toLocalTime();
    const QString dateFormat = locale.language() == QLocale::English ? QStringLiteral("MMM d, yyyy") : QStringLiteral("d MMM yyyy");
    return QStringLiteral("Until ") + locale.toString(local.date(), dateFormat) + QStringLiteral(" at ")
        + locale.toString(local.time(), QLocale::ShortFormat) + QStringLiteral(" \u00B7 ") + remainder;
}

QString RestrictionCardText::restrictedLine(const ActiveRestriction &restriction)
{
    const QStringList words = restriction.plainRestrictions();
    if (words.isEmpty())
        return {};
    return QStringLiteral("While this lasts you cannot: ") + words.join(QStringLiteral(", ")) + QStringLiteral(".");
}

// The level is matched exactly, case included; any other level takes the caller's `errorColor`,
// just as iconName() falls back to "block".
QColor RestrictionCardText::accent(const QString &level, bool dark, const QColor &errorColor)
{
    if (level == QLatin1String("orange"))
        return QColor::fromRgba(dark ? 0xFFF6A93B : 0xFFB86E00);
    if (level == QLatin1String("red"))
        return QColor::fromRgba(dark ? 0xFFFF6B6B : 0xFFC62828);
    return errorColor;
}

QString RestrictionCardText::iconName(const QString &level)
{
    if (level == QLatin1String("orange"))
        return QStringLiteral("warning");
    if (level == QLatin1String("red"))
        return QStringLiteral("report");
    return QStringLiteral("block");
}

QVariantMap RestrictionCardText::describe(const ActiveRestriction &restriction, const QDateTime &now, const QLocale &locale)
{
    const QString time = timeLine(restriction, now, locale);
    return {
        { QStringLiteral("level"), restriction.level },
        { QStringLiteral("icon"), iconName(restriction.level) },
        { QStringLiteral("label"), restriction.label },
        { QStringLiteral("reason"), restriction.reason.trimmed().isEmpty() ? QString() : restriction.reason },
        { QStringLiteral("timeLine"), time },
        { QStringLiteral("restrictedLine"), restrictedLine(restriction) },
        { QStringLiteral("accessibleLabel"), restriction.label + QStringLiteral(". ") + restriction.reason + QStringLiteral(". ") + time },
    };
}

RestrictionNoticeModel::RestrictionNoticeModel(QObject *parent)
    : QObject(parent)
{
    connect(&ActiveRestrictionStore::instance(), &ActiveRestrictionStore::changed, this, [this] { rebuild(); });
    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, [this] { rebuild(); });
    rebuild();
}

void RestrictionNoticeModel::componentComplete()
{
    auto &store = ActiveRestrictionStore::instance();
    // The saved copy is read just when the store holds nothing, so it cannot replace a restriction
    // that is already known. The registration check lets the model work without a preferences
    // store.
    if (!store.value() && sl().isRegistered<SharedPrefsStorageService>()) {
        const auto prefs = sl().get<SharedPrefsStorageService>();
        store.restore(prefs->getStringValue(QString::fromLatin1(ActiveRestrictionStore::preferenceKey)));
    }
    // Costs no extra signal if restore() has already led to a rebuild, because an equal card is
    // not announced.
    rebuild();
}

void RestrictionNoticeModel::rebuild()
{
    const auto &value = ActiveRestrictionStore::instance().value();
    const QDateTime now = Clock::instance().now();
    QVariantMap next;
    // An expired restriction leaves `next` empty, which makes shown() false. describe() always
    // fills its keys, so a current restriction never looks empty.
    if (value && !value->hasExpired(now))
        next = RestrictionCardText::describe(*value, now, LocalizationScope::instance().localizations().locale());
    // Keeps bindings from running again for the same texts, such as two rebuilds within the same
    // remaining minute.
    if (next == _card)
        return;
    _card = next;
    Q_EMIT changed();
}

} // namespace zelmor
