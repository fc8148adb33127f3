/*
 * Asks the update service about versions, maintenance, app sources and notices. Each public call
 * builds a path with operationPath and hands it to post, which finds the trusted server, sends the
 * request and insists on a JSON object. ApiResponse::fromJson then unpacks that object with the
 * reader of the expected model. Failures leave as exceptions, while a refusal by the service comes
 * back inside the ApiResponse.
 */
#include "application/data/data_sources/update/update_client.h"

#include "core/config/app_endpoint_registry.h"
#include "core/helper/errors/errors.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>

namespace zelmor {

UpdateClient::UpdateClient(std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs)
    : _http(std::move(http))
    , _prefs(prefs)
{ }

std::shared_ptr<UpdateClient> provideUpdateClient(std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs)
{
    return std::make_shared<UpdateClient>(std::move(http), prefs);
}

QString UpdateClient::baseFor(const QString &customerApiBaseUrl)
{
    // "/v1/" has four characters and "/v1" three: "base/api/v1/" and "base/api/v1" both become
    // "base/api", and the last step makes that "base/api/".
    QString base = customerApiBaseUrl;
    if (base.endsWith(QLatin1String("/v1/")))
        base.chop(4);
    else if (base.endsWith(QLatin1String("/v1")))
        base.chop(3);
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    return base;
}

QCoro::Task<QJsonObject> UpdateClient::post(QString relativePath)
{
    // Describes the request for the error thrown below; the real request does not use it.
    HttpRequestOptions refused;
    refused.method = QStringLiteral("POST");
    refused.path = relativePath;
    const auto trusted = ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(_prefs);
    // Without a trusted server nothing is sent, as the auth step would refuse it too.
    if (!trusted)
        throw HttpRequestError(HttpErrorKind::cancel, refused, QString());
    // The path has no leading slash, because baseFor guarantees one at the end of the base.
    const QString url = baseFor(*trusted) + relativePath;
    // Named arguments: GCC 12 destroys brace-made temporaries in a co_await statement twice.
    const QVariant noBody;
    const QVariantMap noQuery;
    const HttpOptions options;
    const HttpResponse response = co_await _http->post(url, noBody, noQuery, options);
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // An empty body, broken JSON and a top-level array all end here, so callers can rely on an
    // object.
    if (!document.isObject())
        throw TypeError(QStringLiteral("The update service's answer has no JSON object"));
    co_return document.object();
}

namespace {
QString operationPath(const QString &projectId, const QString &platform, const char *operation)
{
    // Project "7", platform "android" and "check_version" give "project/7/android/check_version".
    return QStringLiteral("project/") + projectId + QLatin1Char('/') + platform + QLatin1Char('/') + QLatin1String(operation);
}

// The reader for getNotices. Throwing, not returning an empty list, keeps a malformed payload
// distinct from a real list with no entries.
QJsonArray noticeList(const QJsonValue &payload)
{
    if (!payload.isArray())
        throw FormatError(QStringLiteral("The notices payload is not a list."));
    return payload.toArray();
}
} // namespace

QCoro::Task<ApiResponse<VersionResultModel>> UpdateClient::checkVersion(QString projectId, QString platform)
{
    // The path is relative; post adds the server's base.
    const QJsonObject answer = co_await post(operationPath(projectId, platform, "check_version"));
    co_return ApiResponse<VersionResultModel>::fromJson(answer, &VersionResultModel::fromJson);
}

QCoro::Task<ApiResponse<MaintenanceModel>> UpdateClient::checkMaintenance(QString projectId, QString platform)
{
    const QJsonObject answer = co_await post(operationPath(projectId, platform, "check_maintenance"));
    co_return ApiResponse<MaintenanceModel>::fromJson(answer, &MaintenanceModel::fromJson);
}

QCoro::Task<ApiResponse<AppSourcesModel>> UpdateClient::getAppSources(QString projectId, QString platform)
{
    const QJsonObject answer = co_await post(operationPath(projectId, platform, "sources"));
    co_return ApiResponse<AppSourcesModel>::fromJson(answer, &AppSourcesModel::fromJson);
}

QCoro::Task<ApiResponse<QJsonArray>> UpdateClient::getNotices(QString projectId, QString platform)
{
    const QJsonObject answer = co_await post(operationPath(projectId, platform, "get_notices"));
    // Only an explicit list replaces the stored notices: any other payload would read as "no
    // notices" and wipe them, must-read ones included.
    co_return ApiResponse<QJsonArray>::fromJson(answer, &noticeList);
}

} // namespace zelmor
