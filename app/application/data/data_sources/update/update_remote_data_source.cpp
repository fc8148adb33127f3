#include "application/data/data_sources/update/update_remote_data_source.h"

#include "application/data/data_sources/update/update_client.h"
#include "core/config/client_platform.h"
#include "core/network/http_types.h"

#include <QJsonDocument>

namespace zelmor {

namespace {

template <typename Model> std::optional<ApiErrorModel> refusalOf(const ApiResponse<Model> &response)
{
    if (response.success && response.data)
        return std::nullopt;
    if (response.error)
        return *response.error;
    ApiErrorModel error;
    error.message = response.message.value_or(QStringLiteral("Unknown error"));
    error.status = response.status;
    return error;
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
        try {
            const auto &response = requestError.response();
            if (response && !response->body.isEmpty()) {
                const QJsonDocument document = QJsonDocument::fromJson(response->body);
                const QJsonValue body = document.isObject() ? QJsonValue(document.object())
                    : document.isArray()                    ? QJsonValue(document.array())
                                                            : QJsonValue(QString::fromUtf8(response->body));
                return ApiErrorModel::fromDynamic(body);
            }
            const QString message = requestError.message().isEmpty() ? QStringLiteral("Network error") : requestError.message();
            return ApiErrorModel::fromDynamic(QJsonObject { { QStringLiteral("message"), message }, { QStringLiteral("status"), 500 } });
        } catch (...) {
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
    using Out = Either<ApiErrorModel, VersionCheckEntity>;
    std::exception_ptr failure;
    try {
        const QString platform = ClientPlatform::customerPlatform();
        const auto response = co_await _client->checkVersion(projectId, platform);
        if (auto refusal = refusalOf(response))
            co_return Out::left(*refusal);
        const VersionResultModel &m = *response.data;
        const VersionCheckEntity entity { true, response.message.value_or(QString()), m.platform, m.version, m.forceUpdate };
        co_return Out::right(entity);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Out::left(errorOf(failure));
}

QCoro::Task<Either<ApiErrorModel, MaintenanceCheckEntity>> UpdateRemoteDataSource::checkMaintenance(QString projectId)
{
    using Out = Either<ApiErrorModel, MaintenanceCheckEntity>;
    std::exception_ptr failure;
    try {
        const QString platform = ClientPlatform::customerPlatform();
        const auto response = co_await _client->checkMaintenance(projectId, platform);
        if (auto refusal = refusalOf(response))
            co_return Out::left(*refusal);
        const MaintenanceModel &m = *response.data;
        const MaintenanceCheckEntity entity { true, response.message.value_or(QString()), m.platform, m.maintenance };
        co_return Out::right(entity);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Out::left(errorOf(failure));
}

QCoro::Task<Either<ApiErrorModel, AppSourcesEntity>> UpdateRemoteDataSource::getAppSources(QString projectId)
{
    using Out = Either<ApiErrorModel, AppSourcesEntity>;
    std::exception_ptr failure;
    try {
        const QString platform = ClientPlatform::customerPlatform();
        const auto response = co_await _client->getAppSources(projectId, platform);
        if (auto refusal = refusalOf(response))
            co_return Out::left(*refusal);
        const AppSourcesModel &m = *response.data;
        const AppSourcesEntity entity { true, response.message.value_or(QString()), appPlatformFromWire(m.platform), m.official, m.direct };
        co_return Out::right(entity);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return Out::left(errorOf(failure));
}

} // namespace zelmor
