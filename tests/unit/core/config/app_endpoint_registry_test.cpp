/*
 * Tables of typed text are checked against the endpoint profile, public origin, shape verdict or
 * code and host they should yield, and stored server choices are checked against the base URL
 * actually used. The table tests need no setup. The fixture tests write preferences and read them
 * back through ActiveCustomerEndpoint and BootstrapRouteGuard, which judge the stored values at
 * the moment of reading. A virtual clock decides whether trust or a session has run out, so no
 * test waits. Asynchronous preference calls go through runUntilDone, so each write is finished
 * before the next read.
 */
#include "core/account_scope/session_keys.h"
#include "core/config/app_endpoint_registry.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/bootstrap_route_guard.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include "coro_test.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {
// Both names come from the registry, so the tables below follow it when a host changes. They are
// initialised at namespace scope, so these two functions must work before any fixture has been set
// up.
const QString prod = AppEndpointRegistry::productionHost();
const QString legacy = AppEndpointRegistry::legacyDomain();

// The message of the ArgumentError `work` throws, or "" when it does not throw.
template <typename F> QString refusal(F &&work)
{
    // Only ArgumentError is turned into text. Any other exception leaves the helper and fails the
    // test, and an ArgumentError with an empty message would look the same as no refusal.
    try {
        work();
    } catch (const ArgumentError &e) {
        return e.message();
    }
    return {};
}
} // namespace

// A selector may be a short word, a bare host or a full URL. Letter case, surrounding blanks and a
// trailing slash must not matter: "PROD/" and "  production " both give the panel profile.
TEST(AppEndpointRegistry, SelectorsNameTheirProfiles)
{
    struct Case
    {
        QString selector;
        AppEndpointProfile profile;
    };
    // The https and wss rows show that the API and signaling URLs of one server lead to the same
    // profile. A staging URL is recognised even without the "/v1" part.
    const Case cases[] = {
        { QStringLiteral("PROD/"), AppEndpointProfile::panel },
        { QStringLiteral("  production "), AppEndpointProfile::panel },
        { prod, AppEndpointProfile::panel },
        { QStringLiteral("https://") + prod + QStringLiteral("/api/customer/v1/"), AppEndpointProfile::panel },
        { QStringLiteral("wss://") + prod + QStringLiteral("/rtc/signaling"), AppEndpointProfile::panel },
        { QStringLiteral("Stage"), AppEndpointProfile::staging },
        { QStringLiteral("https://") + AppEndpointRegistry::stagingHost() + QStringLiteral("/api/customer"), AppEndpointProfile::staging },
        { QStringLiteral("Mock"), AppEndpointProfile::localMock },
        { QStringLiteral("127.0.0.1:8080"), AppEndpointProfile::localMock },
        { QStringLiteral("ws://localhost:8080/rtc/signaling"), AppEndpointProfile::localMock },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppEndpointRegistry::configFor(c.selector).profile, c.profile) << c.selector.toStdString();

    // With nothing selected in this test, the profile in force is the production one. Its base URL
    // carries no trailing slash, which the stored-server tests below rely on when they compare
    // strings.
    const auto panel = AppEndpointRegistry::resolveCurrent();
    EXPECT_EQ(panel.apiBaseUrl, QStringLiteral("https://") + prod + QStringLiteral("/api/customer/v1"));
    EXPECT_EQ(panel.rtcSignalingUrl, QStringLiteral("wss://") + prod + QStringLiteral("/rtc/signaling"));
    EXPECT_EQ(appEndpointProfileText(AppEndpointProfile::localMock), QStringLiteral("AppEndpointProfile.localMock"));

    // An unknown host is refused instead of falling back to production, so a mistyped selector
    // cannot quietly reach another server.
    EXPECT_EQ(refusal([] { AppEndpointRegistry::configFor(QStringLiteral("customer.example")); }),
        QStringLiteral("Unsupported Zelmor endpoint profile."));
    // Loopback alone is not enough to name the mock: the table accepts port 8080, while port 9000
    // is refused.
    EXPECT_EQ(refusal([] { AppEndpointRegistry::configFor(QStringLiteral("http://localhost:9000")); }),
        QStringLiteral("Unsupported Zelmor endpoint profile."));
    // The legacy check has its own message, which must win over the general "unsupported" one. It
    // also reaches hosts several labels below the domain, here "a.b.".
    EXPECT_EQ(refusal([] { AppEndpointRegistry::configFor(QStringLiteral("a.b.") + legacy); }),
        QStringLiteral("Legacy customer domains are not allowed."));
    EXPECT_TRUE(AppEndpointRegistry::isLocalMockSelector(QStringLiteral("LOCAL")));
    // The predicate answers false for unknown text, where configFor throws. An exception here
    // would fail the test.
    EXPECT_FALSE(AppEndpointRegistry::isLocalMockSelector(QStringLiteral("nonsense")));
}

