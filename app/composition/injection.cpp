#include "composition/injection.h"

#include "application/data/data_sources/account/customer_session_store.h"
#include "application/data/data_sources/account/production_account_neighbours.h"
#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "application/data/data_sources/local/channels_local_data_source.h"
#include "application/data/data_sources/notices/notices_local_data_source.h"
#include "application/data/data_sources/notices/notices_remote_data_source.h"
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/server/endpoint_profile_bootstrap_data_source.h"
#include "application/data/data_sources/socket/call_media_session.h"
#include "application/data/data_sources/socket/channel_socket_neighbours.h"
#include "application/data/data_sources/socket/production_channel_socket_neighbours.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/data/data_sources/update/update_client.h"
#include "application/data/data_sources/update/update_remote_data_source.h"
#include "application/data/repositories/account_repository_impl.h"
#include "application/data/repositories/channel_list_repository_impl.h"
#include "application/data/repositories/notices_repository_impl.h"
#include "application/data/repositories/server_profile_repository_impl.h"
#include "application/data/repositories/socket_repository_impl.h"
#include "application/data/repositories/update_repository_impl.h"
#include "application/domain/repositories/account_session_refresher.h"
#include "application/domain/use_cases/account/account_use_cases.h"
#include "application/domain/use_cases/channel/channel_use_cases.h"
#include "application/domain/use_cases/notices/notices_use_cases.h"
#include "application/domain/use_cases/server/server_use_cases.h"
#include "application/domain/use_cases/update/update_use_cases.h"
#include "application/presentation/manager/blocs/channel_bloc/channel_bloc.h"
#include "application/presentation/manager/blocs/channel_list/channel_list_bloc.h"
#include "application/presentation/manager/blocs/message/message_bloc.h"
#include "application/presentation/manager/blocs/network_info/network_info_bloc.h"
#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"
#include "application/presentation/manager/blocs/participants/participants_bloc.h"
#include "application/presentation/manager/blocs/server_config/server_config_bloc.h"
#include "application/presentation/manager/blocs/socket/socket_bloc.h"
#include "application/presentation/manager/blocs/update_bloc/update_bloc.h"
#include "application/presentation/screens/chat/while_they_are_heard.h"
#include "application/presentation/screens/chat/widgets/ask_for_help.h"
#include "application/presentation/screens/chat/widgets/emoji_panel.h"
#include "application/presentation/screens/members/members_directory_source.h"
#include "application/presentation/screens/notices/notices_controllers.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "application/presentation/screens/server_setup/sign_in_services.h"
#include "application/presentation/screens/sos/sos_session.h"
#include "core/account/account_local_data_source.h"
#include "core/account/account_neighbours.h"
#include "core/account/my_account.h"
#include "core/async/async.h"
#include "core/auth/session_keeper.h"
#include "core/auth/session_refresher.h"
#include "core/auth/session_renewal.h"
#include "core/auth/session_state.h"
#include "core/cache/saved_login_store.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_history_cache.h"
#include "core/calling/call_notifications.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/one_voice_path.h"
#include "core/calling/ongoing_call.h"
#include "core/chat/blocked_users.h"
#include "core/chat/chat_cache.h"
#include "core/chat/chat_clear.h"
#include "core/chat/chat_drafts.h"
#include "core/chat/chat_media_store.h"
#include "core/chat/chat_neighbours.h"
#include "core/chat/chat_unread_store.h"
#include "core/chat/group_chats.h"
#include "core/chat/kept_videos.h"
#include "core/chat/live_place_keeper.h"
#include "core/chat/prepared_messages.h"
#include "core/chat/sends_in_flight.h"
#include "core/chat/voice_store.h"
#include "core/chat/waiting_to_send.h"
#include "core/config/app_endpoint_registry.h"
#include "core/database/local_store.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/live_state/account_live_link.h"
#include "core/live_state/live_state_feed.h"
#include "core/live_state/live_state_service.h"
#include "core/live_state/presence_heartbeat.h"
#include "core/media/live_picture_changes.h"
#include "core/media/person_picture_store.h"
#include "core/members/customer_members_service.h"
#include "core/members/members_neighbours.h"
#include "core/navigation/app_router.h"
#include "core/navigation/stored_route_guard.h"
#include "core/network/auth_interceptor.h"
#include "core/network/connectivity_service.h"
#include "core/network/customer_http_policy.h"
#include "core/network/customer_retry_interceptor.h"
#include "core/network/fresh_http_pool.h"
#include "core/network/http_client.h"
#include "core/network/network_info.h"
#include "core/notifications/alert_centre.h"
#include "core/notifications/channel_invites.h"
#include "core/notifications/live_event_notifier.h"
#include "core/notifications/notice_route.h"
#include "core/notifications/reachability.h"
#include "core/notifications/upload_notices.h"
#include "core/permissions/app_capability_ledger.h"
#include "core/profile/customer_profile_service.h"
#include "core/reporting/device_telemetry_reporter.h"
#include "core/security/customer_bootstrap_trust.h"
#include "core/services/accessory_control_service.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/channel_audio_renderers.h"
#include "core/services/audio/session_audio_renderers.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/services/sos_hotkey.h"
#include "core/services/tts/speech_engine.h"
#include "core/services/tts/tts_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme_controller.h"
#include "core/time/clock.h"
#include "observability/reporting/client_audit_action_reporter.h"
#include "observability/reporting/client_error_reporter_impl.h"
#include "observability/reporting/client_presence_availability_reporter.h"
#include "observability/reporting/customer_sos_event_reporter.h"
#include "security/cli_009/cli_009_channel_audio_ducker.h"

