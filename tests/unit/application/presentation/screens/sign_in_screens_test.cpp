// The controllers of the server setup, sign-in and password change screens with fake account
// services: what each button sends, where the user ends up, and the sentence of each failure.
#include "application/presentation/screens/auth/auth_page_controller.h"
#include "application/presentation/screens/password/change_password_controller.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"

#include "core/config/server_selectors.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/navigator_key.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "coro_test.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

QStringList toastTexts()
{
    QStringList texts;
    for (AppToast *toast : AppNotifications::instance().visibleToasts())
        texts << toast->typeName() + QStringLiteral(": ") + toast->message();
    for (AppToast *toast : AppNotifications::instance().queuedToasts())
        texts << toast->typeName() + QStringLiteral(": ") + toast->message();
    return texts;
}

bool toasted(const QString &text)
{
    return waitUntil([&] { return toastTexts().contains(text); }, 3000);
}

struct Fakes
{
    QStringList validated;
    QStringList calls;
    AccountAnswer loginAnswer {std::nullopt, true, false, {}, QStringLiteral("approved")};
    AccountAnswer signupAnswer {std::nullopt, false, false, {}, QStringLiteral("pending")};
    bool guestsAllowed = true;
    QStringList routes;
    QString changeOutcome = QStringLiteral("changed");
};

class SignInScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runUntilDone(prefs.init());
        // Toasts are drawn only once a navigator exists.
        NavigatorKey::instance().attach(&navigator, &overlay);
        AppNotifications::instance().clear();
        BranchAddressResolver::resetForTests();
    }

    SignInServices services()
    {
        SignInServices s;
        s.prefs = &prefs;
        s.validateAndSaveServer = [this](const QString &host) { fakes.validated << host; };
        s.isGuestAccessAllowed = [this]() -> QCoro::Task<bool> { co_return fakes.guestsAllowed; };
        s.login = [this](QString login, QString password, QString code) -> QCoro::Task<AccountAnswer> {
            fakes.calls << QStringLiteral("login %1 [%2] %3").arg(login, password, code);
            co_return AccountAnswer(fakes.loginAnswer); // a copy: co_return moves
        };
        s.guestLogin = [this]() -> QCoro::Task<AccountAnswer> {
            fakes.calls << QStringLiteral("guest");
            co_return AccountAnswer(fakes.loginAnswer); // a copy: co_return moves
        };
        s.signup = [this](QString name, QString contact, QString password, QString version) -> QCoro::Task<AccountAnswer> {
            fakes.calls << QStringLiteral("signup %1 %2 [%3] %4").arg(name, contact, password, version);
            co_return AccountAnswer(fakes.signupAnswer);
        };
        s.saveLogin = [this](QString domain, QString user, QString password) -> QCoro::Task<> {
            fakes.calls << QStringLiteral("save %1 %2 [%3]").arg(domain, user, password);
            co_return;
        };
        s.forgetLogin = [this](QString domain) -> QCoro::Task<> {
            fakes.calls << QStringLiteral("forget ") + domain;
            co_return;
        };
        s.savedDomains = []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("acme.example.org")}; };
        s.savedLoginFor = [](QString domain) -> QCoro::Task<std::optional<SavedLogin>> {
            if (domain.toLower() == QLatin1String("acme.example.org"))
                co_return SavedLogin{QStringLiteral("ana"), QStringLiteral("saved-pass")};
            co_return std::nullopt;
        };
        s.updateSavedPassword = [this](QString host, QString password, QString identifier) -> QCoro::Task<> {
            fakes.calls << QStringLiteral("update %1 [%2] %3").arg(host, password, identifier);
            co_return;
        };
        s.changePassword = [this](QString, QString) -> QCoro::Task<QString> { co_return QString(fakes.changeOutcome); };
        s.signOut = [this]() -> QCoro::Task<> {
            fakes.calls << QStringLiteral("signOut");
            co_return;
        };
        s.goReplacingHistory = [this](const QString &route) { fakes.routes << QStringLiteral("replace ") + route; };
        s.go = [this](const QString &route, const QVariantMap &query) {
            fakes.routes << QStringLiteral("go %1 %2").arg(route, query.value(QStringLiteral("notice")).toString());
        };
        s.push = [this](const QString &route, const QVariantMap &query) {
            fakes.routes << QStringLiteral("push %1 %2").arg(route, query.value(QStringLiteral("from")).toString());
        };
        s.panelDirectoryOrigin = [] { return QStringLiteral("https://127.0.0.2:1"); };
        return s;
    }

    void TearDown() override
    {
        AppNotifications::instance().clear();
        NavigatorKey::instance().detach(&navigator);
    }

    QQuickItem navigator;
    QQuickItem overlay;
    QTemporaryDir dir;
    SharedPrefsStorageService prefs {std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini")};
    Fakes fakes;
};

} // namespace

