// The controllers of the server setup, sign-in and password change screens with fake account
// services: what each button sends, where the user ends up, and the sentence of each failure.
#include "application/presentation/screens/auth/auth_page_controller.h"
#include "application/presentation/screens/password/change_password_controller.h"
#include "application/presentation/screens/server_setup/merged_login_controller.h"

#include "application/data/data_sources/server/server_selectors.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/navigator_key.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "coro_test.h"
#include "fake_sign_in_services.h"
#include "security/cli_004/cli_004_auth_keys.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::FakeServerConfig;
using zelmor::testing::FakeSignInServices;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

// Joins the kind and the sentence of each toast, as in "error: Try again", so one comparison
// covers both. Queued toasts count as well, because one that waits behind others is not visible
// yet.
QStringList toastTexts()
{
    QStringList texts;
    for (AppToast *toast : AppNotifications::instance().visibleToasts())
        texts << toast->typeName() + QStringLiteral(": ") + toast->message();
    for (AppToast *toast : AppNotifications::instance().queuedToasts())
        texts << toast->typeName() + QStringLiteral(": ") + toast->message();
    return texts;
}

// Waits for a toast with exactly this text; a part of a sentence does not match. A toast left from
// an earlier step also counts, so clear the notifications before expecting the same sentence a
// second time.
bool toasted(const QString &text)
{
    return waitUntil([&] { return toastTexts().contains(text); }, 3000);
}

// Shares one storage, one set of fake account services and one fake server step among the pages of
// a test. The fakes record calls and routes as text lines, in the order they happen, and tests
// compare those lines.
class SignInScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runUntilDone(prefs.init());
        // Toasts are drawn only once a navigator exists.
        NavigatorKey::instance().attach(&navigator, &overlay);
        // Notifications and the address resolver live as long as the process, so whatever an
        // earlier test left in them is cleared before this one starts.
        AppNotifications::instance().clear();
        BranchAddressResolver::resetForTests();
    }

    void TearDown() override
    {
        AppNotifications::instance().clear();
        // The navigator item is a member of the fixture and dies with it, so the process-wide key
        // must let go of it first.
        NavigatorKey::instance().detach(&navigator);
    }

    // A sign-in page on the fake services whose server checks go to `config`.
    std::unique_ptr<MergedLoginController> loginPage()
    {
        auto page = std::make_unique<MergedLoginController>(fakes, prefs);
        // The page has to be pointed at the fake step before its first submit(). From then on the
        // test itself plays the server's answer with saved(), failed() or close().
        page->useServerConfig(&config);
        return page;
    }

    QQuickItem navigator;
    QQuickItem overlay;
    QTemporaryDir dir;
    // Pages take this storage by reference. They are locals of the test bodies and so are gone
    // before the fixture's members are destroyed.
    SharedPrefsStorageService prefs { std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini") };
    std::shared_ptr<FakeSignInServices> fakes = std::make_shared<FakeSignInServices>();
    FakeServerConfig config;
};

} // namespace

TEST(MergedLoginController, WhatCountsAsAPanelCode)
{
    // The accepted rows are three letters or digits, with at most one dash that has digits after
    // it; case and outer blanks do not matter. Refused are two characters, an underscore, an inner
    // blank, the dot, colon or slash of an address, a dash with nothing after it and a second
    // dash. Longer plain words such as PANEL are refused too.
    const std::pair<const char *, bool> cases[] = {
        { "ABC", true },
        { "abc-12", true },
        { " A1b ", true },
        { "AB", false },
        { "a_bc", false },
        { "acme.org", false },
        { "abc:1", false },
        { "ab/c", false },
        { "ab c", false },
        { "Staging", false },
        { "PANEL", false },
        { "localmock", false },
        { "abc-", false },
        { "abc-1-2", false },
        { "", false },
    };
    for (const auto &[text, code] : cases)
        EXPECT_EQ(MergedLoginController::looksLikeCode(QString::fromUtf8(text)), code) << text;
    // Cuts at the dash after trimming and keeps the case as typed; without a dash the second part
    // is empty.
    EXPECT_EQ(MergedLoginController::splitCode(" ABC-12 "), std::make_pair(QStringLiteral("ABC"), QStringLiteral("12")));
    EXPECT_EQ(MergedLoginController::splitCode("ABC"), std::make_pair(QStringLiteral("ABC"), QString()));
}

