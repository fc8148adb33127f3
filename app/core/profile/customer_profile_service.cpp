#include "core/profile/customer_profile_service.h"

#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zelmor {

namespace {

const QString historyPath = QStringLiteral("/profile/history");

// The token travels in the body, so these requests go through the shared customer client (its
// transport policy and trusted base) without an auth header; nothing is re-sent.
HttpOptions profileOptions()
{
    HttpOptions options = CustomerApiClient::reportTimeouts();
    options.extra.insert(QStringLiteral("zelmor_skip_retry"), true);
    return options;
}

} // namespace

CustomerProfileService::CustomerProfileService(SharedPrefsStorageService &prefs)
    : _prefs(prefs)
{ }

QCoro::Task<QList<AccountEvent>> CustomerProfileService::myRecord()
{
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return {};
        const QVariant body = QVariantMap { { QStringLiteral("session_token"), *token } };
        const QVariantMap noQuery;
        const HttpOptions options = profileOptions();
        const HttpResponse response = co_await CustomerApiClient::instance().clientFor(_prefs)->post(historyPath, body, noQuery, options);
        const QJsonValue events
            = QJsonObject::fromVariantMap(response.data.toMap()).value(QStringLiteral("data")).toObject().value(QStringLiteral("events"));
        QList<AccountEvent> record;
        for (const QJsonValue &event : events.toArray())
            if (event.isObject())
                record.append(AccountEvent::fromJson(event.toObject()));
        co_return record;
    } catch (...) {
        co_return {};
    }
}

OwnProfileSignal &OwnProfileSignal::instance()
{
    static OwnProfileSignal *signal = new OwnProfileSignal(nullptr);
    return *signal;
}

} // namespace zelmor