TEST(AppEndpointRegistry, LegacyDomainCoversItselfAndHostsBelowOnly)
{
    EXPECT_TRUE(AppEndpointRegistry::isLegacyCustomerDomain(legacy));
    EXPECT_TRUE(AppEndpointRegistry::isLegacyCustomerDomain(QStringLiteral("https://x.") + legacy + QStringLiteral("/path")));
    // The match has to stop at a dot. Prefixing "not" gives a host that ends in the same letters
    // but is a different domain, so a plain suffix comparison would wrongly return true.
    EXPECT_FALSE(AppEndpointRegistry::isLegacyCustomerDomain(QStringLiteral("not") + legacy));
    // A null string counts as no domain and gives false.
    EXPECT_FALSE(AppEndpointRegistry::isLegacyCustomerDomain(QString()));
}

// Unlike configFor, this path accepts hosts that match no profile, provided the input is a bare
// domain reached over https.
TEST(AppEndpointRegistry, PublicOriginOfATypedDomain)
{
    struct Case
    {
        QString input;
        QString origin; // expected origin, or empty when refused
        QString message; // expected refusal
    };
    const Case cases[] = {
        { QStringLiteral("radio.customer.example"), QStringLiteral("https://radio.customer.example"), {} },
        { QStringLiteral("Radio.Customer.Example:8443"), QStringLiteral("https://radio.customer.example:8443"), {} },
        { QStringLiteral("https://radio.customer.example/"), QStringLiteral("https://radio.customer.example"), {} },
        { QStringLiteral("https://localhost:9443"), QStringLiteral("http://localhost:8080"), {} },
        { QStringLiteral("prod"), QStringLiteral("https://") + prod, {} },
        { QStringLiteral("http://radio.customer.example"), {}, QStringLiteral("Customer domains must use HTTPS.") },
        { QStringLiteral("radio.customer.example/admin"), {}, QStringLiteral("Enter the customer domain only.") },
        { QStringLiteral("radio.customer.example?x=1"), {}, QStringLiteral("Enter the customer domain only.") },
        { QStringLiteral("   "), {}, QStringLiteral("Customer domain is required.") },
        { QStringLiteral("x.") + legacy, {}, QStringLiteral("Legacy customer domains are not allowed.") },
        { QStringLiteral("https://"), {}, QStringLiteral("Unsupported customer domain.") },
    };
    for (const auto &c : cases) {
        QUrl origin;
        // On a refusal the assignment does not happen and origin stays empty, so the origin is
        // compared only for rows that expect no message.
        const QString message = refusal([&] { origin = AppEndpointRegistry::publicCustomerOriginFor(c.input); });
        EXPECT_EQ(message, c.message) << c.input.toStdString();
        if (c.message.isEmpty()) {
            EXPECT_EQ(origin.toString(), c.origin) << c.input.toStdString();
        }
    }
    EXPECT_EQ(AppEndpointRegistry::publicBootstrapManifestUriFor(QStringLiteral("radio.customer.example")).toString(),
        QStringLiteral("https://radio.customer.example/.well-known/zelmor/customer-bootstrap.json"));
    // The port typed with the domain must carry through to the derived URI.
    EXPECT_EQ(AppEndpointRegistry::publicCustomerConfigUriFor(QStringLiteral("radio.customer.example:8443")).toString(),
        QStringLiteral("https://radio.customer.example:8443/api/customer/v1/config"));
}

