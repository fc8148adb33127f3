// The customer API data source against the simulated panel over HTTPS: what it sends (as the
// panel recorded it), what it reads back, and how failures come out.
#include "application/data/data_sources/server/customer_auth_remote_data_source.h"
#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/customer_contract/customer_trusted_hosts.h"
#include "core/moderation/active_restriction.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"
#include "core/policy/app_permissions.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "coro_test.h"
#include "panel_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::begin;
using zelmor::testing::PanelFixture;
using zelmor::testing::runUntilDone;

// GoogleTest finds PrintTo through the namespace of the argument's type, and QString is in the
// global one, so this has to stay outside the anonymous namespace. It makes failed comparisons
// show readable text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << text.toStdString();
}

namespace {

// The tests name paths without this prefix; match() and requests() put it in front.
const QString kApi = QStringLiteral("/api/customer/v1");

// Keeps every map of facts it is given, in order, so a test can check how often the data source
// reported as well as what it said.
class RecordingOwnAccount final : public OwnAccountFacts
{
public:
    void heard(SharedPrefsStorageService &, const QVariantMap &facts) override { heardFacts.append(facts); }
    QList<QVariantMap> heardFacts;
};

// Builds the part of a queued answer that picks the request it is for: match("POST",
// "/auth/login") gives the method POST and the path /api/customer/v1/auth/login.
QJsonObject match(const QString &method, const QString &path)
{
    return QJsonObject { { "method", method }, { "path", kApi + path } };
}

// Each test starts from a reset panel, an empty preferences file in its own temporary directory
// and a new data source. Nobody is signed in until a test calls signIn() or logs in itself.
class CustomerApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept ahead of the first exchange with the panel and of the client made below, so both
        // run with the environment already set.
        PanelFixture::exportTrustEnvironment();
        runUntilDone(PanelFixture::reset());
        const auto &panel = PanelFixture::info();
        // Secure values stay in memory, so no system key store is touched; the plain ones go to a
        // file that disappears with the temporary directory.
        prefs = std::make_unique<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini"));
        runUntilDone(prefs->init());
        // The active server record as saving a verified server leaves it.
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, panel.apiBase));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, panel.signalingUrl));
        // An hour ahead in UTC, so the trust in the server does not run out while a test is
        // running.
        runUntilDone(prefs->setStringValue(
            ServerChoiceKeys::activeBootstrapTrustExpiresAt, QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate)));
        // The panel's host is the one allowed domain. The tests that answer with a signalling
        // address on another host depend on that.
        runUntilDone(prefs->setStringList(CustomerTrustedHosts::allowedDomainsKey, { panel.host }));
        // The same id that device() describes by default, so requests that take the device from
        // storage and requests that are handed one carry the same fingerprint.
        runUntilDone(prefs->setSecureStringValue(DeviceIdentityKeys::customerDeviceId, deviceId));
        client = HttpClient::create(CustomerHttpPolicy::baseOptions(panel.apiBase));
        source = std::make_unique<CustomerAuthRemoteDataSourceImpl>(client, *prefs, ownAccount, restrictions);
    }
    // Queued answers and scenario changes live in the panel, not in this object; the reset keeps
    // them from reaching whatever uses the panel next.
    void TearDown() override { runUntilDone(PanelFixture::reset()); }

    CustomerDeviceDescriptorModel device(const QString &id = {}) const
    {
        // An empty id stands for the device under test; a test passes another id when it needs a
        // second device.
        return CustomerDeviceDescriptorModel::forDevice(id.isEmpty() ? deviceId : id, currentCustomerClientPlatform(), "desktop");
    }
    // Signs in as the seeded operator and stores the session as the account repository would.
    void signIn()
    {
        const auto answer = runUntilDone(source->login(device(), "operator", "operator-pass-1"));
        // A failed ASSERT leaves this helper, not the test that called it; the test then goes on
        // without stored tokens.
        ASSERT_TRUE(answer.canEnterApp());
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, answer.session->accessToken));
        // Both tokens go to the secure store, since refreshSession() and logout() take no token
        // and work from what is stored there.
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiRefreshToken, *answer.session->refreshToken));
    }
    static QJsonArray requests(const QString &path = {})
    {
        // Entries keep the order of the panel's log, which is why tests can index them. The log
        // grows through a test, so later counts include earlier requests. An empty path returns
        // everything; otherwise the whole path must be equal, not just its beginning.
        QJsonArray out;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog()))
            if (path.isEmpty() || entry.toObject().value("path").toString() == kApi + path)
                out.append(entry);
        return out;
    }
    // Runs `task` and returns what it threw.
    template <typename T> static AccountRepositoryException failureOf(QCoro::Task<T> task)
    {
        // Another type of exception is not caught here and fails the test by leaving it, so a test
        // that expects one, such as ArgumentError, has to check for it without this helper.
        try {
            runUntilDone(std::move(task));
        } catch (const AccountRepositoryException &error) {
            return error;
        }
        // ASSERT and FAIL cannot be used in a function that returns a value, so the failure is
        // recorded and a placeholder returned, whose code "none" matches no code the tests expect.
        ADD_FAILURE() << "no AccountRepositoryException";
        return AccountRepositoryException("none", "none");
    }

    // Members are created in this order and destroyed in reverse, so the data source, declared
    // last, goes before the preferences, the restriction store and the client it was built from.
    const QString deviceId = QStringLiteral("device-under-test");
    QTemporaryDir dir;
    std::unique_ptr<SharedPrefsStorageService> prefs;
    std::shared_ptr<HttpClient> client;
    std::shared_ptr<RecordingOwnAccount> ownAccount = std::make_shared<RecordingOwnAccount>();
    ActiveRestrictionStore restrictions;
    std::unique_ptr<CustomerAuthRemoteDataSourceImpl> source;
};