TEST_F(SignInScreensTest, SignInValidatesTheServerFirstThenEntersOrChangesPassword)
{
    auto pageOwner = loginPage();
    MergedLoginController &page = *pageOwner;
    // With all fields empty the three errors appear together, and the page does not become busy,
    // since nothing was started.
    page.submit();
    EXPECT_EQ(page.serverError(), "Enter your server address");
    EXPECT_EQ(page.userNameError(), "Enter your username");
    EXPECT_EQ(page.passwordError(), "Enter your password");
    EXPECT_FALSE(page.busy());

    fakes->loginAccount.mustChangePassword = true;
    // The text carries a scheme, a path and outer blanks. Only the host goes to the server check,
    // and B1 from the path ends up stored as the panel code.
    page.setServerText("  https://acme.example.org/B1 ");
    page.setUserName(" ana ");
    // The blanks around the password belong to it and must arrive unchanged, while those around
    // the user name are trimmed; the recorded calls below show both.
    page.setPassword(" pw ");
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return !config.validated.isEmpty(); }));
    EXPECT_EQ(config.validated, QStringList { "acme.example.org" });
    EXPECT_TRUE(page.busy());
    EXPECT_TRUE(fakes->calls.isEmpty()) << "nothing is sent before the server is saved";

    // Plays the answer of the server step. Only now may the page go on to the login, the saving of
    // it and the change of screen.
    config.saved();
    ASSERT_TRUE(waitUntil([&] { return !fakes->routes.isEmpty(); }));
    EXPECT_EQ(
        fakes->calls, (QStringList { "login ana [ pw ] https://acme.example.org/B1", "save https://acme.example.org/B1 ana [ pw ]" }));
    // The account must change its password, so the route is the change screen and not the main
    // one, although the sign-in itself is stored as complete.
    EXPECT_EQ(fakes->routes, QStringList { "replace change_password" });
    EXPECT_EQ(prefs.getStringValue(ServerChoiceKeys::activeCustomerPanelCode), "B1");
    EXPECT_EQ(prefs.getStringValue(SessionKeys::lastSignInIdentifier), "ana");
    EXPECT_EQ(prefs.getStringValue(SessionKeys::authMode), "logged_in");
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin));
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::mustChangePassword));
}

// The page closed while the sign-in is being saved: the sign-in is still written whole, and
// nothing is shown or opened for the page that went.
TEST_F(SignInScreensTest, APageClosedWhileTheSignInIsSavedStillWritesItWhole)
{
    auto pageOwner = loginPage();
    pageOwner->setServerText(QStringLiteral("https://acme.example.org/B1"));
    pageOwner->setUserName(QStringLiteral("ana"));
    pageOwner->setPassword(QStringLiteral("pw"));
    // Destroys the page from inside the save call, while its own sign-in is still running.
    // Whatever runs after that point must not touch the page.
    fakes->whileSaving = [&] { pageOwner.reset(); };
    pageOwner->submit();
    ASSERT_TRUE(waitUntil([&] { return !config.validated.isEmpty(); }));
    config.saved();
    // Once the mode is there, the other keys are read without waiting, so they must have been
    // written no later than it.
    ASSERT_TRUE(waitUntil([&] { return prefs.getStringValue(SessionKeys::authMode) == QLatin1String("logged_in"); }));
    // Shows that the hook really ran; with the page still alive the rest would prove nothing.
    EXPECT_EQ(pageOwner, nullptr);
    EXPECT_EQ(prefs.getStringValue(SessionKeys::lastSignInIdentifier), "ana");
    EXPECT_TRUE(prefs.getBoolValue(SessionKeys::isUserLogin));
    EXPECT_TRUE(fakes->routes.isEmpty()) << fakes->routes.join(", ").toStdString();
}

