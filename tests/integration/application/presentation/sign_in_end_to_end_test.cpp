// A new user on the real sign-in screens against the simulated panel: name the server by
// address, panel code or setup link, have it verified, then sign in, continue as a guest, ask
// to join, or be sent to change a password the server marks as must-change.
#include "../../../ui/application/presentation/host_window.h"

#include "application/data/data_sources/server/server_selectors.h"
#include "application/domain/failure_messages/sign_in_failure_message.h"
#include "application/presentation/screens/auth/auth_page_controller.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"
#include "composition/injection.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/navigation/navigator_key.h"
#include "core/notifications/app_notifications.h"
#include "panel_fixture.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;
using zt::PanelFixture;
using zt::type;

namespace {

// Visible toasts come first, then those still queued, so a message waiting its turn counts as
// shown. The list is a snapshot: a toast that has already left both lists is not in it.
QStringList toastTexts()
{
    QStringList texts;
    for (AppToast *toast : AppNotifications::instance().visibleToasts())
        texts << toast->message();
    for (AppToast *toast : AppNotifications::instance().queuedToasts())
        texts << toast->message();
    return texts;
}

// The program's sign-in services, with the routes they asked for written down instead of taken.
class RecordedRoutes final : public ProductionSignInServices
{
public:
    // Keeps a reference, not a copy, so the list must outlive this object. The fixture owns the
    // list and empties the locator in TearDown, before its members are destroyed.
    explicit RecordedRoutes(QStringList &routes)
        : _routes(routes)
    { }
    // Both kinds of navigation land in the same list in call order, so a test sees where the
    // program wanted to go but not which call asked for it.
    void goReplacingHistory(const QString &route) override { _routes << route; }
    void go(const QString &route, const QVariantMap &) override { _routes << route; }

private:
    QStringList &_routes;
};

// Each test gets a fresh fixture, so its settings folder, route list and navigator start empty.
// Tests drive the page, then judge the outcome by the recorded routes, the toasts and the stored
// preferences.
class SignInEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PanelFixture::beginTest();
        const auto &panel = PanelFixture::info();
        // The environment is set before configureDependencies builds the services below.
        qputenv("ZELMOR_ADMIN_ORIGIN", panel.origin.toString().toUtf8());
        // Test mode keeps settings under the home folder: this test's stored state is its own.
        qputenv("HOME", config.path().toUtf8());
        BranchAddressResolver::resetForTests();
        sl().reset();
        // Registered between the reset and the program's own wiring: a later reset would drop it,
        // and the tests' route checks rely on the wiring leaving this registration in place.
        sl().registerSingleton<SignInServices>(std::make_shared<RecordedRoutes>(routes));
        zt::runUntilDone(configureDependencies());
        NavigatorKey::instance().attach(&navigator, &overlay);
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        AppNotifications::instance().clear();
        // The navigator and overlay are members of this fixture, so the global key has to let go
        // of them before they are destroyed.
        NavigatorKey::instance().detach(&navigator);
        sl().reset();
    }

    // Looked up on every call, because SetUp and TearDown empty the locator. Don't keep the
    // reference past the test body.
    SharedPrefsStorageService &prefs() { return *sl().get<SharedPrefsStorageService>(); }

    // Opens the server setup page, names the server, signs in as `login`.
    zt::Host signIn(const QString &server, const QString &login, const QString &password)
    {
        zt::Host host = zt::hostWindow(QStringLiteral("MergedLoginPage { anchors.fill: parent }"), 420, 900);
        if (!host.window)
            return host;
        type(host.window, host.find("merged-login-server"), server);
        type(host.window, host.find("merged-login-username"), login);
        type(host.window, host.find("merged-login-password"), password);
        zt::click(host.window, host.find("merged-login-submit"));
        // Returns right after the click, while the sign-in is still under way. Callers wait for a
        // route or a toast, and keep the host alive meanwhile.
        return host;
    }

    bool toasted(const QString &text)
    {
        // Matches the whole message exactly, visible or queued, and gives up with false after 15
        // seconds.
        return zt::waitUntil([&] { return toastTexts().contains(text); }, 15000);
    }

    QTemporaryDir config;
    QQuickItem navigator;
    QQuickItem overlay;
    QStringList routes;
};

} // namespace