TEST_F(CustomerApiTest, LoginSendsTheContractBodyAndReadsTheAnswer)
{
    // The spaces are there on purpose: the panel code must arrive trimmed as "hq", while the login
    // identifier below must arrive with its spaces as typed.
    runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeCustomerPanelCode, " hq "));
    const auto answer = runUntilDone(source->login(device(), " Operator ", "operator-pass-1"));
    EXPECT_TRUE(answer.canEnterApp());
    ASSERT_TRUE(answer.user);
    EXPECT_EQ(answer.user->displayName, "Olive Operator");
    EXPECT_FALSE(answer.mustChangePassword);

    const auto sent = requests("/auth/login");
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject request = sent[0].toObject();
    EXPECT_EQ(request.value("method").toString(), "POST");
    // Cuts off any parameters, so "application/json; charset=utf-8" compares as
    // "application/json".
    EXPECT_EQ(request.value("headers").toObject().value("content-type").toString().section(';', 0, 0), "application/json");
    const QJsonObject body = request.value("body").toObject();
    // The log shows "***" in place of the secret. That the real one was sent follows from the
    // panel's answers: this login succeeds and the one with a wrong password is refused.
    EXPECT_EQ(body.value("credentials").toObject(), (QJsonObject { { "login_identifier", " Operator " }, { "secret", "***" } }));
    EXPECT_EQ(body.value("customer_panel_code").toString(), "hq");
    // Only the hashed identity travels, never the raw identifier.
    EXPECT_EQ(body.value("device").toObject(),
        (QJsonObject { { "device_fingerprint_hash", CustomerDeviceDescriptorModel::fingerprintHashOf(deviceId) },
            { "display_name", "linux_desktop_client" } }));
    // Searches the whole recorded request, headers included, so the raw id would be noticed in a
    // field that is not compared one by one.
    EXPECT_FALSE(QJsonDocument(request).toJson().contains(deviceId.toUtf8()));
    EXPECT_EQ(body.value("client_platform").toObject().value("os_family").toString(), "linux");
    EXPECT_EQ(body.value("client_platform").toObject().value("os_version").toString(), "linux_desktop");

    const auto refused = failureOf(source->login(device(), "operator", "wrong"));
    EXPECT_EQ(refused.state(), CustomerErrorState::invalidCredentials);
    EXPECT_EQ(refused.code(), "invalid_credentials");
    // The panel code "hq" stored at the start of the test still applies, and this account is
    // turned away for its branch, with a code different from that of a wrong password.
    const auto branch = failureOf(source->login(device(), "field.agent", "field-pass-1"));
    EXPECT_EQ(branch.code(), "customer_auth_wrong_branch");
}

