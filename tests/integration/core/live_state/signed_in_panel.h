/*
 * Gives a test a logged-in client at the panel and takes it down again. SetUp() writes the server
 * choice to the preferences, builds the remote data source, signs in and then fills the locator,
 * so services resolved later share the fixture's own `prefs`, `remote` and `live`. Changes
 * announced by `live` collect in `heard`, which actions() and refillsFor() read, while sendLive()
 * and operatorSockets() talk to the panel's control side. The account link is attached but not
 * started, so a test that needs it starts it. A derived SetUp() has to call this one before using
 * any of it.
 */
#pragma once

// Signed in at the simulated panel as the seeded operator, with the live state service, the
// channel socket's production neighbours (over a link of the test's own, attached to the
// customer API's admissions) and the channel session registered in the service locator as
// start-up registers them. Real time throughout.
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "application/data/data_sources/socket/production_channel_socket_neighbours.h"
#include "application/data/data_sources/socket/socket_service.h"
#include "application/data/repositories/socket_repository_impl.h"
#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/live_state/account_live_link.h"
#include "core/live_state/live_state_service.h"
#include "core/moderation/active_restriction.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"
#include "core/policy/customer_feature_policy.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/session_audio_renderers.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "coro_test.h"
#include "panel_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zelmor::testing {

// Picture and profile changes go nowhere in these tests.
class QuietProfile final : public LiveProfileNeighbours
{
public:
    void somebodyChangedTheirPicture(qint64) override { }
    void ownPictureChanged() override { }
    void ownProfileChanged() override { }
};

class SignedInPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::beginTest();
        const auto &panel = PanelFixture::info();
        // The storage is initialised before the writes that follow, and the server choice is
        // complete before the first login.
        runUntilDone(prefs->init());
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, panel.apiBase));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, panel.signalingUrl));
        // The trust ends thirty days from now, so it cannot run out during a test.
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(30))));
        // Only the panel's own host is allowed. A test that uses another host has to store a new
        // list that includes it.
        runUntilDone(prefs->setStringList(CustomerTrustedHosts::allowedDomainsKey, { panel.host }));
        // The same id that signIn() puts in its device descriptor, so the stored device and the
        // one that logs in agree.
        runUntilDone(prefs->setSecureStringValue(DeviceIdentityKeys::customerDeviceId, QStringLiteral("device-under-test")));
        remote = std::make_shared<CustomerAuthRemoteDataSourceImpl>(
            HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase)), *prefs, nullptr, restrictions, clock);
        // Possible before the locator is filled, because signIn() uses `remote` and `prefs`
        // directly.
        signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));

        // Clears registrations left from before, so nothing resolved below can belong to another
        // test's fixture.
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(prefs);
        sl().registerSingleton<CustomerAuthRemoteDataSource>(remote);
        sl().registerSingleton<LiveStateService>(live);
        // The same object under a second type: those who ask for the feed and those who ask for
        // the service share one source of changes.
        sl().registerSingleton<LiveStateFeed>(std::static_pointer_cast<LiveStateFeed>(live));
        // Built around the fixture's own link, so a channel socket that makes the link step aside
        // moves the very object the test inspects.
        sl().registerSingleton<ChannelSocketNeighbours>(std::make_shared<ProductionChannelSocketNeighbours>(
            link, AudioRouteController::instance(), std::make_shared<SessionAudioRenderers>()));
        // Built at the first request and not here. By then everything the lambda looks up is
        // registered, and every later request gets the same session.
        sl().registerLazySingleton<SocketService>([] {
            return std::make_shared<SocketService>(
                *sl().get<SharedPrefsStorageService>(), sl().get<LiveStateFeed>(), sl().get<ChannelSocketNeighbours>());
        });
        sl().registerLazySingleton<SocketRepository>([] {
            return std::make_shared<SocketRepositoryImpl>(
                sl().get<SocketService>(), sl().get<CustomerAuthRemoteDataSource>(), *sl().get<SharedPrefsStorageService>());
        });
        link.attach(std::make_shared<CustomerLiveLinkAdmissions>(remote), live);
        // `live` is sender and context at once, so the connection ends with it. Changes are
        // appended in the order they are announced.
        QObject::connect(live.get(), &LiveStateFeed::changes, live.get(), [this](const LiveStateChange &change) { heard << change; });
    }
    void TearDown() override
    {
        // The link and the channel session are closed while the objects they use still exist. Only
        // then is the locator emptied, and the panel is reset last, when the client has let go of
        // it.
        runUntilDone(link.stop());
        if (sl().isRegistered<SocketService>())
            sl().get<SocketService>()->dispose();
        sl().reset();
        QCoreApplication::processEvents();
        runUntilDone(PanelFixture::reset());
    }

    // Can be called again in the middle of a test to change user: the token and the feature policy
    // are both overwritten. The sockets and the locator are left as they are.
    void signIn(const QString &login, const QString &password)
    {
        const auto device = CustomerDeviceDescriptorModel::forDevice("device-under-test", currentCustomerClientPlatform(), "desktop");
        const auto answer = runUntilDone(remote->login(device, login, password));
        ASSERT_TRUE(answer.canEnterApp());
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, answer.session->accessToken));
        const auto config = runUntilDone(remote->loadBootstrapConfig(answer.session->accessToken));
        // The policy is kept as compact JSON text, with the time of storing beside it, so readers
        // find a snapshot that is complete and fresh.
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::configKey,
            QString::fromUtf8(QJsonDocument::fromVariant(config.toJson()).toJson(QJsonDocument::Compact))));
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc())));
    }

    // Sends a live event to the operator through the panel's control API.
    static void sendLive(QJsonObject request)
    {
        // Replaces any login the request already has. The object is taken by value, so the caller
        // can send the same one again unchanged.
        request.insert(QStringLiteral("login"), QStringLiteral("operator"));
        runUntilDone(PanelFixture::control("POST", "/live", request));
    }
    // The channel ids of the operator's connected sockets ("presence" for the account link).
    static QStringList operatorSockets()
    {
        QStringList out;
        const auto answer = runUntilDone(PanelFixture::control("GET", "/signaling/sockets")).toObject();
        for (const auto &entry : answer.value(QStringLiteral("sockets")).toArray()) {
            const QJsonObject socket = entry.toObject();
            // The panel lists sockets of all its users, so those of other logins are left out
            // here.
            if (socket.value(QStringLiteral("login")).toString() == QLatin1String("operator"))
                out << socket.value(QStringLiteral("channel_id")).toString();
        }
        return out;
    }
    QList<LiveStateAction> actions() const
    {
        QList<LiveStateAction> out;
        for (const auto &c : heard)
            out << c.action;
        return out;
    }
    int refillsFor(const QString &reason) const
    {
        int n = 0;
        // Adds 1 only when the action is refillNeeded and the reason matches. With two refills for
        // "account-line-opened" and one for another reason, the result for the former is 2.
        for (const auto &c : heard)
            n += c.action == LiveStateAction::refillNeeded && c.event.data.value(QStringLiteral("reason")).toString() == reason;
        return n;
    }

    // The order of these members matters: `prefs` is initialised from `dir` and `clock`, and
    // `live` borrows a plain pointer to `prefs`, so each must be declared after what it uses.
    QTemporaryDir dir;
    SystemClock clock;
    // Secrets are kept in memory and the other settings in a file in the temporary directory, so
    // both are gone when the test ends.
    std::shared_ptr<SharedPrefsStorageService> prefs
        = std::make_shared<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini"), clock);
    ActiveRestrictionStore restrictions;
    std::shared_ptr<CustomerAuthRemoteDataSourceImpl> remote;
    std::shared_ptr<LiveStateService> live = std::make_shared<LiveStateService>(std::make_shared<QuietProfile>(), prefs.get());
    AccountLiveLink link { clock };
    QList<LiveStateChange> heard;
};

} // namespace zelmor::testing
