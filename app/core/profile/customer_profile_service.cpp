#include "core/profile/customer_profile_service.h"

#include "core/config/app_endpoint_registry.h"
#include "core/media/person_picture_store.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"

#include <QJsonArray>
#include <QJsonObject>

namespace zelmor {

namespace {

const QString historyPath = QStringLiteral("/profile/history");
const QString galleryPath = QStringLiteral("/profile/gallery");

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

QCoro::Task<QList<qint64>> CustomerProfileService::theirPictures(qint64 userId)
{
    if (userId <= 0)
        co_return {};
    try {
        const auto token = co_await CustomerApiClient::instance().token(_prefs);
        if (!token)
            co_return {};
        const QVariant body = QVariantMap { { QStringLiteral("session_token"), *token } };
        const QVariantMap noQuery;
        const HttpOptions options = profileOptions();
        const HttpResponse response = co_await CustomerApiClient::instance().clientFor(_prefs)->post(
            galleryPath + QLatin1Char('/') + QString::number(userId), body, noQuery, options);
        const QJsonValue pictures
            = QJsonObject::fromVariantMap(response.data.toMap()).value(QStringLiteral("data")).toObject().value(QStringLiteral("pictures"));
        QList<qint64> ids;
        for (const QJsonValue &picture : pictures.toArray()) {
            const qint64 id = picture.toObject().value(QStringLiteral("id")).toInteger();
            if (id > 0)
                ids.append(id);
        }
        co_return ids;
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<std::optional<QString>> CustomerProfileService::theirPictureUrl(qint64 userId, qint64 pictureId)
{
    const auto token = co_await CustomerApiClient::instance().token(_prefs);
    const auto base = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(_prefs);
    if (!token || token->trimmed().isEmpty() || !base || base->isEmpty())
        co_return std::nullopt;
    co_return *base + galleryPath + QLatin1Char('/') + QString::number(userId) + QLatin1Char('/') + QString::number(pictureId);
}

QCoro::Task<std::optional<QString>> CustomerProfileService::avatarUrl(qint64 userId)
{
    if (userId < 1)
        co_return std::nullopt;
    const auto token = co_await CustomerApiClient::instance().token(_prefs);
    if (!token || token->trimmed().isEmpty())
        co_return std::nullopt;
    const QString address = memberAvatarAddress(_prefs, userId, PersonPictureStore::instance());
    co_return address.isEmpty() ? std::nullopt : std::optional(address);
}

OwnProfileSignal &OwnProfileSignal::instance()
{
    static OwnProfileSignal *signal = new OwnProfileSignal(nullptr);
    return *signal;
}

} // namespace zelmor