TEST_F(CustomerApiTest, ConcurrentIdenticalSignInsShareOneRequest)
{
    // No status or body is given, so the panel still answers with a real session, just 300 ms
    // later. The delay keeps the first request open while the next two calls start.
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("POST", "/auth/login") }, { "delay_ms", 300 } }));
    auto first = begin(source->login(device(), "operator", "operator-pass-1"));
    // Different case, added spaces and even a different secret still join the first call: what
    // counts as identical is the device and the normalized identifier, not the password.
    auto second = begin(source->login(device(), " OPERATOR ", "other-secret"));
    auto otherDevice = begin(source->login(device("another-device"), "operator", "operator-pass-1"));
    const auto a = runUntilDone(first);
    const auto b = runUntilDone(second);
    runUntilDone(otherDevice);
    // Equal tokens show that both callers got one and the same answer, not two successful logins.
    EXPECT_EQ(a.session->accessToken, b.session->accessToken);
    EXPECT_EQ(requests("/auth/login").size(), 2); // one per device

    // A failure is shared the same way; a call after it ended sends again.
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("POST", "/auth/login") }, { "delay_ms", 300 }, { "status", 503 } }));
    auto failing = begin(source->login(device(), "operator", "operator-pass-1"));
    auto sharing = begin(source->login(device(), "operator", "operator-pass-1"));
    for (auto *shared : { &failing, &sharing }) {
        // failureOf() wants a Task, so the shared result is awaited inside one. It is passed by
        // value and nothing is captured, because the coroutine may outlive the temporary lambda
        // but keeps its own copy of the parameters.
        const auto error = failureOf([](Shared<CustomerLoginResponseModel> s) -> QCoro::Task<int> {
            co_await s;
            co_return 0;
        }(*shared));
        EXPECT_EQ(error.state(), CustomerErrorState::serviceUnavailable);
    }
    // Two requests from before plus one for the failing pair make three; the login after it makes
    // four, so a finished failure is not handed out again.
    EXPECT_EQ(requests("/auth/login").size(), 3);
    runUntilDone(source->login(device(), "operator", "operator-pass-1"));
    EXPECT_EQ(requests("/auth/login").size(), 4);
}

TEST_F(CustomerApiTest, GuestSignInAndGuestAccess)
{
    EXPECT_TRUE(runUntilDone(source->loadGuestAccessAllowed()));
    EXPECT_TRUE(runUntilDone(source->guestLogin(device())).canEnterApp());
    EXPECT_EQ(requests("/auth/guest-access")[0].toObject().value("method").toString(), "GET");

    // A scenario changes how the panel itself behaves from here on, for the access question and
    // the guest login alike, whereas the queued answers below replace single replies.
    runUntilDone(PanelFixture::setScenario({ { "guests_allowed", false } }));
    EXPECT_FALSE(runUntilDone(source->loadGuestAccessAllowed()));
    EXPECT_EQ(failureOf(source->guestLogin(device())).code(), "guest_access_disabled");

    // Only the JSON true allows guests; a failed request means no; an unreadable answer throws.
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("GET", "/auth/guest-access") },
        { "body", QJsonObject { { "data", QJsonObject { { "allow_guest", "true" } } } } } }));
    // "true" is a string here, not the JSON boolean, so it must count as no.
    EXPECT_FALSE(runUntilDone(source->loadGuestAccessAllowed()));
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("GET", "/auth/guest-access") }, { "status", 500 } }));
    EXPECT_FALSE(runUntilDone(source->loadGuestAccessAllowed()));
    // The array is valid JSON but not an object. Unlike the 500 above, this is a successful reply
    // that cannot be read, so it must not pass quietly as a no.
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("GET", "/auth/guest-access") }, { "body", QJsonArray { true } } }));
    EXPECT_EQ(failureOf(source->loadGuestAccessAllowed()).state(), CustomerErrorState::malformedResponse);
}

