#pragma once

#include "application/data/model/base_modeles/api_response_model.h"
#include "application/data/model/update_models/update_models.h"

#include <QCoroTask>
#include <QJsonArray>

#include <memory>

namespace zelmor {

class HttpClient;
class SharedPrefsStorageService;

// The update service's REST client: POSTs without a body under "project/<id>/<platform>/" of the
// trusted customer server's update base. The base is worked out on every call, so a change of
// server never sends a query to the one this client was first made for.
class UpdateClient
{
public:
    UpdateClient(std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs);

    QCoro::Task<ApiResponse<VersionResultModel>> checkVersion(QString projectId, QString platform);
    QCoro::Task<ApiResponse<MaintenanceModel>> checkMaintenance(QString projectId, QString platform);
    QCoro::Task<ApiResponse<AppSourcesModel>> getAppSources(QString projectId, QString platform);
    // The notice objects as sent; a payload that is not a list is a FormatError.
    QCoro::Task<ApiResponse<QJsonArray>> getNotices(QString projectId, QString platform);

    // The update base of a customer API base: one trailing "/v1" or "/v1/" removed, then a
    // trailing "/" ensured.
    static QString baseFor(const QString &customerApiBaseUrl);

private:
    QCoro::Task<QJsonObject> post(QString relativePath);

    std::shared_ptr<HttpClient> _http;
    SharedPrefsStorageService &_prefs;
};

// What the service locator registers: the client on the update HTTP client.
std::shared_ptr<UpdateClient> provideUpdateClient(std::shared_ptr<HttpClient> http, SharedPrefsStorageService &prefs);

} // namespace zelmor
