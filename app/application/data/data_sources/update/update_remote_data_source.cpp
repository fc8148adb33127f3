/*
 * Turns the update service's answers into entities for the domain layer, with every failed call
 * reduced to one ApiErrorModel. Each public check supplies a small conversion and the client's
 * pending call to settle, which awaits it. There refusalOf sorts out answers that arrived but
 * cannot be used, and errorOf translates exceptions, so the caller gets either a left error or a
 * right entity.
 */
#include "application/data/data_sources/update/update_remote_data_source.h"

#include "application/data/data_sources/update/update_client.h"
#include "core/config/client_platform.h"
#include "core/network/http_types.h"

#include <QJsonDocument>

namespace zelmor {

namespace {

// Empty means usable: success is set and data is present. settle dereferences data on the strength
// of this.
template <typename Model> std::optional<ApiErrorModel> refusalOf(const ApiResponse<Model> &response)
{
    if (response.success && response.data)
        return std::nullopt;
    // The service's own error record goes first. Without one, as when a success carries no data, a
    // record is built from the message and status of the answer.
    if (response.error)
        return *response.error;
    ApiErrorModel error;
    error.message = response.message.value_or(QStringLiteral("Unknown error"));
    error.status = response.status;
    return error;
}

// One answer of the update service: a refusal or failure becomes the error record, a usable
// answer becomes its entity.
template <typename Entity, typename Model, typename Convert>
QCoro::Task<Either<ApiErrorModel, Entity>> settle(
    QCoro::Task<ApiResponse<Model>> call, Convert toEntity, ApiErrorModel (*errorOf)(const std::exception_ptr &))
{
    using Out = Either<ApiErrorModel, Entity>;
    // Holds the exception beyond the handler, so the error record is built after the try block has
    // been left.
    std::exception_ptr failure;
    try {
        const auto response = co_await std::move(call);
        if (auto refusal = refusalOf(response))
            co_return Out::left(*refusal);
        // An answer without a message gives the entity an empty one. The conversion runs inside
        // the try, so what it throws becomes an error record too.
        const Entity entity = toEntity(response.message.value_or(QString()), *response.data);
        co_return Out::right(entity);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Out::left(errorOf(failure));
}

} // namespace

UpdateRemoteDataSource::UpdateRemoteDataSource(std::shared_ptr<UpdateClient> client)
    : _client(std::move(client))
{ }

ApiErrorModel UpdateRemoteDataSource::errorOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpRequestError &requestError) {
        // Reading the body can throw as well; this inner try turns that into a record instead of
        // letting it escape.
        try {
            const auto &response = requestError.response();
            if (response && !response->body.isEmpty()) {
                const QJsonDocument document = QJsonDocument::fromJson(response->body);
                // A body that is neither a JSON object nor an array, such as a plain "Bad
                // Gateway", is passed on as text.
                const QJsonValue body = document.isObject() ? QJsonValue(document.object())
                    : document.isArray()                    ? QJsonValue(document.array())
                                                            : QJsonValue(QString::fromUtf8(response->body));
                return ApiErrorModel::fromDynamic(body);
            }
            const QString message = requestError.message().isEmpty() ? QStringLiteral("Network error") : requestError.message();
            return ApiErrorModel::fromDynamic(QJsonObject { { QStringLiteral("message"), message }, { QStringLiteral("status"), 500 } });
        } catch (...) {
            // Starts over with the new exception, which usually ends in the "Unexpected: " branch
            // below.
            return errorOf(std::current_exception());
        }
    } catch (...) {
        ApiErrorModel unexpected;
        unexpected.message = QStringLiteral("Unexpected: ") + errorText(std::current_exception());
        unexpected.status = 500;
        return unexpected;
    }
}

QCoro::Task<Either<ApiErrorModel, VersionCheckEntity>> UpdateRemoteDataSource::checkVersion(QString projectId)
{
    // The leading true is fixed because settle calls the conversion for usable answers alone; the
    // same holds for the other two checks.
    auto toEntity = [](const QString &message, const VersionResultModel &m) {
        return VersionCheckEntity { true, message, m.platform, m.version, m.forceUpdate };
    };
    auto call = _client->checkVersion(projectId, ClientPlatform::customerPlatform());
    return settle<VersionCheckEntity>(std::move(call), toEntity, &errorOf);
}

QCoro::Task<Either<ApiErrorModel, MaintenanceCheckEntity>> UpdateRemoteDataSource::checkMaintenance(QString projectId)
{
    auto toEntity = [](const QString &message, const MaintenanceModel &m) {
        return MaintenanceCheckEntity { true, message, m.platform, m.maintenance };
    };
    auto call = _client->checkMaintenance(projectId, ClientPlatform::customerPlatform());
    return settle<MaintenanceCheckEntity>(std::move(call), toEntity, &errorOf);
}

QCoro::Task<Either<ApiErrorModel, AppSourcesEntity>> UpdateRemoteDataSource::getAppSources(QString projectId)
{
    auto toEntity = [](const QString &message, const AppSourcesModel &m) {
        // Unlike the other two entities, this one holds the platform as a converted value, not as
        // the model gives it.
        return AppSourcesEntity { true, message, appPlatformFromWire(m.platform), m.official, m.direct };
    };
    auto call = _client->getAppSources(projectId, ClientPlatform::customerPlatform());
    return settle<AppSourcesEntity>(std::move(call), toEntity, &errorOf);
}

} // namespace zelmor
