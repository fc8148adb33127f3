/*
 * Merges account decisions with operator notices into one list, newest first, and keeps the
 * decisions in the preferences under keys scoped to the active account. Stored decisions go
 * through the same JSON form that is read from outside, so toJson() and fromJson() must agree.
 * Severity is carried as plain text and turned into a warning label or colour on request.
 */
#include "core/notices/what_happened.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/helper/json_text.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace zelmor {

namespace {

QString titleOf(const QString &kind)
{
    static const QList<QPair<QStringList, QString>> titles {
        { { QStringLiteral("rank") }, QStringLiteral("Your rank changed") },
        { { QStringLiteral("team_rank") }, QStringLiteral("Your rank on the team changed") },
        { { QStringLiteral("team") }, QStringLiteral("Your team changed") },
        { { QStringLiteral("role") }, QStringLiteral("What you are on this branch changed") },
        { { QStringLiteral("right"), QStringLiteral("rights") }, QStringLiteral("What you can do changed") },
        { { QStringLiteral("warning") }, QStringLiteral("A word from your operator") },
        { { QStringLiteral("restriction_ended") }, QStringLiteral("Your restriction has ended") },
        { { QStringLiteral("picture") }, QStringLiteral("Your picture") },
        { { QStringLiteral("bio") }, QStringLiteral("What you wrote about yourself") },
        { { QStringLiteral("name"), QStringLiteral("name_refused") }, QStringLiteral("Your name") },
        { { QStringLiteral("device") }, QStringLiteral("A device of yours") },
    };
    for (const auto &[kinds, title] : titles)
        if (kinds.contains(kind))
            return title;
    // Kinds are matched exactly, so a kind not in the table still gets a usable heading.
    return QStringLiteral("Your account changed");
}

} // namespace

// Does not reject an event for a bad field: an id that is not a whole number becomes 0, and an
// unreadable time leaves the event undated.
AccountEvent AccountEvent::fromJson(const QJsonObject &json)
{
    AccountEvent e;
    const QString id = jsonValueText(json.value(QStringLiteral("id"))).value_or(QString());
    bool ok = false;
    const qint64 parsed = id.toLongLong(&ok);
    e.id = ok ? parsed : 0;
    e.kind = jsonValueText(json.value(QStringLiteral("kind"))).value_or(QString());
    e.said = jsonValueText(json.value(QStringLiteral("said"))).value_or(QString());
    e.why = jsonValueText(json.value(QStringLiteral("why"))).value_or(QString());
    e.by = jsonValueText(json.value(QStringLiteral("by"))).value_or(QString());
    e.severity = jsonValueText(json.value(QStringLiteral("severity"))).value_or(QString());
    const QString at = jsonValueText(json.value(QStringLiteral("at"))).value_or(QString());
    QDateTime parsedAt = QDateTime::fromString(at, Qt::ISODateWithMs);
    if (parsedAt.isValid())
        e.at = parsedAt.toLocalTime();
    return e;
}

