#include "core/di/injection.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "core/database/local_store.h"
#include "core/di/service_locator.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {

// Providers of what a plain constructor cannot make.
struct ServiceModule
{
    static QCoro::Task<std::shared_ptr<SharedPrefsStorageService>> prefs()
    {
        auto service = std::make_shared<SharedPrefsStorageService>(co_await openPlatformSecureKeyStore());
        co_await service->init();
        co_return service;
    }
};

// The registration table, in its fixed order. Later subsystems add their entries where they
// stand in this list.
QCoro::Task<> registerTable(ServiceLocator &locator)
{
    // 1: the preferences store, the only entry awaited.
    co_await locator.registerSingletonAsync<SharedPrefsStorageService>(&ServiceModule::prefs);
    // 2: the local database; it opens on first use.
    locator.registerLazySingleton<LocalStore>([] { return std::make_shared<LocalStore>(); });
    // 26: the customer API data source.
    locator.registerLazySingleton<CustomerAuthRemoteDataSource>([&locator] {
        return std::make_shared<CustomerAuthRemoteDataSourceImpl>(
            locator.get<HttpClient>(QStringLiteral("updateHttpClient")), *locator.get<SharedPrefsStorageService>());
    });
}

} // namespace

QCoro::Task<> configureDependencies()
{
    auto &locator = sl();
    co_await registerTable(locator);
}

} // namespace zelmor