// The second argument admits plain-text loopback URLs. It does not relax anything for public
// hosts: http to "c.example" fails even when it is true.
TEST(AppEndpointRegistry, ShapeTests)
{
    using R = AppEndpointRegistry;
    EXPECT_TRUE(R::isStructurallyAllowedCustomerApiBaseUrl(QStringLiteral("https://c.example/api/customer/v1"), false));
    EXPECT_FALSE(R::isStructurallyAllowedCustomerApiBaseUrl(QStringLiteral("http://c.example/api/customer/v1"), true));
    EXPECT_FALSE(R::isStructurallyAllowedCustomerApiBaseUrl(QStringLiteral("https://c.example/api/other"), false));
    EXPECT_TRUE(R::isStructurallyAllowedCustomerApiBaseUrl(QStringLiteral("http://127.0.0.1:8080/api/customer/v1"), true));
    EXPECT_FALSE(R::isStructurallyAllowedCustomerApiBaseUrl(QStringLiteral("http://127.0.0.1:8080/api/customer/v1"), false));
    EXPECT_TRUE(R::isStructurallyAllowedRtcSignalingUrl(QStringLiteral("wss://c.example/rtc/signaling"), false));
    // The signaling path must match exactly, so one trailing slash is enough to be refused.
    EXPECT_FALSE(R::isStructurallyAllowedRtcSignalingUrl(QStringLiteral("wss://c.example/rtc/signaling/"), false));
    EXPECT_TRUE(R::isStructurallyAllowedRtcSignalingUrl(QStringLiteral("ws://localhost:8080/rtc/signaling"), true));
    EXPECT_FALSE(R::isStructurallyAllowedRtcSignalingUrl(QStringLiteral("not a url"), true));
}

// The result is a pair with the code first and the host second. Text after the host counts as a
// code only in certain shapes: "/ABC12" and "/join/XYZ" yield one, while "/admin" and "/team/XYZ"
// leave the code empty and still return the host. Port 443 is dropped because it is the https
// default, whereas 8443 is kept.
TEST(ServerAddress, SplitsBranchCodeAndHost)
{
    struct Case
    {
        QString address, code, host;
    };
    const Case cases[] = {
        { QStringLiteral("radio.customer.example/ABC12"), QStringLiteral("ABC12"), QStringLiteral("radio.customer.example") },
        { QStringLiteral("https://radio.customer.example:8443/join/XYZ"), QStringLiteral("XYZ"),
            QStringLiteral("radio.customer.example:8443") },
        { QStringLiteral("https://radio.customer.example:443/ABC"), QStringLiteral("ABC"), QStringLiteral("radio.customer.example") },
        { QStringLiteral("radio.customer.example/admin"), QString(), QStringLiteral("radio.customer.example") },
        { QStringLiteral("radio.customer.example/team/XYZ"), QString(), QStringLiteral("radio.customer.example") },
        { QStringLiteral("radio.customer.example"), QString(), QStringLiteral("radio.customer.example") },
        { QStringLiteral("  "), QString(), QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerAddress::split(c.address), std::make_pair(c.code, c.host)) << c.address.toStdString();
}

class ActiveEndpointTest : public ::testing::Test
{
protected:
    // Preferences must be initialised before a test body reads or writes them.
    void SetUp() override { runUntilDone(prefs.init()); }
    // Writes the four values that together describe an active server. The lifetime is counted from
    // the virtual clock, so a test can outlive it by advancing that clock.
    void store(const QString &base, const QString &socket, qint64 expiresInSecs, bool trusted = true)
    {
        runUntilDone(prefs.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, trusted));
        runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeBaseUrl, base));
        runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeSocketUrl, socket));
        runUntilDone(prefs.setStringValue(
            ServerChoiceKeys::activeBootstrapTrustExpiresAt, clock.nowUtc().addSecs(expiresInSecs).toString(Qt::ISODateWithMs)));
    }
    QTemporaryDir dir;
    // Declaration order matters from here on. The clock must exist before ScopedClock takes it,
    // and dir before prefs builds its file path. Destruction runs in reverse, so prefs is gone
    // before its directory is removed.
    VirtualClock clock;
    ScopedClock scoped { clock };
    SharedPrefsStorageService prefs { std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")) };
};

