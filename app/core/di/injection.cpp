/*
 * Fills the service locator at startup. The preferences store is built and awaited; the other
 * entries are only factories, run when something asks for them. An update bloc pulls in its use
 * cases, which lead through the repository and the remote data source to the update client.
 */
#include "core/di/injection.h"

#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/update/update_client.h"
#include "application/data/data_sources/update/update_remote_data_source.h"
#include "application/data/repositories/update_repository_impl.h"
#include "application/domain/use_cases/update/update_use_cases.h"
#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"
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
        // An error from opening the key store or from init() leaves through this coroutine and
        // ends the registration before any later entry is made.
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
    // 12
    locator.registerLazySingleton<UpdateRemoteDataSource>(
        [] { return std::make_shared<UpdateRemoteDataSource>(sl().get<UpdateClient>()); });
    // 19
    locator.registerLazySingleton<UpdateRepository>(
        [] { return std::make_shared<UpdateRepositoryImpl>(sl().get<UpdateRemoteDataSource>()); });
    // 20
    locator.registerLazySingleton<CheckMaintenanceUseCase>(
        [] { return std::make_shared<CheckMaintenanceUseCase>(sl().get<UpdateRepository>()); });
    // 21
    locator.registerLazySingleton<CheckVersionUseCase>([] { return std::make_shared<CheckVersionUseCase>(sl().get<UpdateRepository>()); });
    // 22
    locator.registerLazySingleton<GetAppSourcesUseCase>(
        [] { return std::make_shared<GetAppSourcesUseCase>(sl().get<UpdateRepository>()); });
    // 25
    locator.registerFactory<UpdateBloc>([] {
        // The use cases are looked up when a bloc is requested, not at registration, so the
        // entries they depend on may be registered later.
        return std::make_shared<UpdateBloc>(
            sl().get<CheckVersionUseCase>(), sl().get<GetAppSourcesUseCase>(), sl().get<CheckMaintenanceUseCase>());
    });
    // 26: the customer API data source.
    locator.registerLazySingleton<CustomerAuthRemoteDataSource>([&locator] {
        // The lambda keeps a reference to the locator, which must outlive the entry. The HTTP
        // client has to be registered under exactly this name before the first request.
        return std::make_shared<CustomerAuthRemoteDataSourceImpl>(
            locator.get<HttpClient>(QStringLiteral("updateHttpClient")), *locator.get<SharedPrefsStorageService>());
    });
}

} // namespace

// Wait for this to finish before resolving anything from the update chain: its last link, the
// update client, is registered after the table.
QCoro::Task<> configureDependencies()
{
    auto &locator = sl();
    co_await registerTable(locator);
    // 71
    locator.registerLazySingleton<UpdateClient>([] {
        // The preferences are passed by reference, so the call itself hands over no share in their
        // ownership.
        return provideUpdateClient(sl().get<HttpClient>(QStringLiteral("updateHttpClient")), *sl().get<SharedPrefsStorageService>());
    });
}

} // namespace zelmor