// A panel code that cannot be resolved ends the pressed action: a later "server saved" (of a
// server chosen elsewhere) must not sign in with what was typed here.
TEST_F(SignInScreensTest, APanelCodeFailureDropsThePressedAction)
{
    auto pageOwner = loginPage();
    MergedLoginController &page = *pageOwner;
    // looksLikeCode() accepts this text, so submit() has to find the address behind the code
    // first. That lookup fails here, and the server check is never reached, which is why nothing
    // is validated.
    page.setServerText("ABC-12");
    page.setUserName("ana");
    page.setPassword("pw");
    page.submit();
    EXPECT_TRUE(toasted("error: Could not reach the code service. Check your connection and try again."));
    ASSERT_TRUE(waitUntil([&] { return !page.busy(); }));
    EXPECT_TRUE(config.validated.isEmpty());

    config.saved();
    // The result is ignored on purpose: this gives an unwanted sign-in 200 milliseconds to show
    // itself before the check that none came.
    waitUntil([&] { return !fakes->calls.isEmpty(); }, 200);
    EXPECT_TRUE(fakes->calls.isEmpty()) << fakes->calls.join(" | ").toStdString();
    EXPECT_FALSE(page.busy());
}

TEST_F(SignInScreensTest, SignInFailuresReachTheUserAsTheirSentence)
{
    auto pageOwner = loginPage();
    MergedLoginController &page = *pageOwner;
    page.setServerText("acme.example.org/B1");
    page.setUserName("ana");
    page.setPassword("pw");

    // The server could not be trusted.
    page.submit();
    // The list grows by one with each submit that reaches the server step, so comparing its size
    // waits for this attempt and not for an earlier one.
    ASSERT_TRUE(waitUntil([&] { return config.validated.size() == 1; }));
    config.failed("This server's setup could not be verified.");
    EXPECT_TRUE(toasted("error: This server's setup could not be verified."));
    EXPECT_FALSE(page.busy());

    // Wrong password: the failure's own sentence.
    fakes->loginFailure = QStringLiteral("Wrong user name or password.");
    // The fields keep their text after a failure, so the same page can simply be submitted again.
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return config.validated.size() == 2; }));
    config.saved();
    EXPECT_TRUE(toasted("error: Wrong user name or password."));
    EXPECT_FALSE(page.busy());

    // An account that may not enter, with and without its own message.
    fakes->loginFailure.reset();
    // Here the login call itself succeeds, but the state of the account forbids entry; the page
    // has to look at the account and not only at whether the call failed.
    fakes->loginAccount = FakeSignInServices::account(AccountStatus::pending);
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return config.validated.size() == 3; }));
    config.saved();
    EXPECT_TRUE(toasted("error: This account cannot sign in yet."));
    // The fallback is true, so the check passes only if false was really stored.
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin, true));
    EXPECT_TRUE(fakes->routes.isEmpty());

    // Panel code service down.
    page.setServerText("ABC-12");
    page.submit();
    EXPECT_TRUE(toasted("error: Could not reach the code service. Check your connection and try again."));
    EXPECT_FALSE(page.busy());
    // Still 3: an attempt that stops at the code lookup does not reach the server check.
    EXPECT_EQ(config.validated.size(), 3);

    // A server answer nobody awaits neither signs in nor makes the page busy.
    const int callsBefore = fakes->calls.size();
    config.saved();
    // Both kinds of answer are sent while no action waits for one.
    config.failed("Server unreachable.");
    waitUntil([&] { return fakes->calls.size() != callsBefore; }, 200);
    EXPECT_EQ(fakes->calls.size(), callsBefore);
    EXPECT_FALSE(page.busy());
}