QJsonObject AccountEvent::toJson() const
{
    // UTC text ends in Z, so the moment survives a change of the device's time zone between
    // writing and reading.
    return { { QStringLiteral("id"), id }, { QStringLiteral("kind"), kind }, { QStringLiteral("said"), said },
        { QStringLiteral("why"), why }, { QStringLiteral("by"), by }, { QStringLiteral("severity"), severity },
        { QStringLiteral("at"), at ? QJsonValue(at->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue() } };
}

WhatHappenedStore::WhatHappenedStore(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

QString WhatHappenedStore::scoped(const QString &key) const
{
    // The scope is looked up on each call, so one store object follows a change of account.
    return CustomerAccountScope::scopedKey(key, CustomerAccountScope::databaseScopeId(_prefs));
}

QCoro::Task<> WhatHappenedStore::keep(QList<AccountEvent> events)
{
    QJsonArray array;
    // Replaces the stored list and keeps the front of the given one: of 130 events, the last 10
    // are dropped, so the caller's order decides which survive.
    for (const AccountEvent &e : events.mid(0, keptLimit))
        array.append(e.toJson());
    co_await _prefs.setStringValue(scoped(keptKey), QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QList<AccountEvent> WhatHappenedStore::kept() const
{
    const QString text = _prefs.getStringValue(scoped(keptKey)).value_or(QString());
    if (text.trimmed().isEmpty())
        return {};
    // Text that is not a JSON array gives an empty list, and array elements that are not objects
    // are skipped.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return {};
    QList<AccountEvent> events;
    for (const QJsonValue &v : doc.array())
        if (v.isObject())
            events.append(AccountEvent::fromJson(v.toObject()));
    return events;
}

qint64 WhatHappenedStore::newestSeen() const
{
    return _prefs.getIntValue(scoped(newestSeenKey), 0);
}

// The mark only rises: with 7 stored, 5 changes nothing and 9 replaces it.
QCoro::Task<> WhatHappenedStore::noteSeen(qint64 id)
{
    if (id > newestSeen())
        co_await _prefs.setIntValue(scoped(newestSeenKey), id);
}

QList<WhatHappened> oneList(const QList<AccountEvent> &decisions, const QList<NoticeItemEntity> &news)
{
    QList<WhatHappened> result;
    QSet<QString> keys;
    QSet<QString> signatures;
    // Drops an entry whose key was already offered, then one with the same title, body and time as
    // an earlier entry. Undated entries skip the second test, so equal wording alone does not
    // merge them.
    auto offer = [&](WhatHappened entry) {
        if (keys.contains(entry.key))
            return;
        keys.insert(entry.key);
        if (entry.at) {
            const QString signature
                = entry.title + QLatin1Char('|') + entry.body + QLatin1Char('|') + entry.at->toString(Qt::ISODateWithMs);
            if (signatures.contains(signature))
                return;
            signatures.insert(signature);
        }
        result.append(std::move(entry));
    };
    // Notices are offered first, so when a notice and a decision match in title, body and time,
    // the notice stays, with its link and other fields. The arrival time is preferred, and the
    // start time stands in for it.
    for (const NoticeItemEntity &n : news)
        offer(
            { QStringLiteral("news:") + n.uniqueId, n.title, n.description, n.receivedAt ? n.receivedAt : n.startsAt, n.severity, {}, n });
    for (const AccountEvent &e : decisions) {
        const QString said = e.said.trimmed();
        const QString why = e.why.trimmed();
        // Both parts give two lines, one part alone gives just that part, and the body is empty
        // when both are blank.
        QString body = said;
        if (!why.isEmpty())
            body = said.isEmpty() ? why : said + QLatin1Char('\n') + why;
        offer({ QStringLiteral("decision:") + QString::number(e.id), titleOf(e.kind), body, e.at, e.severity, e.by, std::nullopt });
    }
    // Dated entries come first, newest at the top, and undated ones follow in ascending key order.
    // Equal times fall back to descending key order, which puts news: before decision:. Keys
    // compare as text, so decision:9 comes before decision:10.
    std::stable_sort(result.begin(), result.end(), [](const WhatHappened &a, const WhatHappened &b) {
        if (!a.at && !b.at)
            return a.key < b.key;
        // Past this test both times are set, so they can be dereferenced below.
        if (a.at.has_value() != b.at.has_value())
            return a.at.has_value();
        if (*a.at != *b.at)
            return *a.at > *b.at;
        return a.key > b.key;
    });
    return result;
}

// Case-sensitive after trimming; a severity such as info gives an empty string, meaning no warning
// label.
QString warningSaid(const QString &severity)
{
    const QString s = severity.trimmed();
    if (s == QLatin1String("orange"))
        return QStringLiteral("ORANGE WARNING");
    if (s == QLatin1String("red"))
        return QStringLiteral("RED WARNING");
    if (s == QLatin1String("black"))
        return QStringLiteral("BLACK WARNING");
    return {};
}

// Recognises the same three severities as warningSaid(); a new one must be added to both, or it
// gets a label without a colour or the reverse.
std::optional<QColor> warningColour(const QString &severity)
{
    const QString s = severity.trimmed();
    if (s == QLatin1String("orange"))
        return QColor(0xE0, 0x8B, 0x2F);
    if (s == QLatin1String("red"))
        return QColor(0xD6, 0x45, 0x45);
    if (s == QLatin1String("black"))
        return QColor(0x9A, 0xA0, 0xA6);
    return std::nullopt;
}

} // namespace zelmor