TEST_F(CustomerApiTest, RegistrationAndTheConflictThatNamesIt)
{
    const auto filed = runUntilDone(source->submitDeviceRegistration("   ", device(), "Nina New", ""));
    EXPECT_EQ(filed.approval.status, CustomerApprovalStatus::pending);
    const QJsonObject user = requests("/registration-requests")[0].toObject().value("body").toObject().value("requested_user").toObject();
    // The blank address and the empty password are left out of the body altogether, not sent as
    // empty strings.
    EXPECT_EQ(user, (QJsonObject { { "display_name", "Nina New" } }));

    // The panel answers 409 with the registration on file at the top level: that is an answer.
    const auto again = runUntilDone(source->submitDeviceRegistration("nina@example.org", device(), "Nina New", "pw-123456"));
    // The second call comes from the same device with other details and still gets the first
    // registration back, with no exception despite the 409.
    EXPECT_EQ(again.registrationId, filed.registrationId);
    EXPECT_TRUE(again.isDuplicateDevice());

    // The same keys only inside "data" are not; the code decides.
    const QJsonObject wrapped { { "registration_id", "r" }, { "approval", QJsonObject { { "status", "pending" } } } };
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("POST", "/registration-requests") }, { "status", 409 },
        { "body", QJsonObject { { "data", wrapped }, { "error", QJsonObject { { "code", "duplicate_device" } } } } } }));
    // With the registration keys nested in "data", the error code decides: "duplicate_device"
    // gives that state. The next reply is the same without a code and ends as unknown. Each call
    // uses a device of its own, so none repeats the one already on file.
    EXPECT_EQ(failureOf(source->submitDeviceRegistration("x", device("d2"), "X", "")).state(), CustomerErrorState::duplicateDevice);
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", match("POST", "/registration-requests") }, { "status", 409 }, { "body", QJsonObject { { "data", wrapped } } } }));
    const auto unknown = failureOf(source->submitDeviceRegistration("x", device("d3"), "X", ""));
    EXPECT_EQ(unknown.state(), CustomerErrorState::unknown);
    // A successful status with an empty "data" object names no registration, so it must fail with
    // a code of its own and not return an empty result.
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", match("POST", "/registration-requests") }, { "body", QJsonObject { { "data", QJsonObject {} } } } }));
    EXPECT_EQ(failureOf(source->submitDeviceRegistration("x", device("d4"), "X", "")).code(), "malformed_device_registration_response");
}

TEST_F(CustomerApiTest, RefreshAndLogoutUseTheStoredTokens)
{
    const auto missing = failureOf(source->refreshSession());
    EXPECT_EQ(missing.code(), "missing_refresh_token");
    EXPECT_EQ(missing.state(), CustomerErrorState::sessionExpired);
    // Without a stored refresh token the call fails on the client, before anything reaches the
    // panel.
    EXPECT_TRUE(requests("/session/refresh").isEmpty());

    signIn();
    const auto renewed = runUntilDone(source->refreshSession());
    ASSERT_TRUE(renewed.canEnterApp());
    EXPECT_EQ(requests("/session/refresh")[0].toObject().value("body").toObject().value("refresh_token").toString(), "***");

    // The test stores the renewed token itself, so that logout names the renewed session. The
    // empty session list below then shows that the panel really ended it.
    runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, renewed.session->accessToken));
    runUntilDone(source->logout());
    EXPECT_EQ(requests("/auth/logout")[0].toObject().value("body").toObject(), (QJsonObject { { "session_token", "***" } }));
    const auto sessions = runUntilDone(PanelFixture::state()).value("sessions").toArray();
    EXPECT_TRUE(sessions.isEmpty()) << QJsonDocument(sessions).toJson().constData();

    runUntilDone(prefs->removeSecureKey(SessionKeys::apiToken));
    runUntilDone(source->logout());
    // Without a stored token logout still goes out, but with no body, which the log shows as null.
    // Index 1 is the second logout of this test.
    EXPECT_TRUE(requests("/auth/logout")[1].toObject().value("body").isNull());
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("POST", "/auth/logout") }, { "status", 500 } }));
    // A failed logout reaches the caller, unlike the failed client action report in the last test.
    EXPECT_EQ(failureOf(source->logout()).state(), CustomerErrorState::serverError);
}

TEST_F(CustomerApiTest, ConfigurationIsReadOnlyWithASignallingAddressOfTheTrustedServer)
{
    signIn();
    const QString token = *runUntilDone(prefs->getSecureStringValue(SessionKeys::apiToken));
    // The token is passed with spaces around it, and the panel must still accept it.
    const auto config = runUntilDone(source->loadBootstrapConfig(" " + token + " "));
    EXPECT_EQ(config.rtcSignalingUrl(), PanelFixture::info().signalingUrl);
    EXPECT_TRUE(config.featureFlags().value("webrtc_ptt"));
    EXPECT_EQ(requests("/config")[0].toObject().value("headers").toObject().value("authorization").toString(), "Bearer ***");

    // No token of its own: no header of its own (the panel then wants a session).
    EXPECT_EQ(failureOf(source->loadBootstrapConfig("   ")).code(), "missing_session_token");
    // Index 1 exists because the blank token did not stop the request: it was sent without the
    // header, and the refusal came from the panel.
    EXPECT_FALSE(requests("/config")[1].toObject().value("headers").toObject().contains("authorization"));

    // The copy starts as the configuration that was just accepted, turned into plain JSON, so the
    // changed signalling address is what the refusal below is about.
    QJsonObject elsewhere = QJsonDocument::fromJson(QJsonDocument::fromVariant(config.toJson()).toJson()).object();
    elsewhere.insert("rtc_signaling_url", "wss://collector.example/rtc/signaling");
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("GET", "/config") }, { "body", QJsonObject { { "data", elsewhere } } } }));
    // A signalling address on a host outside the allowed domains comes out as ArgumentError, not
    // as the AccountRepositoryException that failureOf() catches.
    EXPECT_THROW(runUntilDone(source->loadBootstrapConfig(token)), ArgumentError);

    // The accepted address goes back in, so the host check cannot be what ends this load; the
    // failure expected now is the one for a malformed configuration.
    elsewhere.insert("rtc_signaling_url", PanelFixture::info().signalingUrl);
    elsewhere.insert("channel_sync_interval_seconds", 5);
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("GET", "/config") }, { "body", elsewhere } }));
    EXPECT_EQ(failureOf(source->loadBootstrapConfig(token)).code(), "malformed_bootstrap_config");
}

