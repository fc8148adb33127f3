/*
 * Fetches numbered wake events from the server, raises them as alerts and remembers how far this
 * account has got. catchUp() ties the parts together: it reads the cursor, asks pending() for what
 * follows, hands each parsed alert to the alert centre and then raises the cursor. The cursor
 * lives in the preferences store under a key scoped to the account, so code that waits must take
 * the key first and keep using it.
 */
#include "core/notifications/wake_service_client.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/helper/variant_kinds.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/app_alert.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcWake, "zelmor.wake")

qint64 wakeIdOf(const QVariantMap &event)
{
    const QVariant value = event.value(QStringLiteral("wake_id"));
    if (isIntegerType(value))
        return value.toLongLong();
    bool ok = false;
    // Text is accepted too: " 57 " gives 57, while a missing id or "abc" gives 0, which catchUp()
    // treats as no id.
    const qint64 id = (value.isNull() ? QStringLiteral("0") : value.toString()).trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

HttpOptions bearer(const QString &token)
{
    HttpOptions options;
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    return options;
}
} // namespace

void traceOnDevice(const QString &tag, const QString &text)
{
    qCInfo(lcWake).noquote() << tag << text;
    // Logging rules can silence the category above; this line reaches the console regardless.
    std::fprintf(stderr, "%s %s\n", qPrintable(tag), qPrintable(text));
}

WakeServiceClient::WakeServiceClient(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

QString WakeServiceClient::scopedCursorKey() const
{
    // One cursor per server and account: another account's ids say nothing about this one's.
    return CustomerAccountScope::activeScopedKey(_prefs, cursorKey);
}

qint64 WakeServiceClient::lastAnswered() const
{
    return _prefs.getIntValue(scopedCursorKey(), 0);
}

QCoro::Task<> WakeServiceClient::rememberUpTo(qint64 id)
{
    co_await raiseCursor(scopedCursorKey(), id);
}

QCoro::Task<> WakeServiceClient::raiseCursor(QString key, qint64 id)
{
    // Ids of 0 or less are ignored, and the store is written only when the cursor really rises.
    if (id > 0 && _prefs.getIntValue(key, 0) < id)
        co_await _prefs.setIntValue(key, id);
}

QCoro::Task<> WakeServiceClient::startAgainFrom(qint64 id)
{
    // Unlike raiseCursor(), this can move the cursor down, so events already answered may be
    // listed again; a negative id is stored as 0.
    co_await _prefs.setIntValue(scopedCursorKey(), std::max<qint64>(id, 0));
}

QCoro::Task<QList<QVariantMap>> WakeServiceClient::pending(std::optional<qint64> since)
{
    QList<QVariantMap> events;
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return events;
        HttpOptions options = bearer(*token);
        options.receiveTimeoutMs = answerLimitMs;
        const QVariantMap query { { QStringLiteral("since"), since.value_or(lastAnswered()) } };
        const HttpResponse response
            = co_await CustomerApiClient::instance().clientFor(_prefs)->get(QStringLiteral("/wake/pending"), query, options);
        if (response.data.typeId() != QMetaType::QVariantMap)
            co_return events;
        const QVariant data = response.data.toMap().value(QStringLiteral("data"));
        if (data.typeId() != QMetaType::QVariantMap)
            co_return events;
        const QVariant list = data.toMap().value(QStringLiteral("events"));
        if (!isList(list))
            co_return events;
        for (const QVariant &entry : list.toList()) {
            if (entry.typeId() == QMetaType::QVariantMap)
                events << entry.toMap();
        }
    } catch (...) {
        // An empty list can mean a failure as well as no news, so a caller must not read it as
        // being up to date. catchUp() leaves the cursor alone in both cases.
        events.clear();
    }
    co_return events;
}

QCoro::Task<> WakeServiceClient::markSeen(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return;
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return;
        QVariantList list;
        for (qint64 id : ids)
            list << id;
        const QVariantMap noQuery;
        const QVariantMap body { { QStringLiteral("wake_ids"), list } };
        const HttpOptions options = bearer(*token);
        co_await CustomerApiClient::instance().clientFor(_prefs)->post(QStringLiteral("/wake/seen"), body, noQuery, options);
    } catch (...) { }
}

QCoro::Task<int> WakeServiceClient::catchUp(std::reference_wrapper<AlertCentre> centre)
{
    // The account whose cursor this is, read before anything is awaited: an account switched
    // meanwhile keeps its own cursor.
    const QString key = scopedCursorKey();
    const qint64 cursor = _prefs.getIntValue(key, 0);
    const QList<QVariantMap> events = co_await pending(cursor);
    if (events.isEmpty())
        co_return 0;
    // Starting from the cursor means that events without a usable id leave it where it was.
    qint64 highest = cursor;
    std::optional<qint64> lowestUnshown;
    for (const QVariantMap &event : events) {
        // Another account signed in meanwhile: the rest are not its alerts to see, and they
        // stay for this account's next catch-up.
        if (scopedCursorKey() != key)
            break;
        const qint64 id = wakeIdOf(event);
        // Counted before parsing, so an event that cannot be parsed is passed over for good
        // instead of coming back with each catch-up.
        highest = std::max(highest, id);
        const auto alert = AppAlert::tryParse(event);
        if (!alert)
            continue;
        const bool handled = co_await centre.get().raise(*alert);
        // An event without an id cannot hold the cursor back, as there is no number to stop
        // before.
        if (!handled && id > 0)
            lowestUnshown = lowestUnshown ? std::min(*lowestUnshown, id) : id;
    }
    // An alert that could not be shown is fetched again by the next catch-up.
    const qint64 upTo = lowestUnshown ? std::min(highest, *lowestUnshown - 1) : highest;
    if (lowestUnshown)
        qCWarning(lcWake) << "wake event" << *lowestUnshown << "was not shown; the next catch-up asks again";
    // With the cursor at 40 and events 41, 42 and 43, of which 42 was not shown, the cursor goes
    // to 41, and the next catch-up asks for 42 and 43 again. The key taken at the start is used,
    // so an account signed in meanwhile is not touched.
    co_await raiseCursor(key, upTo);
    // Counts everything the server listed, including events that were not parsed, not shown or
    // left after an account switch.
    co_return int(events.size());
}

} // namespace zelmor