// The page awaits the answer of the server step it asked for; a state holder that goes away
// (its route closed it) ends the action instead of leaving the page busy.
TEST_F(SignInScreensTest, AClosedServerStepEndsThePressedAction)
{
    auto page = loginPage();
    page->setServerText("acme.example.org/B1");
    page->setUserName("ana");
    page->setPassword("pw");
    page->submit();
    ASSERT_TRUE(waitUntil([&] { return config.validated.size() == 1; }));
    // The step ends with neither saved nor failed. The page must take that as a failure of its own
    // and not wait for an answer that can no longer come.
    config.close();
    EXPECT_TRUE(toasted("error: Try again"));
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(fakes->calls.isEmpty());
}

TEST_F(SignInScreensTest, GuestAndJoinChecksAndOutcomes)
{
    auto pageOwner = loginPage();
    MergedLoginController &page = *pageOwner;
    // Without a server text the guest button stops at once with a hint, and no server check is
    // asked for.
    page.guest();
    EXPECT_TRUE(toasted("error: Enter the server address first."));

    struct Case
    {
        QString name, email, password, toast;
    };
    // Each row breaks one rule and keeps the others: an empty name, an email without an at sign,
    // and a password of seven characters where eight are needed. The other rows show that a@b and
    // exactly eight characters pass.
    const Case refusals[] = {
        { "", "a@b", "12345678", "error: Enter your name." },
        { "Ana", "ana.example.org", "12345678", "error: Enter a valid email." },
        { "Ana", "a@b", "1234567", "error: Choose a password of at least 8 characters." },
    };
    // Set before the refusals, so that a missing server cannot be the reason for any of them.
    page.setServerText("acme.example.org/B1");
    for (const Case &c : refusals) {
        AppNotifications::instance().clear();
        // Qt's setProperty() takes the name as text and adds a dynamic property when the class has
        // none of that name, so a misspelt name would not stop the test at this line.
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
    ASSERT_TRUE(waitUntil([&] { return config.validated.size() == 1; }));
    config.saved();
    EXPECT_TRUE(
        toasted("info: Request sent. After the operator approves your device you can sign in with your email and the password you chose."));
    // Name and email are trimmed. The record ends with a blank because its last part is empty
    // here, while the other sign-in page sends a text in that place.
    EXPECT_EQ(fakes->calls, QStringList { "signup Ana ana@acme.example.org [12345678] " });
    // After the request the page goes back to the sign-in tab with the email and password already
    // filled in, ready for the time after the approval.
    EXPECT_EQ(page.tab(), 0);
    EXPECT_EQ(page.userName(), "ana@acme.example.org");
    EXPECT_EQ(page.password(), "12345678");

    // Guests refused by the server.
    fakes->guestsAllowed = false;
    page.guest();
    ASSERT_TRUE(waitUntil([&] { return config.validated.size() == 2; }));
    config.saved();
    EXPECT_TRUE(toasted("error: Guest access is not turned on for this server."));
    // The second refusal has the same sentence as the first, so the old toast has to go before the
    // button is pressed again.
    AppNotifications::instance().clear();
    page.guest();
    EXPECT_TRUE(toasted("error: Guest access is not turned on for this server."));
    EXPECT_EQ(config.validated.size(), 2) << "known refusal: nothing is sent";

    fakes->guestsAllowed = true;
    // The first page remembers the refusal and would not ask again, so a new page is needed to see
    // that guests are now let in.
    auto secondOwner = loginPage();
    MergedLoginController &second = *secondOwner;
    second.setServerText("acme.example.org/B1");
    second.guest();
    ASSERT_TRUE(waitUntil([&] { return config.validated.size() == 3; }));
    config.saved();
    ASSERT_TRUE(waitUntil([&] { return !fakes->routes.isEmpty(); }));
    EXPECT_EQ(fakes->routes, QStringList { "replace ptt" });
    EXPECT_EQ(prefs.getStringValue(SessionKeys::authMode), "guest");
}

TEST_F(SignInScreensTest, OpeningFillsSavedLoginsAndSaysWhy)
{
    auto pageOwner = loginPage();
    MergedLoginController &page = *pageOwner;
    page.open(" acme.example.org ", "password_changed");
    // The saved login arrives some time after open() returns, so the test waits for the password
    // before it compares the other fields.
    ASSERT_TRUE(waitUntil([&] { return !page.password().isEmpty(); }));
    EXPECT_EQ(page.serverText(), "acme.example.org");
    EXPECT_EQ(page.userName(), "ana");
    EXPECT_EQ(page.password(), "saved-pass");
    EXPECT_EQ(page.savedDomains(), QStringList { "acme.example.org" });
    // open() only takes the reason; the toast comes from this separate call.
    page.sayWhyWeAreHere();
    EXPECT_TRUE(toasted("success: Password saved. Sign in with your new password."));
    // A sign-in the program had to end.
    auto endedOwner = loginPage();
    // An empty server text is allowed here, and the reason alone decides the sentence.
    endedOwner->open(QString(), "session_ended");
    endedOwner->sayWhyWeAreHere();
    EXPECT_TRUE(toasted("error: You were signed out. Sign in again."));

    // Remember off: a successful sign-in forgets the saved login.
    page.setProperty("remember", false);
    page.setServerText("acme.example.org/B1");
    // Submits with the user name and password that open() filled in; only the server text and the
    // remember switch were changed.
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return config.validated.size() == 1; }));
    config.saved();
    ASSERT_TRUE(waitUntil([&] { return !fakes->routes.isEmpty(); }));
    // The saved login is forgotten under the full server text, host and panel code together, not
    // under the host alone.
    EXPECT_TRUE(fakes->calls.contains("forget acme.example.org/B1"));
    EXPECT_EQ(fakes->routes, QStringList { "replace ptt" });
}