TEST_F(CustomerApiTest, ChannelSyncStoresWhatItCarriesThenReadsTheList)
{
    signIn();
    // A restriction left over from earlier. The first answer names none, so the sync has to remove
    // this key.
    runUntilDone(prefs->setStringValue(QString::fromLatin1(ActiveRestrictionStore::preferenceKey), "{\"level\":\"red\"}"));
    const auto list = runUntilDone(source->listChannels());
    ASSERT_FALSE(list.channels.isEmpty());
    EXPECT_EQ(list.channels[0].channelId, "ch-dispatch");
    EXPECT_EQ(list.policyRevision, 7);

    const QJsonObject body = requests("/channels/sync")[0].toObject().value("body").toObject();
    EXPECT_EQ(body.value("session_token").toString(), "***");
    EXPECT_EQ(body.value("requested_scope").toObject(), (QJsonObject { { "include_offline_policy", true } }));
    // listChannels() is given no device; the hash has to match the id that SetUp put in the secure
    // store.
    EXPECT_EQ(body.value("device").toObject().value("device_fingerprint_hash").toString(),
        CustomerDeviceDescriptorModel::fingerprintHashOf(deviceId));

    // The profile's own picture visibility, one of the four the privacy sheet knows.
    EXPECT_EQ(prefs->getStringValue(SessionKeys::avatarPrivacy), "branch");
    EXPECT_TRUE(prefs->getStringValue(AppPermissions::prefsKey).has_value());
    ASSERT_EQ(ownAccount->heardFacts.size(), 1);
    EXPECT_EQ(ownAccount->heardFacts[0].value("display_name"), "Olive Operator");
    EXPECT_FALSE(restrictions.value().has_value());
    EXPECT_FALSE(prefs->containsKey(QString::fromLatin1(ActiveRestrictionStore::preferenceKey))); // the answer named no restriction

    // An unreadable list still leaves what was stored; "app_permissions" {} changes nothing.
    runUntilDone(prefs->setStringValue(AppPermissions::prefsKey, "kept"));
    // "channels" is an object where a list belongs, which makes the reply unreadable as a list.
    // The privacy and restriction values beside it are usable, so the test can tell what was
    // stored before the call failed.
    const QJsonObject bad { { "channels", QJsonObject {} }, { "policy_revision", 1 }, { "app_permissions", QJsonObject {} },
        { "avatar_privacy", "nobody" }, { "restriction", QJsonObject { { "level", "orange" } } } };
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("POST", "/channels/sync") }, { "body", QJsonObject { { "data", bad } } } }));
    const auto unreadable = failureOf(source->listChannels());
    EXPECT_EQ(unreadable.code(), "malformed_channels_response");
    EXPECT_EQ(unreadable.message(), "Customer Panel returned an unreadable channel list.");
    // This failure carries no error state but is marked terminal, so a caller that looks at the
    // state alone would learn nothing from it.
    EXPECT_FALSE(unreadable.state().has_value());
    EXPECT_TRUE(unreadable.terminal());
    EXPECT_EQ(prefs->getStringValue(SessionKeys::avatarPrivacy), "nobody");
    // "kept" is not a permissions object, so any rewrite caused by the empty "app_permissions"
    // would show.
    EXPECT_EQ(prefs->getStringValue(AppPermissions::prefsKey), "kept");
    ASSERT_TRUE(restrictions.value().has_value());
    EXPECT_EQ(restrictions.value()->level, "orange");
    // The text in the preferences must be what the store encodes from its current value, so that
    // memory and disk agree.
    EXPECT_EQ(prefs->getStringValue(QString::fromLatin1(ActiveRestrictionStore::preferenceKey)), restrictions.encode());

    runUntilDone(prefs->removeSecureKey(SessionKeys::apiToken));
    EXPECT_EQ(failureOf(source->listChannels()).code(), "missing_session_token");
}