TEST(MergedLoginController, WhatCountsAsAPanelCode)
{
    const std::pair<const char *, bool> cases[] = {
        {"ABC", true}, {"abc-12", true}, {" A1b ", true}, {"AB", false}, {"a_bc", false}, {"acme.org", false},
        {"abc:1", false}, {"ab/c", false}, {"ab c", false}, {"Staging", false}, {"PANEL", false}, {"localmock", false},
        {"abc-", false}, {"abc-1-2", false}, {"", false},
    };
    for (const auto &[text, code] : cases)
        EXPECT_EQ(MergedLoginController::looksLikeCode(QString::fromUtf8(text)), code) << text;
    EXPECT_EQ(MergedLoginController::splitCode(" ABC-12 "), std::make_pair(QStringLiteral("ABC"), QStringLiteral("12")));
    EXPECT_EQ(MergedLoginController::splitCode("ABC"), std::make_pair(QStringLiteral("ABC"), QString()));
}

TEST_F(SignInScreensTest, SignInValidatesTheServerFirstThenEntersOrChangesPassword)
{
    MergedLoginController page(services());
    page.submit();
    EXPECT_EQ(page.serverError(), "Enter your server address");
    EXPECT_EQ(page.userNameError(), "Enter your username");
    EXPECT_EQ(page.passwordError(), "Enter your password");
    EXPECT_FALSE(page.busy());

    fakes.loginAnswer.mustChangePassword = true;
    page.setServerText("  https://acme.example.org/B1 ");
    page.setUserName(" ana ");
    page.setPassword(" pw ");
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return !fakes.validated.isEmpty(); }));
    EXPECT_EQ(fakes.validated, QStringList{"acme.example.org"});
    EXPECT_TRUE(page.busy());
    EXPECT_TRUE(fakes.calls.isEmpty()) << "nothing is sent before the server is saved";

    page.serverSaved();
    ASSERT_TRUE(waitUntil([&] { return !fakes.routes.isEmpty(); }));
    EXPECT_EQ(fakes.calls, (QStringList{"login ana [ pw ] https://acme.example.org/B1", "save https://acme.example.org/B1 ana [ pw ]"}));
    EXPECT_EQ(fakes.routes, QStringList{"replace change_password"});
    EXPECT_EQ(prefs.getStringValue("active_customer_panel_code"), "B1");
    EXPECT_EQ(prefs.getStringValue("last_sign_in_identifier"), "ana");
    EXPECT_EQ(prefs.getStringValue("auth_mode"), "logged_in");
    EXPECT_TRUE(prefs.getBoolValue("is_user_login"));
    EXPECT_TRUE(prefs.getBoolValue("must_change_password"));
}

// A panel code that cannot be resolved ends the pressed action: a later "server saved" (of a
// server chosen elsewhere) must not sign in with what was typed here.
TEST_F(SignInScreensTest, APanelCodeFailureDropsThePressedAction)
{
    MergedLoginController page(services());
    page.setServerText("ABC-12");
    page.setUserName("ana");
    page.setPassword("pw");
    page.submit();
    EXPECT_TRUE(toasted("error: Could not reach the code service. Check your connection and try again."));
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_EQ(page.pending(), MergedLoginController::Pressed::none);
    EXPECT_TRUE(fakes.validated.isEmpty());

    page.serverSaved();
    waitUntil([&] { return !fakes.calls.isEmpty(); }, 200);
    EXPECT_TRUE(fakes.calls.isEmpty()) << fakes.calls.join(" | ").toStdString();
    EXPECT_FALSE(page.busy());
}