TEST_F(SignInScreensTest, PasswordChangeChecksOutcomesAndWaysOut)
{
    ChangePasswordController screen(fakes, prefs);
    // Nine characters, one below the limit. The two texts match, so the length is the only thing
    // wrong.
    screen.setTexts("123456789", "123456789");
    screen.submit();
    EXPECT_EQ(screen.newPasswordError(), "Use at least 10 characters.");
    // Ten characters pass the length check, and the length error goes away. The blank at the end
    // of the second text makes the two differ, since blanks are not trimmed from passwords.
    screen.setTexts("1234567890", "1234567890 ");
    screen.submit();
    EXPECT_EQ(screen.newPasswordError(), "");
    EXPECT_EQ(screen.confirmationError(), "The two passwords are not the same.");

    fakes->changeOutcome = PasswordChangeOutcome::offline;
    // Long enough only because the leading blank counts as the tenth character; the same blank
    // shows up again in the recorded update call.
    screen.setTexts(" 123456789", " 123456789");
    screen.submit();
    ASSERT_TRUE(waitUntil([&] { return !screen.busy(); }));
    EXPECT_EQ(screen.failureText(), "No connection. Your password was not saved.");
    EXPECT_TRUE(screen.retryLabel());
    fakes->changeOutcome = PasswordChangeOutcome::reused;
    screen.submit();
    // busy() was already false before this submit, so the outcome's name is what shows that the
    // second answer has arrived.
    ASSERT_TRUE(waitUntil([&] { return screen.lastOutcome() == "reused"; }));
    // Offline offers another try with the same text; a reused password does not, as it would be
    // refused again.
    EXPECT_FALSE(screen.retryLabel());
    EXPECT_TRUE(fakes->routes.isEmpty());

    // The update call below needs the server's name from this address: it is put in lower case,
    // keeps the port and loses the path. The stored user name is trimmed as well.
    runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeBaseUrl, "https://Acme.example.org:8443/api/customer/v1"));
    runUntilDone(prefs.setStringValue(SessionKeys::lastSignInIdentifier, " ana "));
    fakes->changeOutcome = PasswordChangeOutcome::changed;
    screen.submit();
    ASSERT_TRUE(waitUntil([&] { return !fakes->routes.isEmpty(); }));
    // The saved login gets the new password before the sign-out and the change of screen. The
    // reason in the route is the one that the sign-in page's open() turns into its success toast.
    EXPECT_EQ(fakes->calls, (QStringList { "update acme.example.org:8443 [ 123456789] ana", "signOut" }));
    EXPECT_EQ(fakes->routes, QStringList { "go server_setup password_changed" });
    // The screen stays busy after a success, because it is already on its way out.
    EXPECT_TRUE(screen.busy());
    screen.back();
    EXPECT_EQ(fakes->routes.size(), 1) << "back does nothing while busy";

    // A fresh controller that has sent nothing: back() works here and passes no reason, which is
    // why the recorded route ends with a blank.
    ChangePasswordController idle(fakes, prefs);
    idle.back();
    ASSERT_TRUE(waitUntil([&] { return fakes->routes.size() == 2; }));
    EXPECT_EQ(fakes->routes.last(), "go server_setup ");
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
    for (const Case &c : { Case { "service throws", true, false }, Case { "sign-out throws", false, true } }) {
        // Both switches are set in each round, so the throw of the former round is turned off
        // again.
        fakes->changeThrows = c.serviceThrows;
        fakes->signOutThrows = c.signOutThrows;
        // The signedOut outcome is what makes the screen call the sign-out that throws. In the
        // other round the service throws before any outcome is returned, so that value does not
        // matter.
        fakes->changeOutcome = c.signOutThrows ? PasswordChangeOutcome::signedOut : PasswordChangeOutcome::changed;
        ChangePasswordController screen(fakes, prefs);
        screen.setTexts("1234567890", "1234567890");
        screen.submit();
        ASSERT_TRUE(waitUntil([&] { return !screen.busy(); })) << c.name;
        EXPECT_EQ(screen.failureText(), "That did not work. Try again.") << c.name;
        EXPECT_TRUE(screen.retryLabel()) << c.name;
        EXPECT_TRUE(fakes->routes.isEmpty()) << c.name;
        // The way out is tried only in the round where the sign-out does not throw.
        if (!c.signOutThrows) {
            screen.back();
            EXPECT_TRUE(waitUntil([&] { return !fakes->routes.isEmpty(); })) << c.name << ": back works again";
        }
        // The next round expects an empty list, so the route opened by back() is removed.
        fakes->routes.clear();
    }
}