#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "build_settings.h"

#include <QLoggingCategory>
#include <QUuid>

namespace zelmor {

namespace {
// The channel sync's "me" block goes to the own-account record.
class MyAccountFacts final : public OwnAccountFacts
{
public:
    void heard(SharedPrefsStorageService &prefs, const QVariantMap &facts) override { MyAccount::instance().heard(prefs, facts); }
};

// The session keeper, session renewal and account live link are attached at configuration, but
// the account repository and the customer API behind their neighbours are built on first use:
// these hand each call to the registered service, which the call keeps until it ends. Nothing
// is cached, so those services still go with the locator at exit.
class RegisteredSessionRefresher final : public SessionRefresher
{
public:
    QCoro::Task<std::optional<bool>> refreshSession() override
    {
        const auto target = sl().get<SessionRefresher>();
        co_return co_await target->refreshSession();
    }
    QCoro::Task<> refreshCustomerPolicy() override
    {
        const auto target = sl().get<SessionRefresher>();
        co_await target->refreshCustomerPolicy();
    }
};

class RegisteredLiveLinkAdmissions final : public LiveLinkAdmissions
{
public:
    QCoro::Task<LiveLinkAdmission> admit() override
    {
        const auto target = sl().get<LiveLinkAdmissions>();
        co_return co_await target->admit();
    }
};

// Providers of what a plain constructor cannot make.
struct ServiceModule
{
    static QCoro::Task<std::shared_ptr<SharedPrefsStorageService>> prefs()
    {
        auto service = std::make_shared<SharedPrefsStorageService>(co_await openPlatformSecureKeyStore());
        co_await service->init();
        co_return service;
    }