TEST_F(SignInScreensTest, SignInFailuresReachTheUserAsTheirSentence)
{
    MergedLoginController page(services());
    page.setServerText("acme.example.org/B1");
    page.setUserName("ana");
    page.setPassword("pw");

    // The server could not be trusted.
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return fakes.validated.size() == 1; }));
    page.serverFailed("This server's setup could not be verified.");
    EXPECT_TRUE(toasted("error: This server's setup could not be verified."));
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(page.pending(), MergedLoginController::Pressed::none);

    // Wrong password: the failure's own sentence.
    fakes.loginAnswer.failure = QStringLiteral("Wrong user name or password.");
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return fakes.validated.size() == 2; }));
    page.serverSaved();
    EXPECT_TRUE(toasted("error: Wrong user name or password."));
    EXPECT_FALSE(page.busy());

    // An account that may not enter, with and without its own message.
    fakes.loginAnswer = AccountAnswer{std::nullopt, false, false, {}, QStringLiteral("pending")};
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return fakes.validated.size() == 3; }));
    page.serverSaved();
    EXPECT_TRUE(toasted("error: This account cannot sign in yet."));
    EXPECT_FALSE(prefs.getBoolValue("is_user_login", true));
    EXPECT_TRUE(fakes.routes.isEmpty());

    // Panel code service down.
    page.setServerText("ABC-12");
    page.submit();
    EXPECT_TRUE(toasted("error: Could not reach the code service. Check your connection and try again."));
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(fakes.validated.size(), 3);

    // A server answer while idle still shows its toast.
    page.serverFailed("Server unreachable.");
    EXPECT_TRUE(toasted("error: Server unreachable."));
}

TEST_F(SignInScreensTest, GuestAndJoinChecksAndOutcomes)
{
    MergedLoginController page(services());
    page.guest();
    EXPECT_TRUE(toasted("error: Enter the server address first."));

    struct Case
    {
        QString name, email, password, toast;
    };
    const Case refusals[] = {
        {"", "a@b", "12345678", "error: Enter your name."},
        {"Ana", "ana.example.org", "12345678", "error: Enter a valid email."},
        {"Ana", "a@b", "1234567", "error: Choose a password of at least 8 characters."},
    };
    page.setServerText("acme.example.org/B1");
    for (const Case &c : refusals) {
        AppNotifications::instance().clear();
        page.setProperty("name", c.name);
        page.setProperty("email", c.email);
        page.setProperty("joinPassword", c.password);
        page.submitJoin();
        EXPECT_TRUE(toasted(c.toast)) << c.toast.toStdString();
        EXPECT_FALSE(page.busy());
    }

    page.setTab(1);
    page.setProperty("name", " Ana ");
    page.setProperty("email", " ana@acme.example.org ");
    page.setProperty("joinPassword", "12345678");
    page.submitJoin();
    ASSERT_TRUE(waitUntil([&] { return fakes.validated.size() == 1; }));
    page.serverSaved();
    EXPECT_TRUE(toasted("info: Request sent. After the operator approves your device you can sign in with your email and the password you chose."));
    EXPECT_EQ(fakes.calls, QStringList{"signup Ana ana@acme.example.org [12345678] "});
    EXPECT_EQ(page.tab(), 0);
    EXPECT_EQ(page.userName(), "ana@acme.example.org");
    EXPECT_EQ(page.password(), "12345678");

    // Guests refused by the server.
    fakes.guestsAllowed = false;
    page.guest();
    ASSERT_TRUE(waitUntil([&] { return fakes.validated.size() == 2; }));
    page.serverSaved();
    EXPECT_TRUE(toasted("error: Guest access is not turned on for this server."));
    AppNotifications::instance().clear();
    page.guest();
    EXPECT_TRUE(toasted("error: Guest access is not turned on for this server."));
    EXPECT_EQ(fakes.validated.size(), 2) << "known refusal: nothing is sent";

    fakes.guestsAllowed = true;
    MergedLoginController second(services());
    second.setServerText("acme.example.org/B1");
    second.guest();
    ASSERT_TRUE(waitUntil([&] { return fakes.validated.size() == 3; }));
    second.serverSaved();
    ASSERT_TRUE(waitUntil([&] { return !fakes.routes.isEmpty(); }));
    EXPECT_EQ(fakes.routes, QStringList{"replace ptt"});
    EXPECT_EQ(prefs.getStringValue("auth_mode"), "guest");
}