TEST(AuthPageController, FieldChecks)
{
    // One character over the limit of 80 that a later row shows to be accepted.
    const QString longName = QString(81, 'n');
    struct Case
    {
        QString name, login, password;
        bool request;
        QString nameError, loginError, passwordError;
    };
    // Rows three and four sit on both sides of the limits: 121 and 257 characters are refused, 120
    // and 256 pass. A tab makes a password invalid. With request set, the name is required and the
    // login may be an email address or a phone number; without it an empty name is no error.
    const Case cases[] = {
        { "", "ana", "", false, "", "", "Please enter password." },
        { "", "ana", "\tsecret", false, "", "", "Enter a valid password." },
        { "", QString(121, 'u'), QString(257, 'p'), false, "", "Enter a valid Customer Panel login.", "Enter a valid password." },
        { "", QString(120, 'u'), QString(256, 'p'), false, "", "", "" },
        { longName, "a@b.c", "", true, "Enter a shorter name without control characters.", "", "" },
        { QString(80, 'n'), "+44 (0)20-1", "", true, "", "", "" },
        { "Ana", "a@@b.c", "", true, "", "Enter a valid email address or phone number.", "" },
        { "", "", "", true, "Please enter your name.", "Please enter contact details.", "" },
        { "", "", "x", false, "", "Please enter username.", "" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AuthPageController::validateName(c.name, c.request), c.nameError) << c.name.toStdString();
        EXPECT_EQ(AuthPageController::validateLogin(c.login, c.request), c.loginError) << c.login.toStdString();
        // The password is checked for a sign-in only; rows that ask for access leave its column
        // empty.
        if (!c.request) {
            // A failure prints the length of the password, which is easier to read than 257 equal
            // letters.
            EXPECT_EQ(AuthPageController::validatePassword(c.password), c.passwordError) << c.password.size();
        }
    }
}