TEST_F(SignInEndToEnd, ByAddressTheDemoOperatorReachesTheTalkHome)
{
    const auto &panel = PanelFixture::info();
    zt::Host host = signIn(panel.customerDomain, "operator", "operator-pass-1");
    ASSERT_NE(host.window, nullptr);
    // Waiting for a toast as well as a route ends a failed sign-in early, and the toast text then
    // explains the failed route check below.
    ASSERT_TRUE(zt::waitUntil([&] { return !routes.isEmpty() || !toastTexts().isEmpty(); }, 20000));
    // Comparing the whole list also proves that the page asked for one route only, not the right
    // one followed by another.
    EXPECT_EQ(routes, QStringList { "ptt" }) << toastTexts().join(" | ").toStdString();
    EXPECT_TRUE(prefs().getBoolValue(SessionKeys::isUserLogin));
    EXPECT_EQ(prefs().getStringValue(SessionKeys::authMode), "logged_in");
    EXPECT_TRUE(prefs().getBoolValue(ServerChoiceKeys::activeBootstrapTrusted));
    zt::saveScreenshot(host.window, "e2e-signed-in-by-address");
}

TEST_F(SignInEndToEnd, ByPanelCodeAMustChangeAccountGoesToPasswordChange)
{
    const auto &panel = PanelFixture::info();
    // A panel code goes into the same server field that takes an address in the test above.
    zt::Host host = signIn(panel.panelCodes.first(), "new.user", "initial-pass-1");
    ASSERT_NE(host.window, nullptr);
    ASSERT_TRUE(zt::waitUntil([&] { return !routes.isEmpty() || !toastTexts().isEmpty(); }, 20000));
    EXPECT_EQ(routes, QStringList { "change_password" }) << toastTexts().join(" | ").toStdString();
    EXPECT_TRUE(prefs().getBoolValue(SessionKeys::mustChangePassword));
}

TEST_F(SignInEndToEnd, BySetupLinkAGuestEntersAndAJoinRequestIsSent)
{
    const auto &panel = PanelFixture::info();
    zt::runUntilDone(PanelFixture::setScenario({ { "guests_allowed", true } }));
    // The parser turns the link into a source and a value; only the value is handed to the page
    // below.
    const auto link = CustomerProfileImportParser::parse(QUrl("zelmor://code/" + panel.panelCodes.first()));
    ASSERT_EQ(link.source, "code_link");
    zt::Host host = zt::hostWindow(QStringLiteral("MergedLoginPage { anchors.fill: parent }"), 420, 900);
    ASSERT_NE(host.window, nullptr);
    auto *page = qvariant_cast<MergedLoginController *>(host.find("merged-login-page")->property("controller"));
    page->open(link.value, {});
    // The guest entry uses the server named on the page, so it waits until the link's value has
    // arrived there.
    ASSERT_TRUE(zt::waitUntil([&] { return page->serverText() == link.value; }));
    page->guest();
    ASSERT_TRUE(zt::waitUntil([&] { return !routes.isEmpty() || !toastTexts().isEmpty(); }, 20000));
    EXPECT_EQ(routes, QStringList { "ptt" }) << toastTexts().join(" | ").toStdString();
    EXPECT_EQ(prefs().getStringValue(SessionKeys::authMode), "guest");

    // The guest has left this page (it stays busy until the router replaces it); a new user
    // opens the page again from the link.
    routes.clear();
    host = zt::hostWindow(QStringLiteral("MergedLoginPage { anchors.fill: parent }"), 420, 900);
    ASSERT_NE(host.window, nullptr);
    // The controller belongs to the page in the new window, so the earlier pointer must not be
    // used from here on.
    page = qvariant_cast<MergedLoginController *>(host.find("merged-login-page")->property("controller"));
    page->open(link.value, {});
    zt::click(host.window, host.find("merged-login-tab-join"));
    // The join fields are typed into only once the tab switch has made them visible.
    ASSERT_TRUE(zt::waitUntil([&] { return host.find("merged-login-join-name")->isVisible(); }));
    type(host.window, host.find("merged-login-join-name"), "Joan Joiner");
    type(host.window, host.find("merged-login-join-email"), "joan@test.example");
    type(host.window, host.find("merged-login-join-password"), "joan-pass-1");
    zt::click(host.window, host.find("merged-login-join-submit"));
    EXPECT_TRUE(
        toasted("Request sent. After the operator approves your device you can sign in with your email and the password you chose."))
        << toastTexts().join(" | ").toStdString();
    // After a sent request the page is back on the first tab with the email filled in as the user
    // name, ready for signing in after approval.
    EXPECT_EQ(page->tab(), 0);
    EXPECT_EQ(page->userName(), "joan@test.example");
    zt::saveScreenshot(host.window, "e2e-join-request-sent");
}