TEST_F(SignInScreensTest, OpeningFillsSavedLoginsAndSaysWhy)
{
    MergedLoginController page(services());
    page.open(" acme.example.org ", "password_changed");
    ASSERT_TRUE(waitUntil([&] { return !page.password().isEmpty(); }));
    EXPECT_EQ(page.serverText(), "acme.example.org");
    EXPECT_EQ(page.userName(), "ana");
    EXPECT_EQ(page.password(), "saved-pass");
    EXPECT_EQ(page.savedDomains(), QStringList{"acme.example.org"});
    page.sayWhyWeAreHere();
    EXPECT_TRUE(toasted("success: Password saved. Sign in with your new password."));

    // Remember off: a successful sign-in forgets the saved login.
    page.setProperty("remember", false);
    page.setServerText("acme.example.org/B1");
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return fakes.validated.size() == 1; }));
    page.serverSaved();
    ASSERT_TRUE(waitUntil([&] { return !fakes.routes.isEmpty(); }));
    EXPECT_TRUE(fakes.calls.contains("forget acme.example.org/B1"));
    EXPECT_EQ(fakes.routes, QStringList{"replace ptt"});
}

TEST_F(SignInScreensTest, PasswordChangeChecksOutcomesAndWaysOut)
{
    ChangePasswordController screen(services());
    screen.setTexts("123456789", "123456789");
    screen.submit();
    EXPECT_EQ(screen.newPasswordError(), "Use at least 10 characters.");
    screen.setTexts("1234567890", "1234567890 ");
    screen.submit();
    EXPECT_EQ(screen.newPasswordError(), "");
    EXPECT_EQ(screen.confirmationError(), "The two passwords are not the same.");

    fakes.changeOutcome = QStringLiteral("offline");
    screen.setTexts(" 123456789", " 123456789");
    screen.submit();
    ASSERT_TRUE(waitUntil([&] { return !screen.busy(); }));
    EXPECT_EQ(screen.failureText(), "No connection. Your password was not saved.");
    EXPECT_TRUE(screen.retryLabel());
    fakes.changeOutcome = QStringLiteral("reused");
    screen.submit();
    ASSERT_TRUE(waitUntil([&] { return screen.lastOutcome() == "reused"; }));
    EXPECT_FALSE(screen.retryLabel());
    EXPECT_TRUE(fakes.routes.isEmpty());

    runUntilDone(prefs.setStringValue("active_base_url", "https://Acme.example.org:8443/api/customer/v1"));
    runUntilDone(prefs.setStringValue("last_sign_in_identifier", " ana "));
    fakes.changeOutcome = QStringLiteral("changed");
    screen.submit();
    ASSERT_TRUE(waitUntil([&] { return !fakes.routes.isEmpty(); }));
    EXPECT_EQ(fakes.calls, (QStringList{"update acme.example.org:8443 [ 123456789] ana", "signOut"}));
    EXPECT_EQ(fakes.routes, QStringList{"go server_setup password_changed"});
    EXPECT_TRUE(screen.busy());
    screen.back();
    EXPECT_EQ(fakes.routes.size(), 1) << "back does nothing while busy";

    ChangePasswordController idle(services());
    idle.back();
    ASSERT_TRUE(waitUntil([&] { return fakes.routes.size() == 2; }));
    EXPECT_EQ(fakes.routes.last(), "go server_setup ");
}

TEST_F(SignInScreensTest, PasswordChangeThatThrowsEndsBusyWithTheSentence)
{
    // A keyring read error inside the service, or a sign-out that throws after a refusal of
    // the session: both must hand the screen back with its ways out enabled.
    struct Case
    {
        const char *name;
        bool serviceThrows;
        bool signOutThrows;
    };
    for (const Case &c : {Case{"service throws", true, false}, Case{"sign-out throws", false, true}}) {
        SignInServices s = services();
        if (c.serviceThrows)
            s.changePassword = [](QString, QString) -> QCoro::Task<QString> {
                throw StateError(QStringLiteral("keyring read failed"));
                co_return QString();
            };
        if (c.signOutThrows) {
            fakes.changeOutcome = QStringLiteral("signedOut");
            s.signOut = []() -> QCoro::Task<> {
                throw StateError(QStringLiteral("keyring write failed"));
                co_return;
            };
        }
        ChangePasswordController screen(std::move(s));
        screen.setTexts("1234567890", "1234567890");
        screen.submit();
        ASSERT_TRUE(waitUntil([&] { return !screen.busy(); })) << c.name;
        EXPECT_EQ(screen.failureText(), "That did not work. Try again.") << c.name;
        EXPECT_TRUE(screen.retryLabel()) << c.name;
        EXPECT_TRUE(fakes.routes.isEmpty()) << c.name;
        if (!c.signOutThrows) {
            screen.back();
            EXPECT_TRUE(waitUntil([&] { return !fakes.routes.isEmpty(); })) << c.name << ": back works again";
        }
        fakes.routes.clear();
    }
}