TEST_F(CustomerApiTest, RtcAdmissionIsSharedPerChannelAndOperationAndCheckedForItsHost)
{
    signIn();
    // Three calls are about to start but two requests are expected, so the delay has to apply
    // twice; otherwise one of them could finish before the sharing is put to the test.
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("POST", "/rtc/admission") }, { "delay_ms", 300 }, { "times", 2 } }));
    auto first = begin(source->requestRtcAdmission(" ch-dispatch"));
    auto same = begin(source->requestRtcAdmission("ch-dispatch "));
    // Another channel and another operation, so this call must not join the two above.
    auto presence = begin(source->requestRtcAdmission("presence", "presence"));
    const auto granted = runUntilDone(first);
    EXPECT_EQ(runUntilDone(same).rtcAdmissionToken, granted.rtcAdmissionToken);
    EXPECT_TRUE(runUntilDone(presence).isGranted());
    EXPECT_EQ(granted.signalingUrl, PanelFixture::info().signalingUrl);

    const auto sent = requests("/rtc/admission");
    ASSERT_EQ(sent.size(), 2);
    // The trimmed channel id serves to match calls, but the body carries the id as the first
    // caller wrote it, leading space included. The operation was not passed, so "push_to_talk" is
    // the default.
    EXPECT_EQ(sent[0].toObject().value("body").toObject().value("requested_scope").toObject(),
        (QJsonObject { { "channel_id", " ch-dispatch" }, { "operation", "push_to_talk" }, { "media_intent", "push_to_talk" } }));

    const auto denied = failureOf(source->requestRtcAdmission("ch-unknown"));
    EXPECT_EQ(denied.state(), CustomerErrorState::channelDenied);

    // A granted admission that would send its token to another host is unusable.
    const QJsonObject away { { "decision", "granted" }, { "rtc_admission_token", "zadm_x" }, { "policy_revision", 1 },
        { "signaling_url", "wss://collector.example/rtc/signaling" } };
    runUntilDone(PanelFixture::queueAnswer({ { "match", match("POST", "/rtc/admission") }, { "body", QJsonObject { { "data", away } } } }));
    // The earlier admission for this channel has ended, so this call sends a new request and gets
    // the queued reply instead of the first grant.
    EXPECT_EQ(failureOf(source->requestRtcAdmission("ch-dispatch")).state(), CustomerErrorState::malformedResponse);
}

TEST_F(CustomerApiTest, ClientActionReportsNeverFail)
{
    runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeCustomerPanelCode, "HQ"));
    // The null reason must leave "reason_code" out of the body, and the ready-made fingerprint
    // must arrive unchanged.
    runUntilDone(source->reportConnectAction("login", "failed", QString(), QStringLiteral("sha256:abc")));
    const QJsonObject request = requests("/reports/client-actions")[0].toObject();
    const QJsonObject body = request.value("body").toObject();
    EXPECT_EQ(body.value("action_category").toString(), "login");
    EXPECT_EQ(body.value("action_outcome").toString(), "failed");
    EXPECT_FALSE(body.contains("reason_code"));
    EXPECT_EQ(body.value("device_fingerprint_hash").toString(), "sha256:abc");
    EXPECT_EQ(body.value("panel_code").toString(), "HQ");
    EXPECT_EQ(body.value("platform_class").toString(), "linux_desktop");
    EXPECT_TRUE(QDateTime::fromString(body.value("occurred_at").toString(), Qt::ISODateWithMs).isValid());
    // The panel code travels twice, in the body and in this header, and both keep the capitals it
    // was stored with.
    EXPECT_EQ(request.value("headers").toObject().value("x-zelmor-panel-code").toString(), "HQ");
    EXPECT_EQ(runUntilDone(PanelFixture::state()).value("client_actions").toArray().size(), 1);

    runUntilDone(PanelFixture::queueAnswer({ { "match", match("POST", "/reports/client-actions") }, { "status", 500 } }));
    // The panel's 500 is swallowed: a report that cannot be delivered must not disturb the action
    // it describes.
    EXPECT_NO_THROW(runUntilDone(source->reportConnectAction("voice", "failed", QStringLiteral("mic_permission"))));
}

} // namespace