TEST_F(SignInEndToEnd, FailuresReachTheUserAsTheirSentences)
{
    const auto &panel = PanelFixture::info();
    {
        zt::Host host = signIn(panel.customerDomain, "operator", "wrong-password");
        ASSERT_NE(host.window, nullptr);
        EXPECT_TRUE(toasted("Username or password is incorrect.")) << toastTexts().join(" | ").toStdString();
    }
    // Without this, a toast left from the previous case could satisfy or confuse the next wait.
    AppNotifications::instance().clear();
    {
        zt::Host host = signIn("NOPE99", "operator", "operator-pass-1");
        EXPECT_TRUE(toasted("That panel code was not found. Check it with your panel admin.")) << toastTexts().join(" | ").toStdString();
    }
    AppNotifications::instance().clear();
    {
        zt::Host host = signIn("127.0.0.2:1", "operator", "operator-pass-1");
        // The expected sentence is looked up by its code, so this checks which failure was
        // reported and not its wording.
        EXPECT_TRUE(toasted(bootstrapTrustFailureMessage("bootstrap_manifest_unavailable"))) << toastTexts().join(" | ").toStdString();
    }
    // One server-not-trusted sentence per trust code family the panel can produce.
    const std::pair<const char *, const char *> families[] = {
        { "mis_signed", "wrong_signature" },
        { "expired", "expired_manifest" },
        { "not_yet_valid", "manifest_not_yet_valid" },
        { "revoked", "revoked_manifest" },
    };
    for (const auto &[state, code] : families) {
        AppNotifications::instance().clear();
        // The panel's state is in place before the page contacts it. For example, state "expired"
        // must lead to the sentence for code "expired_manifest".
        zt::runUntilDone(PanelFixture::setScenario({ { "bootstrap", QJsonObject { { "state", state } } } }));
        zt::Host host = signIn(panel.customerDomain, "operator", "operator-pass-1");
        EXPECT_TRUE(toasted(bootstrapTrustFailureMessage(code))) << state << ": " << toastTexts().join(" | ").toStdString();
    }
    // The list is never cleared in this test, so this covers all seven sign-ins above: none of
    // them may navigate.
    EXPECT_TRUE(routes.isEmpty());
}

TEST_F(SignInEndToEnd, TheSecondSignInPageStopsAtTheSixthAttempt)
{
    const auto &panel = PanelFixture::info();
    {
        // A successful sign-in comes first because the second page starts from the server it
        // stored; trustedReady is checked for that below.
        zt::Host host = signIn(panel.customerDomain, "operator", "operator-pass-1");
        ASSERT_TRUE(zt::waitUntil([&] { return !routes.isEmpty(); }, 20000)) << toastTexts().join(" | ").toStdString();
    }
    // Drops the route of the first sign-in, so the last check speaks for the second page alone.
    routes.clear();
    zt::Host host = zt::hostWindow(QStringLiteral("AuthPage { anchors.fill: parent }"), 420, 1150);
    ASSERT_NE(host.window, nullptr);
    auto *page = qvariant_cast<AuthPageController *>(host.find("auth-page")->property("controller"));
    EXPECT_TRUE(page->trustedReady());
    type(host.window, host.find("auth-login"), "operator");
    type(host.window, host.find("auth-password"), "wrong-password");
    // Five wrong attempts, i from 0 to 4, each still answered with the ordinary password sentence.
    // The fields are typed once and keep their text for every click.
    for (int i = 0; i < 5; ++i) {
        zt::click(host.window, host.find("auth-submit"));
        ASSERT_TRUE(zt::waitUntil([&] { return page->hasStatus() && !page->statusIsLoading(); }, 20000));
        EXPECT_EQ(page->statusMessage(), "Username or password is incorrect.");
        // Switching the mode there and back clears the finished status, which would otherwise end
        // the next round's wait before its own answer came.
        page->switchMode(true);
        page->switchMode(false);
    }
    AppNotifications::instance().clear();
    // The sixth click with the same input gets the limit's sentence instead, both as a toast and
    // in the page's status text.
    zt::click(host.window, host.find("auth-submit"));
    EXPECT_TRUE(toasted("Too many attempts were made on this device. Wait a few minutes and try again."));
    EXPECT_EQ(host.find("auth-status-text")->property("text").toString(),
        "Too many attempts were made on this device. Wait a few minutes and try again.");
    zt::saveScreenshot(host.window, "e2e-auth-too-many-attempts");
    EXPECT_TRUE(routes.isEmpty());
}