TEST_F(SignInScreensTest, AuthPageStopsAtTheSixthSignInAndWithoutATrustedServer)
{
    VirtualClock clock;
    // Installed for the whole process and also handed to the page, so that the expiry of the trust
    // and the counting of attempts go by the same time.
    Clock::setInstance(&clock);
    AuthPageController page(fakes, prefs, clock);
    page.setTexts({}, "ana", "pw");
    // No server is trusted yet, so this submit ends before anything is sent. It does not use up an
    // attempt either: five more still go out below.
    page.submit();
    EXPECT_TRUE(toasted("error: Select or verify a trusted Customer Panel route before login or device approval can continue."));
    EXPECT_FALSE(page.trustedReady());
    EXPECT_TRUE(fakes->calls.isEmpty());

    runUntilDone(prefs.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
    runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeBaseUrl, "https://acme.example.org/api/customer/v1"));
    runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeSocketUrl, "wss://acme.example.org/rtc/signaling"));
    runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, clock.nowUtc().addDays(1).toString(Qt::ISODate)));
    // The page has already looked at the server choice, so it must be told to read the stored
    // values again.
    page.refreshContext();
    EXPECT_TRUE(page.trustedReady());
    EXPECT_EQ(page.routeLabel(), "acme.example.org");

    fakes->loginFailure = QStringLiteral("  Wrong password.  ");
    for (int i = 0; i < 5; ++i) {
        page.submit();
        // Waits until the call was made and the page is free again, so that each of the five
        // attempts ends before the next begins.
        ASSERT_TRUE(waitUntil([&] { return fakes->calls.size() == i + 1 && !page.busy(); }));
    }
    // The blanks around the failure's sentence are trimmed before it is shown.
    EXPECT_EQ(page.statusMessage(), "Wrong password.");
    EXPECT_TRUE(page.statusIsError());
    AppNotifications::instance().clear();
    // The sixth attempt is refused on the device itself, so the number of calls stays at 5.
    page.submit();
    EXPECT_TRUE(toasted("error: Too many attempts were made on this device. Wait a few minutes and try again."));
    EXPECT_EQ(fakes->calls.size(), 5);

    // A sign-in that may enter clears the window; registration answers show their sentence.
    clock.advance(300'000);
    fakes->loginFailure.reset();
    fakes->loginAccount = FakeSignInServices::account(AccountStatus::approved);
    page.submit();
    ASSERT_TRUE(waitUntil([&] { return !fakes->routes.isEmpty(); }));
    EXPECT_EQ(fakes->routes, QStringList { "replace ptt" });
    // The key itself has to be gone, so later failures start a new count.
    EXPECT_FALSE(prefs.containsKey(Cli004AuthKeys::loginAttemptWindows));

    page.switchMode(true);
    // Changing the mode drops the status line, which spoke of the other form.
    EXPECT_FALSE(page.hasStatus());
    page.setTexts("Ana", "ana@acme.example.org", {});
    fakes->signupAccount = FakeSignInServices::account(AccountStatus::rejected);
    page.submit();
    EXPECT_TRUE(toasted("error: This device registration was rejected by Customer Admin."));
    // The brackets are empty because a registration from this page sends no password.
    EXPECT_EQ(fakes->calls.last(), "signup Ana ana@acme.example.org [] 1.0.0+4");
    // The answer was a rejection, so false must be stored; a missing key would read as true here
    // and fail.
    EXPECT_FALSE(prefs.getBoolValue(SessionKeys::isUserLogin, true));
    // The installed clock is a local of this test, so it has to be taken out before the function
    // returns.
    Clock::setInstance(nullptr);
}