    // The update client: its base is the one in force now; the auth step pins each request to
    // the trusted server later on.
    static std::shared_ptr<HttpClient> updateHttpClient()
    {
        auto &prefs = *sl().get<SharedPrefsStorageService>();
        auto client = HttpClient::create(CustomerHttpPolicy::baseOptions(ActiveCustomerEndpoint::customerApiBaseUrl(prefs)));
        client->addInterceptor(std::make_shared<AuthInterceptor>(prefs));
        const auto &delays = CustomerHttpPolicy::retryDelaysMs;
        client->addInterceptor(std::make_shared<CustomerRetryInterceptor>(client, 2, std::vector<qint64>(delays.begin(), delays.end())));
        FreshHttpPool::watch(client);
        return client;
    }
};

// The reporter keeps references: its pieces live as long as it does.
std::shared_ptr<DeviceTelemetryReporter> keepingPieces(std::shared_ptr<DeviceTelemetryReporter> reporter,
    std::shared_ptr<CustomerAuthRemoteDataSource> remote, std::shared_ptr<NetworkInfo> network)
{
    DeviceTelemetryReporter *pointer = reporter.get();
    return std::shared_ptr<DeviceTelemetryReporter>(pointer, [reporter, remote, network](DeviceTelemetryReporter *) {});
}

// The registration table, in its fixed order. Later subsystems add their entries where they
// stand in this list.
QCoro::Task<> registerTable()
{
    ServiceLocator &locator = sl();
    // 1: the preferences store, the only entry awaited. A store opened before registration (an
    // embedding's, or a test's in a temporary folder) is kept.
    if (!locator.isRegistered<SharedPrefsStorageService>())
        co_await locator.registerSingletonAsync<SharedPrefsStorageService>(&ServiceModule::prefs);
    // 2: the local database; it opens on first use.
    locator.registerLazySingleton<LocalStore>([] { return std::make_shared<LocalStore>(); });
    // 4: the process-wide connectivity watcher, the same one its direct users get.
    locator.registerLazySingleton<ConnectivityService>(
        [] { return std::shared_ptr<ConnectivityService>(&ConnectivityService::instance(), [](ConnectivityService *) {}); });
    // 6: the network probe, also under its concrete type.
    locator.registerLazySingleton<NetworkInfoImpl>([] { return std::make_shared<NetworkInfoImpl>(*sl().get<ConnectivityService>()); });
    // 8
    locator.registerLazySingleton<CustomerBootstrapTrustVerifier>([] { return std::make_shared<CustomerBootstrapTrustVerifier>(); });
    // 9: the speech service; it picks its channel ducker when first used.
    locator.registerLazySingleton<TtsService>([] {
        return std::make_shared<TtsService>(
            *sl().get<SharedPrefsStorageService>(), makeQtSpeechEngine(), buildDefaultCli009ChannelAudioDucker(), Clock::instance());
    });
    // 10
    locator.registerLazySingleton<AccountLocalDataSource>([] {
        return std::make_shared<AccountLocalDataSourceImpl>(
            *sl().get<SharedPrefsStorageService>(), sl().get<AccountNeighbours>(), sl().get<LocalStore>());
    });
    // 11
    locator.registerLazySingleton<NoticesRemoteDataSource>(
        [] { return std::make_shared<NoticesRemoteDataSource>(sl().get<UpdateClient>()); });
    // 12
    locator.registerLazySingleton<UpdateRemoteDataSource>(
        [] { return std::make_shared<UpdateRemoteDataSource>(sl().get<UpdateClient>()); });
    // 13
    locator.registerLazySingleton<CustomerSessionStore>(
        [] { return std::make_shared<CustomerSessionStore>(*sl().get<SharedPrefsStorageService>()); });
    // 14: the channel session; the live state service and the channel socket's neighbours are
    // registered by their own areas.
    locator.registerLazySingleton<SocketService>([] {
        return std::make_shared<SocketService>(
            *sl().get<SharedPrefsStorageService>(), sl().get<LiveStateFeed>(), sl().get<ChannelSocketNeighbours>());
    });
    // 15
    locator.registerLazySingleton<ServerProfileLocalDataSource>([] {
        return std::make_shared<ServerProfileLocalDataSourceImpl>(*sl().get<SharedPrefsStorageService>(), sl().get<AccountNeighbours>());
    });
    // 16
    locator.registerLazySingleton<HttpClient>(&ServiceModule::updateHttpClient, QStringLiteral("updateHttpClient"));
    // 17
    locator.registerLazySingleton<NetworkInfo>([] { return std::make_shared<NetworkInfoImpl>(*sl().get<ConnectivityService>()); });
    // 18
    locator.registerLazySingleton<ServerBootstrapRemoteDataSource>(
        [] { return std::make_shared<EndpointProfileBootstrapDataSource>(sl().get<CustomerBootstrapTrustVerifier>()); });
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
    // 23
    locator.registerLazySingleton<ChannelsLocalDataSource>(
        [] { return std::make_shared<ChannelsLocalDataSource>(sl().get<LocalStore>(), *sl().get<SharedPrefsStorageService>()); });
    // 24
    locator.registerLazySingleton<NoticesLocalDataSource>(
        [] { return std::make_shared<NoticesLocalDataSource>(sl().get<LocalStore>(), *sl().get<SharedPrefsStorageService>()); });
    // 25
    locator.registerFactory<UpdateBloc>([] {
        return std::make_shared<UpdateBloc>(
            sl().get<CheckVersionUseCase>(), sl().get<GetAppSourcesUseCase>(), sl().get<CheckMaintenanceUseCase>());
    });
    // 26: the customer API data source.
    locator.registerLazySingleton<CustomerAuthRemoteDataSource>([&locator] {
        return std::make_shared<CustomerAuthRemoteDataSourceImpl>(locator.get<HttpClient>(QStringLiteral("updateHttpClient")),
            *locator.get<SharedPrefsStorageService>(), std::make_shared<MyAccountFacts>());
    });
    // 27
    locator.registerFactory<NetworkInfoBloc>(
        [] { return std::make_shared<NetworkInfoBloc>(*sl().get<ConnectivityService>(), sl().get<NetworkInfo>()); });
    // 28
    locator.registerLazySingleton<ChannelListRepository>([] {
        return std::make_shared<ChannelListRepositoryImpl>(
            sl().get<ChannelsLocalDataSource>(), sl().get<CustomerAuthRemoteDataSource>(), *sl().get<SharedPrefsStorageService>());
    });
    // 29
    locator.registerLazySingleton<ServerProfileRepository>([] {
        return std::make_shared<ServerProfileRepositoryImpl>(sl().get<ServerProfileLocalDataSource>(),
            sl().get<ServerBootstrapRemoteDataSource>(), [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
    });
    // 30
    locator.registerLazySingleton<AccountRepository>([] {
        return std::make_shared<AccountRepositoryImpl>(sl().get<AccountLocalDataSource>(), sl().get<CustomerAuthRemoteDataSource>(),
            sl().get<ServerProfileLocalDataSource>(), *sl().get<SharedPrefsStorageService>(), sl().get<CustomerSessionStore>(),
            sl().get<AccountNeighbours>());
    });
    // 31
    locator.registerLazySingleton<NoticesRepository>(
        [] { return std::make_shared<NoticesRepositoryImpl>(sl().get<NoticesLocalDataSource>(), sl().get<NoticesRemoteDataSource>()); });
    // 32
    locator.registerLazySingleton<ValidateServerUseCase>(
        [] { return std::make_shared<ValidateServerUseCase>(sl().get<ServerProfileRepository>()); });
    // 33
    locator.registerLazySingleton<SaveServerProfileUseCase>(
        [] { return std::make_shared<SaveServerProfileUseCase>(sl().get<ServerProfileRepository>()); });
    // 34
    locator.registerLazySingleton<GetActiveServerUseCase>(
        [] { return std::make_shared<GetActiveServerUseCase>(sl().get<ServerProfileRepository>()); });
    // 35
    locator.registerLazySingleton<GetServersUseCase>(
        [] { return std::make_shared<GetServersUseCase>(GetServersUseCase { sl().get<ServerProfileRepository>() }); });
    // 36
    locator.registerLazySingleton<SwitchServerUseCase>(
        [] { return std::make_shared<SwitchServerUseCase>(SwitchServerUseCase { sl().get<ServerProfileRepository>() }); });
    // 37
    locator.registerLazySingleton<DeleteServerProfileUseCase>(
        [] { return std::make_shared<DeleteServerProfileUseCase>(DeleteServerProfileUseCase { sl().get<ServerProfileRepository>() }); });
    // 38
    locator.registerLazySingleton<SocketRepository>([] {
        return std::make_shared<SocketRepositoryImpl>(
            sl().get<SocketService>(), sl().get<CustomerAuthRemoteDataSource>(), *sl().get<SharedPrefsStorageService>());
    });
    // 39
    locator.registerLazySingleton<GetAllChannelsUseCase>(
        [] { return std::make_shared<GetAllChannelsUseCase>(sl().get<ChannelListRepository>()); });
    // 40
    locator.registerLazySingleton<CreateChannelUseCase>([] { return std::make_shared<CreateChannelUseCase>(); });
    // 41
    locator.registerLazySingleton<RenameChannelUseCase>([] { return std::make_shared<RenameChannelUseCase>(); });
    // 42
    locator.registerLazySingleton<DeleteChannelUseCase>([] { return std::make_shared<DeleteChannelUseCase>(); });
    // 43
    locator.registerLazySingleton<GetChannelByIdUseCase>([] { return std::make_shared<GetChannelByIdUseCase>(); });
    // 44
    locator.registerLazySingleton<GetChannelByNameUseCase>([] { return std::make_shared<GetChannelByNameUseCase>(); });
    // 45
    locator.registerFactory<ServerConfigBloc>([] {
        return std::make_shared<ServerConfigBloc>(sl().get<GetActiveServerUseCase>(), sl().get<SaveServerProfileUseCase>(),
            sl().get<SwitchServerUseCase>(), sl().get<ValidateServerUseCase>());
    });
    // 46
    // One for the whole app: the members map and the SOS speak screen send through the same one.
    locator.registerLazySingleton<MapBloc>([] {
        return std::make_shared<MapBloc>(
            sl().get<SocketRepository>(), std::make_shared<CustomerMapService>(sl().get<SharedPrefsStorageService>()));
    });
    // 47
    locator.registerFactory<MessageBloc>([] { return std::make_shared<MessageBloc>(sl().get<SocketRepository>()); });
    // 48
    // One for the whole app: the root view and the participants page follow the same roster.
    locator.registerLazySingleton<ParticipantsBloc>([] { return std::make_shared<ParticipantsBloc>(sl().get<SocketRepository>()); });
    // 49
    locator.registerFactory<SocketBloc>([] {
        return std::make_shared<SocketBloc>(sl().get<SocketRepository>(), *sl().get<SharedPrefsStorageService>(),
            PttSessionServiceController::instance(), SocketBloc::productionAccountHooks());
    });
    // The channel session that outlives the talk screen, on the one SocketBloc, ParticipantsBloc
    // and MessageBloc the root view shares with every screen.
    // A call sees and leaves its channel through the one voice path.
    locator.registerLazySingleton<TalkChannelSession>([] {
        auto session = std::make_shared<TalkChannelSession>(
            sl().get<SocketBloc>(), sl().get<ParticipantsBloc>(), sl().get<MessageBloc>(), *sl().get<SharedPrefsStorageService>());
        session->registerTheVoicePath(OneVoicePath::instance());
        return session;
    });
    // The SOS screens' way to the channel session.
    locator.registerLazySingleton<SosSession>(
        [] { return std::make_shared<SocketBlocSosSession>(sl().get<TalkChannelSession>(), sl().get<MapBloc>()); });
    // 50
    locator.registerLazySingleton<LoginUseCase>([] { return std::make_shared<LoginUseCase>(sl().get<AccountRepository>()); });
    // 51
    locator.registerLazySingleton<SignupUseCase>([] { return std::make_shared<SignupUseCase>(sl().get<AccountRepository>()); });
    // 52
    locator.registerLazySingleton<GuestLoginUseCase>([] { return std::make_shared<GuestLoginUseCase>(sl().get<AccountRepository>()); });
    // 53
    locator.registerLazySingleton<GetAccountsUseCase>(
        [] { return std::make_shared<GetAccountsUseCase>(GetAccountsUseCase { sl().get<AccountRepository>() }); });
    // 54
    locator.registerLazySingleton<GetActiveAccountUseCase>(
        [] { return std::make_shared<GetActiveAccountUseCase>(GetActiveAccountUseCase { sl().get<AccountRepository>() }); });
    // 55
    locator.registerLazySingleton<RefreshSessionUseCase>(
        [] { return std::make_shared<RefreshSessionUseCase>(RefreshSessionUseCase { sl().get<AccountRepository>() }); });
    // 56
    locator.registerLazySingleton<SwitchAccountUseCase>(
        [] { return std::make_shared<SwitchAccountUseCase>(sl().get<AccountRepository>()); });
    // 57
    locator.registerLazySingleton<LogoutAccountUseCase>(
        [] { return std::make_shared<LogoutAccountUseCase>(sl().get<AccountRepository>()); });
    // 58
    locator.registerLazySingleton<DeleteAccountUseCase>(
        [] { return std::make_shared<DeleteAccountUseCase>(DeleteAccountUseCase { sl().get<AccountRepository>() }); });
    // 59
    locator.registerFactory<ChannelListBloc>([] { return std::make_shared<ChannelListBloc>(sl().get<GetAllChannelsUseCase>()); });
    // 67
    locator.registerFactory<ChannelBloc>(
        [] { return std::make_shared<ChannelBloc>(sl().get<GetAllChannelsUseCase>(), sl().get<LiveStateFeed>()); });
    // 60
    locator.registerLazySingleton<GetNoticesUseCase>([] { return std::make_shared<GetNoticesUseCase>(sl().get<NoticesRepository>()); });
    // 61
    locator.registerLazySingleton<SyncNoticesUseCase>([] { return std::make_shared<SyncNoticesUseCase>(sl().get<NoticesRepository>()); });
    // 62
    locator.registerLazySingleton<GetAllNoticesUseCase>(
        [] { return std::make_shared<GetAllNoticesUseCase>(sl().get<NoticesRepository>()); });
    // 63
    locator.registerLazySingleton<GetNoticesDueUseCase>(
        [] { return std::make_shared<GetNoticesDueUseCase>(sl().get<NoticesRepository>()); });
    // 64
    locator.registerLazySingleton<MarkNoticeReadUseCase>(
        [] { return std::make_shared<MarkNoticeReadUseCase>(sl().get<NoticesRepository>()); });
    // 65
    locator.registerLazySingleton<MarkAllNoticesReadUseCase>(
        [] { return std::make_shared<MarkAllNoticesReadUseCase>(sl().get<NoticesRepository>()); });
    // 66
    locator.registerLazySingleton<CountANoticeShowingUseCase>(
        [] { return std::make_shared<CountANoticeShowingUseCase>(sl().get<NoticesRepository>()); });
    // 68: a new state holder per request.
    locator.registerFactory<NoticesBloc>([] {
        return std::make_shared<NoticesBloc>(sl().get<SyncNoticesUseCase>(), sl().get<GetAllNoticesUseCase>(),
            sl().get<MarkNoticeReadUseCase>(), sl().get<MarkAllNoticesReadUseCase>(), sl().get<GetNoticesDueUseCase>(),
            sl().get<CountANoticeShowingUseCase>());
    });
    // The channel selection page's own list, new for each page.
    AppRouteConfig::setProviderFactory(QStringLiteral("ChannelBloc"), []() -> std::unique_ptr<StateHolderBase> {
        return std::make_unique<ChannelBloc>(sl().get<GetAllChannelsUseCase>(), sl().get<LiveStateFeed>());
    });
    // The main route's own state holder syncs as soon as the route is built.
    AppRouteConfig::setProviderFactory(QStringLiteral("NoticesBloc"), []() -> std::unique_ptr<StateHolderBase> {
        auto bloc = std::make_unique<NoticesBloc>(sl().get<SyncNoticesUseCase>(), sl().get<GetAllNoticesUseCase>(),
            sl().get<MarkNoticeReadUseCase>(), sl().get<MarkAllNoticesReadUseCase>(), sl().get<GetNoticesDueUseCase>(),
            sl().get<CountANoticeShowingUseCase>());
        bloc->add(FetchAndStoreNotices { QString::fromLatin1(build::updateProjectId) });
        return bloc;
    });
}

// Everything the chat keeps of the signed-in account, emptied by the one chat clear at sign-out
// and account switch. A part of a later area adds itself here with one line.
void addChatClearParts()
{
    auto &clear = ChatClear::instance();
    clear.add(QStringLiteral("ChatCache"), [] {
        ChatCache::instance().clear();
        return finishedTask();
    });
    clear.add(QStringLiteral("ChatDrafts"), [] { return ChatDrafts::instance().clearAll(); });
    // Downloads of the outgoing account stop; its files stay in its own folder.
    clear.add(QStringLiteral("KeptVideos"), [] {
        KeptVideos::instance().resetSlots();
        return finishedTask();
    });
    // Pictures are keyed by media id, which another server or account gives to other pictures.
    clear.add(QStringLiteral("ChatMediaStore"), [] {
        ChatMediaStore::instance().clear();
        return finishedTask();
    });
    clear.add(QStringLiteral("BlockedUsers"), [] {
        BlockedUsers::instance().clear();
        return finishedTask();
    });
    clear.add(QStringLiteral("WaitingToSend"), [] {
        WaitingToSend::instance().clear();
        return finishedTask();
    });
    clear.add(QStringLiteral("SendsInFlight"), [] {
        SendsInFlight::instance().stopAll();
        return finishedTask();
    });
    clear.add(QStringLiteral("ChatUnreadStore"), [] {
        ChatUnreadStore::instance().clear();
        return finishedTask();
    });
    // The channel's socket chat of the root view's one channel session.
    clear.add(QStringLiteral("MessageBloc"), [] {
        auto bloc = std::dynamic_pointer_cast<MessageBloc>(sl().get<TalkChannelSession>()->messageHolder());
        if (!bloc)
            throw StateError(QStringLiteral("The channel session's socket chat is not a MessageBloc."));
        bloc->clear();
        return finishedTask();
    });
    // Kept per account: the incoming account's stored copies replace the outgoing one's.
    clear.add(QStringLiteral("GroupChats"), [] {
        GroupChats::instance().takeAccount();
        return finishedTask();
    });
    clear.add(QStringLiteral("OperatorPreparedMessages"), [] {
        OperatorPreparedMessages::instance().takeAccount();
        return finishedTask();
    });
    // Places: no share of the outgoing account is posted on under the incoming one.
    clear.add(QStringLiteral("LivePlaceKeeper"), [] {
        LivePlaceKeeper::instance().stopAll();
        return finishedTask();
    });
    // An account never sees another's calls.
    clear.add(QStringLiteral("CallHistoryCache"), [] {
        CallHistoryCache::instance().clear();
        return finishedTask();
    });
}

} // namespace

QCoro::Task<> configureDependencies()
{
    auto &locator = sl();
    co_await registerTable();
    // 69: the live state service, also as the feed both sockets hand their events to; one
    // registered before (a test's) is kept.
    if (!locator.isRegistered<LiveStateService>())
        locator.registerLazySingleton<LiveStateService>([] {
            return std::make_shared<LiveStateService>(std::make_shared<ProductionLiveProfileNeighbours>(
                                                          PersonPictureStore::instance(), [] { OwnProfileSignal::instance().changed(); }),
                sl().get<SharedPrefsStorageService>().get());
        });
    if (!locator.isRegistered<LiveStateFeed>())
        locator.registerLazySingleton<LiveStateFeed>([] { return std::static_pointer_cast<LiveStateFeed>(sl().get<LiveStateService>()); });
    // The chat API's reads for the notices and the live event notifier.
    if (!locator.isRegistered<ChatNeighbours>())
        locator.registerLazySingleton<ChatNeighbours>(
            [] { return std::make_shared<CustomerChatNeighbours>(sl().get<SharedPrefsStorageService>()); });
    // The People screen's view of the members directory, one per screen.
    if (!locator.isRegistered<MembersDirectorySource>())
        locator.registerFactory<MembersDirectorySource>([] { return std::make_shared<CustomerMembersSource>(); });
    // The members directory: the people search of the talk screen's sheets and the chat's ranks.
    if (!locator.isRegistered<MembersNeighbours>())
        locator.registerLazySingleton<MembersNeighbours>(
            [] { return std::make_shared<CustomerMembersService>(sl().get<SharedPrefsStorageService>()); });
    // The account live link's admissions come from the customer API.
    if (!locator.isRegistered<LiveLinkAdmissions>())
        locator.registerLazySingleton<LiveLinkAdmissions>(
            [] { return std::make_shared<CustomerLiveLinkAdmissions>(sl().get<CustomerAuthRemoteDataSource>()); });
    // The channel's voice renderers: the audio route moves them, the speech ducker lowers them.
    if (!locator.isRegistered<SessionAudioRenderers>())
        locator.registerSingleton<SessionAudioRenderers>(std::make_shared<SessionAudioRenderers>());
    if (!locator.isRegistered<ChannelAudioRenderers>())
        locator.registerSingleton<ChannelAudioRenderers>(
            std::static_pointer_cast<ChannelAudioRenderers>(locator.get<SessionAudioRenderers>()));
    // What the channel socket tells the account live link, the audio route and its renderers.
    if (!locator.isRegistered<ChannelSocketNeighbours>())
        locator.registerLazySingleton<ChannelSocketNeighbours>([] {
            return std::make_shared<ProductionChannelSocketNeighbours>(
                AccountLiveLink::instance(), AudioRouteController::instance(), sl().get<SessionAudioRenderers>());
        });
    AccountLiveLink::instance().attach(std::make_shared<RegisteredLiveLinkAdmissions>(), locator.get<LiveStateFeed>());
    PresenceHeartbeat::instance().attach(locator.get<SharedPrefsStorageService>());
    // 70
    if (!locator.isRegistered<SavedLoginStore>())
        locator.registerLazySingleton<SavedLoginStore>(
            [] { return std::make_shared<SavedLoginStore>(*sl().get<SharedPrefsStorageService>()); });
    // 71
    locator.registerLazySingleton<UpdateClient>([] {
        return provideUpdateClient(sl().get<HttpClient>(QStringLiteral("updateHttpClient")), *sl().get<SharedPrefsStorageService>());
    });

    // 72: the audit reporter; sign-in and sign-out record through the account hooks.
    locator.registerLazySingleton<ClientAuditActionReporter>([] {
        return std::make_shared<ClientAuditActionReporter>(
            sl().get<HttpClient>(QStringLiteral("updateHttpClient")), *sl().get<SharedPrefsStorageService>());
    });
    // 73; the background reports go to it, made at the first one.
    locator.registerLazySingleton<ClientErrorReporter>([] {
        return std::make_shared<ClientErrorReporterImpl>(sl().get<HttpClient>(QStringLiteral("updateHttpClient")),
            *sl().get<SharedPrefsStorageService>(), sl().get<ClientAuditActionReporter>());
    });
    ClientErrorReporter::install([] { return sl().get<ClientErrorReporter>(); });
    // The process-wide services on the preferences store, and the audio route on the channel's
    // renderers.
    const auto store = locator.get<SharedPrefsStorageService>();
    SosHotkey::instance().attachStore(store);
    PttSessionServiceController::instance().attachStore(store);
    AccessoryControlService::instance().attachStore(store);
    AudioPlayerHelper::attachStore(store);
    AppThemeBinding::instance().attachStore(store);
    AudioRouteController::instance().attachRenderers(locator.get<ChannelAudioRenderers>());
    // 74
    locator.registerLazySingleton<ClientPresenceAvailabilityReporter>([] {
        return std::make_shared<ClientPresenceAvailabilityReporter>(
            sl().get<HttpClient>(QStringLiteral("updateHttpClient")), *sl().get<SharedPrefsStorageService>());
    });

    // The SOS event reporter: the channel session files SOS starts and ends through it, and its
    // queue is replayed on every connect of the channel socket (flushPending).
    locator.registerLazySingleton<CustomerSosEventReporter>([] {
        return std::make_shared<CustomerSosEventReporter>(
            sl().get<HttpClient>(QStringLiteral("updateHttpClient")), *sl().get<SharedPrefsStorageService>());
    });

    // 75
    locator.registerLazySingleton<DeviceTelemetryReporter>([] {
        auto remote = sl().get<CustomerAuthRemoteDataSource>();
        auto network = sl().get<NetworkInfo>();
        auto reporter
            = std::make_shared<DeviceTelemetryReporter>(*remote, DeviceTelemetryCollector(*sl().get<ConnectivityService>(), *network));
        return keepingPieces(reporter, remote, network);
    });
    // The session keeper's and renewal's way to the account repository.
    if (!locator.isRegistered<SessionRefresher>())
        locator.registerLazySingleton<SessionRefresher>(
            [] { return std::make_shared<AccountSessionRefresher>(sl().get<AccountRepository>()); });
    const auto refresher = std::make_shared<RegisteredSessionRefresher>();
    SessionRenewal::attach(refresher);
    SessionKeeper::instance().attach(refresher);

    // What the account code tells the areas around it (live link, coming-and-going, directory,
    // audit reporter); a test may have registered its own first.
    if (!locator.isRegistered<AccountNeighbours>())
        locator.registerLazySingleton<AccountNeighbours>(
            [] { return std::make_shared<ProductionAccountNeighbours>(sl().get<ClientAuditActionReporter>()); });

    // The sign-in screens' way to the account, saved-login and password services above; a test
    // may have registered its own first.
    if (!locator.isRegistered<SignInServices>())
        locator.registerLazySingleton<SignInServices>([] { return std::make_shared<ProductionSignInServices>(); });

    // The features page's view of the capability ledger.
    locator.registerLazySingleton<CapabilityStatusSource>(
        [] { return std::make_shared<LedgerCapabilityStatusSource>(sl().get<SharedPrefsStorageService>()); });

    // The notices page's way to the account's decision history, read by the profile service; a
    // test may have registered its own first.
    if (!locator.isRegistered<DecisionHistorySource>())
        locator.registerLazySingleton<DecisionHistorySource>(
            [] { return std::make_shared<ProfileDecisionHistory>(sl().get<SharedPrefsStorageService>()); });

    // The process-wide notification services get what they use, once every entry above is in.
    {
        auto prefs = locator.get<SharedPrefsStorageService>();
        AlertCentre::instance().attach(prefs, locator.get<LiveStateFeed>());
        Reachability::instance().attach(prefs);
        LiveEventNotifier::instance().attach(prefs, locator.get<ChatNeighbours>(), locator.get<LiveStateFeed>(), locator.get<TtsService>());
        ChannelInviteNotifications::instance().attach(prefs);
        PersonPictureStore::instance().attach(prefs);
        ChatMediaStore::instance().attach(prefs);
        KeptVideos::instance().attach(prefs);
        // Uploads show their sending notice on the desktop; its Stop goes through the pressed
        // notices' handler, which offers it to the uploads first.
        auto chat = locator.get<ChatNeighbours>();
        SendsInFlight::instance().setNotices(std::make_shared<DesktopUploadNotices>([chat](const QString &action) {
            noticeWasPressed(NoticeResponse { std::nullopt, action }, *chat);
        }));
        // Text sends held before the program last ended are held again for this account.
        startDetached(WaitingToSend::instance().restore(prefs), QStringLiteral("chat held sends"));
        addChatClearParts();
    }

    // The composer's emoji panel keeps the emoji used last in the preferences.
    EmojiRecents::instance().attach(locator.get<SharedPrefsStorageService>());

    // Voice messages: the store's folder is the signed-in account's; at sign-out and account
    // switch it forgets what it fetched (another server reuses the message ids).
    {
        VoiceStore::instance().attach(locator.get<SharedPrefsStorageService>());
        ChatClear::instance().add(QStringLiteral("VoiceStore"), [] {
            VoiceStore::instance().forgetAll();
            return finishedTask();
        });
        // A call for help asked in a conversation goes on as a minute of the user's voice.
        setHelpVoiceNote([](HelpVoiceNoteRequest request) {
            return WhileTheyAreHeard::openFor(std::move(request.prefs), request.scope, request.messageId);
        });
    }

    // Calls: the guard's server re-check, the call's own voice session (a media session of its own,
    // admitted for the call's room) and the tracker of the call in progress.
    {
        auto prefs = locator.get<SharedPrefsStorageService>();
        ActiveCallGuard::instance().attach(prefs);
        OngoingCall::detach();
        CallVoiceSession::attach(std::make_shared<ProductionCallVoiceNeighbours>(*prefs, locator.get<CustomerAuthRemoteDataSource>(),
                                     locator.get<LiveStateFeed>(), locator.get<ChannelSocketNeighbours>()),
            prefs);
        OngoingCall::attach(prefs);
        takeCallNoticePressesWith(&CallNotifications::takeResponse);
    }

    // The router's redirect reads the stored sign-in, and runs again whenever the sign-in changes.
    AppRouter::instance().setGuard(std::make_shared<StoredRouteGuard>(*locator.get<SharedPrefsStorageService>()));
    QObject::connect(&SessionState::instance(), &SessionState::changed, &AppRouter::instance(), &AppRouter::refresh, Qt::UniqueConnection);
}

} // namespace zelmor