TEST(AuthPageController, FieldChecks)
{
    const QString longName = QString(81, 'n');
    struct Case
    {
        QString name, login, password;
        bool request;
        QString nameError, loginError, passwordError;
    };
    const Case cases[] = {
        {"", "ana", "", false, "", "", "Please enter password."},
        {"", "ana", "\tsecret", false, "", "", "Enter a valid password."},
        {"", QString(121, 'u'), QString(257, 'p'), false, "", "Enter a valid Customer Panel login.", "Enter a valid password."},
        {"", QString(120, 'u'), QString(256, 'p'), false, "", "", ""},
        {longName, "a@b.c", "", true, "Enter a shorter name without control characters.", "", ""},
        {QString(80, 'n'), "+44 (0)20-1", "", true, "", "", ""},
        {"Ana", "a@@b.c", "", true, "", "Enter a valid email address or phone number.", ""},
        {"", "", "", true, "Please enter your name.", "Please enter contact details.", ""},
        {"", "", "x", false, "", "Please enter username.", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AuthPageController::validateName(c.name, c.request), c.nameError) << c.name.toStdString();
        EXPECT_EQ(AuthPageController::validateLogin(c.login, c.request), c.loginError) << c.login.toStdString();
        if (!c.request)
            EXPECT_EQ(AuthPageController::validatePassword(c.password), c.passwordError) << c.password.size();
    }
}

TEST_F(SignInScreensTest, AuthPageStopsAtTheSixthSignInAndWithoutATrustedServer)
{
    VirtualClock clock;
    Clock::setInstance(&clock);
    AuthPageController page(services(), clock);
    page.setTexts({}, "ana", "pw");
    page.submit();
    EXPECT_TRUE(toasted("error: Select or verify a trusted Customer Panel route before login or device approval can continue."));
    EXPECT_FALSE(page.trustedReady());
    EXPECT_TRUE(fakes.calls.isEmpty());

    runUntilDone(prefs.setBoolValue("active_bootstrap_trusted", true));
    runUntilDone(prefs.setStringValue("active_base_url", "https://acme.example.org/api/customer/v1"));
    runUntilDone(prefs.setStringValue("active_socket_url", "wss://acme.example.org/rtc/signaling"));
    runUntilDone(prefs.setStringValue("active_bootstrap_trust_expires_at", clock.nowUtc().addDays(1).toString(Qt::ISODate)));
    page.refreshContext();
    EXPECT_TRUE(page.trustedReady());
    EXPECT_EQ(page.routeLabel(), "acme.example.org");

    fakes.loginAnswer.failure = QStringLiteral("  Wrong password.  ");
    for (int i = 0; i < 5; ++i) {
        page.submit();
        ASSERT_TRUE(waitUntil([&] { return fakes.calls.size() == i + 1 && !page.busy(); }));
    }
    EXPECT_EQ(page.statusMessage(), "Wrong password.");
    EXPECT_TRUE(page.statusIsError());
    AppNotifications::instance().clear();
    page.submit();
    EXPECT_TRUE(toasted("error: Too many attempts were made on this device. Wait a few minutes and try again."));
    EXPECT_EQ(fakes.calls.size(), 5);

    // A sign-in that may enter clears the window; registration answers show their sentence.
    clock.advance(300'000);
    fakes.loginAnswer = AccountAnswer{std::nullopt, true, false, {}, QStringLiteral("approved")};
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return !fakes.routes.isEmpty(); }));
    EXPECT_EQ(fakes.routes, QStringList{"replace ptt"});
    EXPECT_FALSE(prefs.containsKey("cli_004_login_attempt_windows"));

    page.switchMode(true);
    EXPECT_FALSE(page.hasStatus());
    page.setTexts("Ana", "ana@acme.example.org", {});
    fakes.signupAnswer = AccountAnswer{std::nullopt, false, false, {}, QStringLiteral("rejected")};
    page.submit();
    EXPECT_TRUE(toasted("error: This device registration was rejected by Customer Admin."));
    EXPECT_EQ(fakes.calls.last(), "signup Ana ana@acme.example.org [] 1.0.0+4");
    EXPECT_FALSE(prefs.getBoolValue("is_user_login", true));
    Clock::setInstance(nullptr);
}
