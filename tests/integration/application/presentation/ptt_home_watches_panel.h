/*
 * Drives a home-watches controller against a simulated panel and measures it from outside, by the
 * panel's request log, the router's top page, the toasts raised and the tones recorded. SetUp
 * stores the preferences, builds the account stack on them, registers it with the process-wide
 * services, then signs in and routes to /ptt. A test then calls make() for a controller and
 * start() on it. Time for the polls comes from one clock that tests move by hand, while the
 * requests they trigger need real time, so an advance is normally followed by a wait. TearDown
 * drops the controller before undoing the global attachments.
 */
#pragma once

// Signed in at the simulated panel through the real account repository and session renewal,
// with the frame's background watches made on the production services around a router, toasts,
// desktop and ringtone of the test's own.
#include "../../../ui/application/presentation/host_window.h"
#include "../../../unit/core/calling/call_fakes.h"

#include "application/data/data_sources/account/customer_session_store.h"
#include "application/data/data_sources/account/server_profile_local_data_source.h"
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/repositories/account_repository_impl.h"
#include "application/data/repositories/server_profile_repository_impl.h"
#include "application/domain/repositories/account_session_refresher.h"
#include "application/domain/use_cases/account/account_use_cases.h"
#include "application/presentation/screens/ptt/ptt_home_watches_controller.h"
#include "application/presentation/screens/ptt/talk_screen_channel_session.h"
#include "core/account/account_local_data_source.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/auth/session_renewal.h"
#include "core/calling/active_call_guard.h"
#include "core/calling/call_voice_session.h"
#include "core/calling/ongoing_call.h"
#include "core/chat/chat_unread_store.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/database/local_store.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/navigation/stored_route_guard.h"
#include "core/network/auth_interceptor.h"
#include "core/network/customer_api_client.h"
#include "core/network/customer_http_policy.h"
#include "core/notifications/app_notifications.h"
#include "core/services/audio/audio_player_helper.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "coro_test.h"
#include "panel_fixture.h"
#include "recorded_account_neighbours.h"
#include "recording_socket_holder.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace zelmor::testing {

inline const QString kApi = QStringLiteral("/api/customer/v1");
inline const QString kIncoming = QStringLiteral("/calls/incoming");
inline const QString kRefresh = QStringLiteral("/session/refresh");

// Matches by prefix, so "/channel-invites/" counts requests to every path below it. The result is
// a running total over the panel's log, so a test that cares about one stretch of time takes the
// count before and after and compares.
inline int countRequests(const QString &path)
{
    int n = 0;
    for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
        const auto o = entry.toObject();
        if (o.value("method").toString() == QLatin1String("POST") && o.value("path").toString().startsWith(kApi + path))
            ++n;
    }
    return n;
}

// What reached the panel, for failure messages.
inline QString requestPaths()
{
    QStringList paths;
    for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
        const auto o = entry.toObject();
        // The status goes through QVariant because QJsonValue::toString() gives an empty string
        // for a number.
        paths << o.value("path").toString() + u' ' + o.value("status").toVariant().toString();
    }
    return paths.join(u'\n');
}

// Queues an answer on the panel for coming POSTs to `path`: refuseNext(kIncoming, 401, 1) makes
// one incoming-call check fail with 401. Unused answers may still be queued when a case ends, so a
// test that loops over cases sends DELETE /next first.
inline void refuseNext(const QString &path, int status, int times)
{
    runUntilDone(PanelFixture::control("POST", "/next",
        QJsonObject {
            { "match", QJsonObject { { "method", "POST" }, { "path", kApi + path } } }, { "status", status }, { "times", times } }));
}

// Lets work started by a tick (real HTTPS) finish without waiting for anything in particular.
inline void settle(int ms = 150)
{
    // The condition never holds, so this always takes the full `ms`; use waitUntil with a real
    // condition where one exists, and this for showing that nothing more happens.
    waitUntil([] { return false; }, ms);
}

class HomeWatchesOnPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::beginTest();
        const auto &panel = PanelFixture::info();
        runUntilDone(prefs->init());
        runUntilDone(prefs->setStringList(CustomerTrustedHosts::allowedDomainsKey, { panel.host }));
        runUntilDone(prefs->setBoolValue(AudioPlayerHelper::soundsKey, false));

        // Built here and not in a member initializer because the base address is known only from
        // the running panel.
        auto client = HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase));
        client->addInterceptor(std::make_shared<AuthInterceptor>(*prefs));
        remote = std::make_shared<CustomerAuthRemoteDataSourceImpl>(client, *prefs);
        repository = std::make_shared<AccountRepositoryImpl>(
            accounts, remote, servers, *prefs, std::make_shared<CustomerSessionStore>(*prefs), neighbours);
        // The locator outlives a single test, so it is emptied before this test's objects are
        // registered.
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(prefs);
        sl().registerSingleton<AccountRepository>(repository);
        sl().registerSingleton<LogoutAccountUseCase>(std::make_shared<LogoutAccountUseCase>(repository));
        SessionRenewal::attach(std::make_shared<AccountSessionRefresher>(repository));
        SessionRenewal::resetForTests();
        CustomerApiClient::instance().reset();
        AudioPlayerHelper::attachStore(prefs);
        // The call's media session is not exercised: nothing here answers a call.
        CallVoiceSession::attach(std::make_shared<FakeCallNeighbours>(), prefs);
        OngoingCall::attach(prefs);
        ActiveCallGuard::instance().reset();
        ChatUnreadStore::instance().clear();

        const auto verified = runUntilDone(serverRepository.validateServer(panel.origin.toString()));
        runUntilDone(serverRepository.saveServer(verified.apiBaseUrl(), verified.displayName(), verified.rtcSignalingUrl()));
        // The invitee of the invitation tests, which sign in with this password and expect this
        // display name in the toast about the declined invitation.
        visitorId
            = runUntilDone(PanelFixture::upsertAccount({ { "login", "visitor" }, { "password", "visitor-pass-1" },
                               { "display_name", "Vic Visitor" }, { "branch", QJsonValue() }, { "channels", QJsonArray { "ch-lobby" } } }))
                  .value("user_id")
                  .toInteger();
        signIn("operator", "operator-pass-1");
        // The guard works from the stored sign-in, so it is set after signIn; the assertion below
        // shows that /ptt was really reached and not redirected.
        router.setGuard(std::make_shared<StoredRouteGuard>(*prefs));
        router.go(QStringLiteral("/ptt"));
        ASSERT_EQ(router.top()->property("name").toString(), QStringLiteral("ptt"));
    }
    void TearDown() override
    {
        // The controller goes first: it was given pointers to this fixture's clock, router and
        // toasts, and the services detached below are still in place while it is destroyed.
        watches.reset();
        ChatUnreadStore::instance().clear();
        OngoingCall::detach();
        CallVoiceSession::detach();
        ActiveCallGuard::instance().reset();
        AudioPlayerHelper::attachStore(nullptr);
        SessionRenewal::attach(nullptr);
        CustomerApiClient::instance().reset();
        sl().reset();
        runUntilDone(PanelFixture::reset());
    }

    // Signed in as the sign-in page leaves it.
    void signIn(const char *login, const char *password)
    {
        const auto account = runUntilDone(repository->login(std::nullopt, login, password));
        ASSERT_TRUE(account.canEnterApp());
        // Signing in writes these two flags besides the account itself; the sign-out test checks
        // that both are gone, and its guest case overwrites authMode after this call.
        runUntilDone(prefs->setBoolValue(SessionKeys::isUserLogin, true));
        runUntilDone(prefs->setStringValue(SessionKeys::authMode, QStringLiteral("logged_in")));
    }

    // The production services, with the test's clock, router, toasts, desktop and ringtone.
    PttHomeWatchesController &make(Clock *polls = nullptr)
    {
        auto deps = PttHomeWatchesController::productionDependencies();
        // All the watches share one clock, so a single advance moves every poll. A null `polls`
        // means the virtual clock; the bench passes a system clock to run in real time.
        deps.clock = deps.calls.clock = deps.invites.clock = polls ? polls : &clock;
        deps.router = deps.calls.router = deps.invites.router = &router;
        deps.toasts = deps.invites.toasts = &toasts;
        // Reads the member at each call, so a test can change onScreen after the controller is
        // made.
        deps.calls.onScreen = deps.invites.onScreen = [this] { return onScreen; };
        deps.calls.playRingtone = [this] { tones << QStringLiteral("ring"); };
        deps.calls.stopRingtone = [this] { tones << QStringLiteral("stop"); };
        deps.channel = channel;
        // A second make() builds the new controller before the old one is destroyed and leaves
        // earlier references dangling, so tests that loop reset `watches` between rounds.
        watches = std::make_unique<PttHomeWatchesController>(deps);
        return *watches;
    }
    QString top() const { return router.top() ? router.top()->property("name").toString() : QString(); }
    // Counts toasts whose whole message equals `text`, not those containing it.
    int toastsWith(const QString &text) const { return int(shownToasts.count(text)); }

    QTemporaryDir dir;
    // Members are built in declaration order, so this must stay below `dir` and above the members
    // whose initializers use *prefs.
    std::shared_ptr<SharedPrefsStorageService> prefs
        = std::make_shared<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath("p.ini"));
    std::shared_ptr<CustomerAuthRemoteDataSourceImpl> remote;
    std::shared_ptr<testing::RecordedAccountNeighbours> neighbours = std::make_shared<testing::RecordedAccountNeighbours>();
    std::shared_ptr<AccountLocalDataSourceImpl> accounts
        = std::make_shared<AccountLocalDataSourceImpl>(*prefs, neighbours, std::make_shared<LocalStore>());
    std::shared_ptr<ServerProfileLocalDataSourceImpl> servers = std::make_shared<ServerProfileLocalDataSourceImpl>(*prefs, neighbours);
    ServerProfileRepositoryImpl serverRepository { servers, std::make_shared<EndpointProfileBootstrapDataSource>(),
        [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); } };
    std::shared_ptr<AccountRepositoryImpl> repository;
    qint64 visitorId = 0;
    QString ringingId;

    // Declared above `toasts`, which is constructed with it.
    VirtualClock clock;
    AppRouter router { nullptr };
    AppNotifications toasts { std::make_unique<testing::PresentToastOverlay>(), clock, nullptr };
    // Every toast as it was raised (repeats the service itself holds back are not counted).
    QStringList shownToasts = [this] {
        // The initializer is used to make this connection; the list itself starts empty. The slot
        // runs on later insertions, when seenToastIds, declared below, already exists.
        QObject::connect(toasts.visibleModel(), &QAbstractItemModel::rowsInserted, toasts.visibleModel(), [this] {
            // Each insertion scans every visible card, so ids keep one from being counted twice:
            // with card 1 still up when card 2 arrives, only card 2 is added.
            for (auto *toast : toasts.visibleToasts())
                if (!seenToastIds.contains(toast->toastId())) {
                    seenToastIds.insert(toast->toastId());
                    shownToasts << toast->message();
                }
        });
        return QStringList {};
    }();
    // Not emptied when a test clears shownToasts, so a card still on view is not counted again; a
    // repeated message counts only as a new card with a new id.
    QSet<int> seenToastIds;
    std::shared_ptr<testing::RecordingSocketHolder> socket = std::make_shared<testing::RecordingSocketHolder>();
    std::shared_ptr<TalkChannelSession> channel = std::make_shared<TalkChannelSession>(socket, *prefs);
    bool onScreen = true;
    QStringList tones;
    // Declared last so that it is destroyed before the members it points to, even if TearDown has
    // not reset it.
    std::unique_ptr<PttHomeWatchesController> watches;
};

} // namespace zelmor::testing
