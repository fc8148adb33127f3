// The server setup, sign-in and password change screens drawn in both themes and languages,
// driven through their objectNames with fake account services.
#include "../../host_window.h"

#include "application/presentation/screens/auth/auth_page_controller.h"
#include "application/presentation/screens/password/change_password_controller.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"

#include "fake_sign_in_services.h"
#include "prefs_fixture.h"

#include <QQmlProperty>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Null both when no item has the name and when its controller is not a T, so one check by the
// caller covers the two cases.
template <typename T> T *controllerOf(const zt::Host &host, const char *screenName)
{
    QQuickItem *screen = host.find(QString::fromLatin1(screenName));
    return screen ? qvariant_cast<T *>(screen->property("controller")) : nullptr;
}

// An item that does not exist counts as not shown, so a negated call holds for hidden and for
// absent items alike. To prove that an item exists, it has to be found as well.
bool shown(const zt::Host &host, const QString &name)
{
    QQuickItem *item = host.find(name);
    return item && item->isVisible();
}

// Puts fake services into the locator before each test and empties it afterwards. The fixture
// keeps shared pointers to the same fakes the pages get, so a test can set their answers
// beforehand and read what reached them.
class SignInScreensUi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pages' controllers reach their services through the locator, as in the program.
        sl().reset();
        sl().registerSingleton<SharedPrefsStorageService>(prefs.service);
        // The answers the tests count on: two saved domains for the setup page to list, and
        // "offline" for a password change.
        fakes->domains = { "acme.example.org", "field.example.org:8443" };
        fakes->changeOutcome = PasswordChangeOutcome::offline;
        sl().registerSingleton<SignInServices>(fakes);
        // Registered as a factory, yet it hands out the same object each time, so the test sees
        // what any page did with it.
        sl().registerFactory<ServerConfigBloc>([this] { return config; });
    }

    void TearDown() override { sl().reset(); }

    void shoot(const zt::Host &host, const QString &name) { looks.saveEach(host.window, name); }

    zt::TestPrefs prefs;
    zt::Looks looks;
    std::shared_ptr<zt::FakeSignInServices> fakes = std::make_shared<zt::FakeSignInServices>();
    std::shared_ptr<zt::FakeServerConfig> config = std::make_shared<zt::FakeServerConfig>();
};

} // namespace

TEST_F(SignInScreensUi, ServerSetupPageChecksFieldsAndShowsBothTabs)
{
    auto host = zt::hostWindow(QStringLiteral("MergedLoginPage { anchors.fill: parent }"), 420, 820);
    ASSERT_NE(host.window, nullptr);
    auto *controller = controllerOf<MergedLoginController>(host, "merged-login-page");
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(zt::waitUntil([&] { return controller->savedDomains().size() == 2; }, 3000)) << "saved accounts are listed";

    zt::click(host.window, host.find("merged-login-submit"));
    ASSERT_TRUE(zt::waitUntil([&] { return shown(host, "merged-login-password-error"); }, 2000));
    EXPECT_EQ(host.find("merged-login-server-error")->property("text").toString(), "Enter your server address");
    // Empty fields are caught on the page: nothing was passed on to the server configuration for
    // validation.
    EXPECT_TRUE(config->validated.isEmpty());
    shoot(host, "server-setup-signin");

    zt::click(host.window, host.find("merged-login-tab-join"));
    ASSERT_TRUE(zt::waitUntil([&] { return shown(host, "merged-login-join-submit"); }, 2000));
    EXPECT_FALSE(shown(host, "merged-login-submit"));
    shoot(host, "server-setup-join");
}

TEST_F(SignInScreensUi, AuthPageLayoutModesAndBanner)
{
    // The two widths on either side of the switch: 899 still gives the compact layout, 900 the
    // wide one.
    for (int width : { 899, 900 }) {
        auto host = zt::hostWindow(QStringLiteral("AuthPage { anchors.fill: parent }"), width, 1150);
        ASSERT_NE(host.window, nullptr);
        const bool wide = width >= 900;
        EXPECT_NE(host.find(wide ? "cli004-layout-wide" : "cli004-layout-compact"), nullptr) << width;
        // The wide run ends once its layout is found; the form is driven in the compact one only.
        if (wide)
            continue;
        auto *controller = controllerOf<AuthPageController>(host, "auth-page");
        ASSERT_NE(controller, nullptr);
        zt::click(host.window, host.find("auth-submit"));
        ASSERT_TRUE(zt::waitUntil([&] { return shown(host, "auth-password-error"); }, 2000));
        // With these texts the same button gets past the password error, and the answer is now the
        // banner about the missing trusted route.
        controller->setTexts({}, "ana", "pw");
        zt::click(host.window, host.find("auth-submit"));
        ASSERT_TRUE(zt::waitUntil([&] { return shown(host, "auth-status-banner"); }, 3000));
        EXPECT_EQ(host.find("auth-status-text")->property("text").toString(),
            "Select or verify a trusted Customer Panel route before login or device approval can continue.");
        shoot(host, "auth-login-no-trusted-server");
        zt::click(host.window, host.find("auth-mode-request"));
        // Both items have to go before the banner is checked, so the check sees the page after the
        // change of mode.
        ASSERT_TRUE(zt::waitUntil([&] { return !shown(host, "auth-password") && !shown(host, "auth-forgot-password"); }, 2000));
        EXPECT_FALSE(shown(host, "auth-status-banner"));
        shoot(host, "auth-request");
        zt::click(host.window, host.find("cli004-change-setup-button"));
        // The fake writes routes down as text. The exact list also shows that no earlier step, the
        // failed login included, asked to go anywhere.
        EXPECT_EQ(fakes->routes, QStringList { "push server_setup auth" });
    }
}

TEST_F(SignInScreensUi, PasswordChangeShowsTheFailureNoteAndRetry)
{
    auto host = zt::hostWindow(QStringLiteral("ChangePasswordScreen { anchors.fill: parent }"), 420, 760);
    ASSERT_NE(host.window, nullptr);
    auto *controller = controllerOf<ChangePasswordController>(host, "change-password-screen");
    ASSERT_NE(controller, nullptr);
    // Both texts agree, so only the length can be at fault: 5 characters where 10 are needed.
    controller->setTexts("short", "short");
    zt::click(host.window, host.find("change-password-save"));
    ASSERT_TRUE(zt::waitUntil([&] { return shown(host, "change-password-new-error"); }, 2000));
    EXPECT_EQ(host.find("change-password-new-error")->property("text").toString(), "Use at least 10 characters.");

    // At 13 characters the text passes the length check, so the save reaches the fake service and
    // comes back as offline.
    controller->setTexts("long enough 1", "long enough 1");
    zt::click(host.window, host.find("change-password-save"));
    ASSERT_TRUE(zt::waitUntil([&] { return shown(host, "change-password-failure"); }, 3000));
    EXPECT_EQ(host.find("change-password-failure-text")->property("text").toString(), "No connection. Your password was not saved.");
    EXPECT_EQ(host.find("change-password-save")->property("text").toString(), "Retry");
    shoot(host, "change-password-offline");
    // A failed save keeps the user on this screen, where the button now offers the retry.
    EXPECT_TRUE(fakes->routes.isEmpty());
}