TEST_F(ActiveEndpointTest, TrustedStoredServerIsUsedUntilItsTrustExpires)
{
    const QString productionBase = AppEndpointRegistry::resolveCurrent().apiBaseUrl;
    // With no server stored, the lookup falls back to the production base URL.
    EXPECT_EQ(ActiveCustomerEndpoint::customerApiBaseUrl(prefs), productionBase);

    store(QStringLiteral("https://radio.customer.example/api/customer/v1/"), QStringLiteral("wss://radio.customer.example/rtc/signaling"),
        60);
    // The stored base ended in a slash and comes back without it, so callers can append paths to a
    // uniform form.
    EXPECT_EQ(ActiveCustomerEndpoint::customerApiBaseUrl(prefs), QStringLiteral("https://radio.customer.example/api/customer/v1"));
    EXPECT_EQ(ActiveCustomerEndpoint::trustedRtcSignalingUrl(prefs), QStringLiteral("wss://radio.customer.example/rtc/signaling"));

    // Goes past the 60 s lifetime given above without touching the stored values, which shows that
    // expiry is checked on each read.
    clock.advance(61'000);
    EXPECT_FALSE(BootstrapRouteGuard::hasTrustedActiveBootstrap(prefs));
    EXPECT_EQ(ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(prefs), std::nullopt);
    EXPECT_EQ(ActiveCustomerEndpoint::customerApiBaseUrl(prefs), productionBase);
}

TEST_F(ActiveEndpointTest, UntrustableStoredServersFallBackToTheProfileInForce)
{
    const QString productionBase = AppEndpointRegistry::resolveCurrent().apiBaseUrl;
    // Plain http to a public host.
    store(
        QStringLiteral("http://radio.customer.example/api/customer/v1"), QStringLiteral("wss://radio.customer.example/rtc/signaling"), 60);
    // The stored host names no known profile either, so the fallback ends at production.
    EXPECT_EQ(ActiveCustomerEndpoint::customerApiBaseUrl(prefs), productionBase);
    // Plain-text loopback is not trusted here, even though the shape test with loopback accepts it.
    store(QStringLiteral("http://127.0.0.1:8080/api/customer/v1"), QStringLiteral("ws://127.0.0.1:8080/rtc/signaling"), 60);
    EXPECT_FALSE(BootstrapRouteGuard::hasTrustedActiveBootstrap(prefs));
    EXPECT_EQ(ActiveCustomerEndpoint::customerApiBaseUrl(prefs), QStringLiteral("http://localhost:8080/api/customer/v1"))
        << "an untrusted but stored selector still names its profile";
    // Not marked trusted.
    store(QStringLiteral("https://radio.customer.example/api/customer/v1"), QStringLiteral("wss://radio.customer.example/rtc/signaling"),
        60, false);
    // The URLs and the lifetime are acceptable here, so the flag alone causes the refusal.
    EXPECT_EQ(ActiveCustomerEndpoint::trustedCustomerApiBaseUrl(prefs), std::nullopt);

    runUntilDone(BootstrapRouteGuard::clearActiveBootstrap(prefs));
    // Clearing removes the key itself, so the read gives nullopt and not an empty string.
    EXPECT_EQ(prefs.getStringValue(ServerChoiceKeys::activeBaseUrl), std::nullopt);
    EXPECT_EQ(ActiveCustomerEndpoint::customerApiBaseUrl(prefs), productionBase);
}

TEST_F(ActiveEndpointTest, RecoverableSessionAndGuestVisit)
{
    runUntilDone(prefs.setBoolValue(SessionKeys::apiSessionPresent, true));
    runUntilDone(prefs.setStringValue(SessionKeys::apiSessionExpiresAt, clock.nowUtc().addSecs(20).toString(Qt::ISODate)));
    EXPECT_FALSE(BootstrapRouteGuard::hasRecoverableCustomerSession(prefs)) << "20 s left is too little";
    // The access session still has just 20 s left. The refresh flag by itself makes the session
    // recoverable.
    runUntilDone(prefs.setBoolValue(SessionKeys::apiRefreshSessionPresent, true));
    EXPECT_TRUE(BootstrapRouteGuard::hasRecoverableCustomerSession(prefs));
    // The blanks around the mode must be ignored when it is compared.
    runUntilDone(prefs.setStringValue(SessionKeys::authMode, QStringLiteral(" guest ")));
    EXPECT_TRUE(BootstrapRouteGuard::isStoredGuestVisit(prefs));
}
