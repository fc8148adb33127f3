/*
 * Drives the router against a guard with settable answers and checks where each location ends up.
 * A navigation call asks the guard through redirect, may be sent elsewhere, and then changes the
 * page stack and the history, which the tests read back. Later tests cover pages that are kept
 * rather than rebuilt, redirect loops, session changes that arrive during a redirect, and the
 * inputs a page derives from its query and extra. The fixture shares one guard with the router, so
 * changing a flag affects the next navigation or refresh.
 */
#include "core/navigation/app_router.h"

#include "application/domain/entities/participant.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Each answer is a plain field that a test sets before navigating. Clearings are logged with their
// argument, so a test can check both how many were asked for and what they asked.
struct FakeGuard final : RouteGuard
{
    bool trusted = false;
    bool routable = false;
    bool recoverable = false;
    bool guest = false;
    bool mustChange = false;
    QList<bool> clears;
    std::function<void()> onClear;

    bool hasTrustedActiveBootstrap() const override { return trusted; }
    bool hasRoutableSignedInAccount() const override { return routable; }
    bool hasRecoverableCustomerSession() const override { return recoverable; }
    bool isStoredGuestVisit() const override { return guest; }
    bool mustChangePassword() const override { return mustChange; }
    void clearStaleSignIn(bool clearSecureSession) override
    {
        // The request is logged before the hook runs, so a hook that re-enters the router finds
        // this clearing already counted.
        clears << clearSecureSession;
        if (onClear)
            onClear();
    }
};

// Counts how often it is closed through the signal and not inside close itself. The counter is
// held by reference and must outlive the holder.
class StubBloc final : public StateHolderBase
{
public:
    explicit StubBloc(int &closes)
        : StateHolderBase(nullptr)
    {
        connect(this, &StateHolderBase::closed, this, [&closes] { ++closes; });
    }
    void close() override
    {
        _closed = true;
        Q_EMIT closed();
    }
};

// The members are built before the constructor body, so the router exists when the guard is set.
// Tests keep their own pointer to the guard and change it in place.
class RouterTest : public ::testing::Test
{
protected:
    RouterTest() { router.setGuard(guard); }
    // Pages dropped with a deferred delete need an event loop to go, and none runs here. This body
    // runs before the members are destroyed, so those pages are deleted while the router still
    // exists.
    ~RouterTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Lists the locations from the bottom page to the top one, so the last entry is the page on
    // show.
    QStringList stack() const
    {
        QStringList out;
        for (RoutePage *page : router.pages())
            out << page->location();
        return out;
    }

    std::shared_ptr<FakeGuard> guard = std::make_shared<FakeGuard>();
    AppRouter router { nullptr };
};

} // namespace

TEST_F(RouterTest, redirectTable)
{
    // The five flags are in the order of the guard's fields. An empty expected string means the
    // location stays as it is, and clears is the number of stale sign-in clearings the single
    // redirect call asks for.
    struct Case
    {
        const char *name;
        const char *location;
        bool trusted, routable, recoverable, guest, mustChange;
        const char *expected;
        int clears;
    };
    // A trusted guard without a routable account sends "/ptt" and "/settings/tts" to
    // "/server_setup" and clears once. The forced password change moves "/ptt" but leaves the
    // setup and auth pages alone. Setup lets a signed-in account stay for add=1, while add=yes
    // goes to "/ptt" like a plain visit.
    const Case cases[] = {
        // "/" never redirects: the entry screen decides.
        { "entry, nothing stored", "/", false, false, false, false, true, "", 0 },
        { "auth without trust", "/auth", false, false, false, false, false, "/server_setup", 0 },
        { "setup without trust", "/server_setup", false, false, false, false, false, "", 0 },
        { "splash without trust", "/splash", false, false, false, false, false, "", 0 },
        { "ptt, expired session, no refresh", "/ptt", true, false, false, false, false, "/server_setup", 1 },
        { "ptt signed in", "/ptt", true, true, true, false, false, "", 0 },
        { "child of a private route", "/settings/tts", true, false, false, false, false, "/server_setup", 1 },
        { "must change: ptt", "/ptt", true, true, true, false, true, "/change_password", 0 },
        { "must change: setup shown", "/server_setup", true, true, true, false, true, "", 0 },
        { "must change: auth shown", "/auth", true, true, true, false, true, "", 0 },
        { "must change: itself", "/change_password", true, true, true, false, true, "", 0 },
        { "signed in at setup", "/server_setup", true, true, true, false, false, "/ptt", 0 },
        { "signed in at auth", "/auth", true, true, true, false, false, "/ptt", 0 },
        { "add account", "/server_setup?add=1", true, true, true, false, false, "", 0 },
        { "add account, other value", "/server_setup?add=yes", true, true, true, false, false, "/ptt", 0 },
        { "guest at setup", "/server_setup", true, true, true, true, false, "", 0 },
        { "guest at auth", "/auth", true, true, true, true, false, "", 0 },
        // Without trust the setup page stays, rather than bouncing between it and "/ptt".
        { "signed in, trust expired", "/server_setup", false, true, true, false, false, "", 0 },
        { "public child of auth", "/auth/more", true, false, false, false, false, "", 0 },
    };
    // The fresh guard is assigned into the shared object, so the router sees the new answers and
    // the log of clearings starts empty for each row.
    for (const Case &c : cases) {
        *guard = FakeGuard {};
        guard->trusted = c.trusted;
        guard->routable = c.routable;
        guard->recoverable = c.recoverable;
        guard->guest = c.guest;
        guard->mustChange = c.mustChange;
        EXPECT_EQ(router.redirect(QUrl(QString::fromLatin1(c.location))), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(guard->clears.size(), c.clears) << c.name;
    }
    // The stale sign-in is cleared keeping or dropping the secure session as it is recoverable.
    *guard = FakeGuard {};
    guard->trusted = true;
    // The account stays unroutable, so the private "/notices" still asks for a clearing even
    // though the session is recoverable.
    guard->recoverable = true;
    (void)router.redirect(QUrl(QStringLiteral("/notices")));
    EXPECT_EQ(guard->clears, QList<bool> { true });
}

TEST(AppRouteConfig, publicAndSignInRoutes)
{
    // Children count by whole path segments: "/auth/x/y" belongs to "/auth", while "/authx" merely
    // shares its first letters and "/x/auth" has it in the wrong place.
    for (const char *path : { "/", "/entry", "/splash", "/server_setup", "/auth", "/change_password", "/auth/x/y", "/entry/x" })
        EXPECT_TRUE(AppRouteConfig::isPublicRoute(QString::fromLatin1(path))) << path;
    for (const char *path : { "/ptt", "/authx", "/settings", "/x/auth", "/server_setupx" })
        EXPECT_FALSE(AppRouteConfig::isPublicRoute(QString::fromLatin1(path))) << path;
    EXPECT_TRUE(AppRouteConfig::isSignInRoute(QStringLiteral("/auth")));
    // Unlike the public check, the sign-in check matches the exact path and does not take in
    // children.
    EXPECT_FALSE(AppRouteConfig::isSignInRoute(QStringLiteral("/auth/x")));
    // Pins the size of the route table, so adding or removing a route means changing this number
    // and deciding whether the new route is public.
    EXPECT_EQ(AppRouteConfig::routes().size(), 25u);
    EXPECT_FALSE(AppRouteConfig::isPublicRoute(QStringLiteral("/call"))) << "a call needs a signed-in account";
    EXPECT_FALSE(AppRouteConfig::isPublicRoute(QStringLiteral("/video"))) << "a chat's video needs a signed-in account";
    EXPECT_FALSE(AppRouteConfig::isPublicRoute(QStringLiteral("/group_chat"))) << "a conversation needs a signed-in account";
    EXPECT_FALSE(AppRouteConfig::isPublicRoute(QStringLiteral("/voice_note"))) << "a call for help's voice note needs a signed-in account";
    EXPECT_FALSE(AppRouteConfig::isPublicRoute(QStringLiteral("/place"))) << "a conversation's place needs a signed-in account";
    EXPECT_FALSE(AppRouteConfig::isPublicRoute(QStringLiteral("/call_history"))) << "the call history needs a signed-in account";
    EXPECT_FALSE(AppRouteConfig::isPublicRoute(QStringLiteral("/chat_information"))) << "what a chat holds needs a signed-in account";
    // A location is looked up and cannot be built from the name by one simple rule: the first
    // underscore here stands for a slash and the second for a hyphen, and "entry" lives at "/".
    EXPECT_EQ(AppRouteConfig::locationOf(QStringLiteral("settings_ptt_hotkey")), QStringLiteral("/settings/ptt-hotkey"));
    EXPECT_EQ(AppRouteConfig::locationOf(QStringLiteral("entry")), QStringLiteral("/"));
    EXPECT_EQ(AppRouteConfig::locationOf(QStringLiteral("settings_accessory_controls")), QStringLiteral("/settings/accessory-controls"));
}

TEST_F(RouterTest, goPushPopAndHistory)
{
    guard->trusted = guard->routable = guard->recoverable = true;
    // The guard is already signed in, yet the start stays on "/" because that location is not
    // redirected.
    router.start();
    EXPECT_EQ(stack(), QStringList { QStringLiteral("/") });
    // Replacing the history removes the "/" entry too, so going back cannot reach the entry
    // screen.
    router.goReplacingHistory(QStringLiteral("ptt"));
    EXPECT_EQ(stack(), QStringList { QStringLiteral("/ptt") });
    EXPECT_EQ(router.history(), QStringList { QStringLiteral("/ptt") });

    router.push(QStringLiteral("settings"));
    router.push(QStringLiteral("settings_tts"));
    EXPECT_EQ(stack(), (QStringList { QStringLiteral("/ptt"), QStringLiteral("/settings"), QStringLiteral("/settings/tts") }));
    router.pop();
    EXPECT_EQ(router.location(), QStringLiteral("/settings"));

    // go to a child route builds its parent below it.
    router.go(QStringLiteral("settings_sounds"));
    // The stack was "/ptt", "/settings" before this. A go rebuilds it from the route's own
    // parents, so "/ptt" is gone, whereas the pushes above had kept it at the bottom.
    EXPECT_EQ(stack(), (QStringList { QStringLiteral("/settings"), QStringLiteral("/settings/sounds") }));
    EXPECT_EQ(router.pages().last()->name(), QStringLiteral("settings_sounds"));
    EXPECT_EQ(router.pages().last()->kindName(), QStringLiteral("slide"));
    // Without a settings controller as extra, the settings home is shown.
    EXPECT_TRUE(router.pages().last()->screen().toString().endsWith(QStringLiteral("settings/SettingsPage.qml")));
    // Two pops on two pages leave one: the last page cannot be popped, so the stack does not run
    // empty.
    router.pop();
    router.pop();
    EXPECT_EQ(router.depth(), 1);
}

// A call for help: its countdown is pushed over the frame, the live screen takes the countdown's
// place only, and going back to the frame keeps the frame's page (with the asked-for tab).
TEST_F(RouterTest, pagesOverTheFrameAreReplacedAndLeftWithoutRebuildingIt)
{
    guard->trusted = guard->routable = guard->recoverable = true;
    router.go(QStringLiteral("ptt"));
    // Kept to compare by address later, since a rebuilt page would have the same location and pass
    // a check by name.
    RoutePage *frame = router.pages().first();
    router.push(QStringLiteral("sos"));
    // The stack goes from "/ptt", "/sos" to "/ptt", "/sos_speak": the top page and its history
    // entry are swapped while the page below is untouched.
    router.replaceTop(QStringLiteral("sos_speak"));
    EXPECT_EQ(stack(), (QStringList { QStringLiteral("/ptt"), QStringLiteral("/sos_speak") }));
    EXPECT_EQ(router.pages().first(), frame);
    EXPECT_EQ(router.history().last(), QStringLiteral("/sos_speak")) << "the countdown leaves no history entry";
    // The location is already at the bottom of the stack, so the page above is dropped and the new
    // query is put on the existing page instead of building another.
    router.go(QStringLiteral("ptt"), { { QStringLiteral("tab"), QStringLiteral("talk") } });
    ASSERT_EQ(router.depth(), 1);
    EXPECT_EQ(router.pages().first(), frame) << "the frame's page is kept";
    EXPECT_EQ(frame->queryParameter(QStringLiteral("tab")), QStringLiteral("talk"));
    // Alone on the stack, a replacement is a plain go.
    router.replaceTop(QStringLiteral("notices"));
    EXPECT_EQ(stack(), QStringList { QStringLiteral("/notices") });
}

TEST_F(RouterTest, unknownLocationsAndRedirectLoopsShowTheErrorPage)
{
    guard->trusted = guard->routable = true;
    // Both an unknown path and an unknown name end on a single error page, so a bad link still
    // leaves something on the stack.
    router.go(QStringLiteral("/nowhere"));
    ASSERT_EQ(router.depth(), 1);
    EXPECT_EQ(router.pages()[0]->name(), QStringLiteral("error"));
    router.go(QStringLiteral("no_such_name"));
    EXPECT_EQ(router.pages()[0]->name(), QStringLiteral("error"));

    // A guard whose answers flip on every read makes "/ptt" and "/server_setup" redirect into each other.
    struct Flipping final : RouteGuard
    {
        // Mutable because the guard's questions are const. Odd reads answer untrusted, which sends
        // "/ptt" to setup, and even reads answer trusted and signed in, which sends setup back to
        // "/ptt".
        mutable int reads = 0;
        bool hasTrustedActiveBootstrap() const override { return ++reads % 2 == 0; }
        bool hasRoutableSignedInAccount() const override { return true; }
        bool hasRecoverableCustomerSession() const override { return true; }
        bool isStoredGuestVisit() const override { return false; }
        bool mustChangePassword() const override { return false; }
        void clearStaleSignIn(bool) override { }
    };
    router.setGuard(std::make_shared<Flipping>());
    router.go(QStringLiteral("/ptt"));
    EXPECT_EQ(router.pages()[0]->name(), QStringLiteral("error"));
    // The router gives up after a bounded number of redirects and hands the reason to the error
    // page in its query.
    EXPECT_TRUE(router.pages()[0]->queryParameter(QStringLiteral("message")).startsWith(QStringLiteral("Too many redirects")));
}

TEST_F(RouterTest, sessionChangeRerunsTheRedirectForTheCurrentLocation)
{
    guard->trusted = guard->routable = guard->recoverable = true;
    router.go(QStringLiteral("ptt"));
    // With unchanged answers a refresh must leave the location alone; otherwise each session
    // change would disturb the page in use.
    router.refresh();
    EXPECT_EQ(router.location(), QStringLiteral("/ptt"));
    // Losing the routable account while on a private page makes the same refresh clear the sign-in
    // and move to setup.
    guard->routable = false;
    router.refresh();
    EXPECT_EQ(router.location(), QStringLiteral("/server_setup"));
    EXPECT_EQ(guard->clears, QList<bool> { true });
}

// A clearing that ends at once (the preferences answered from memory) fires the session change
// while the redirect that started it still runs: the refresh must wait for the move, not run the
// redirect again on the old location, or each clearing starts the next without end.
TEST_F(RouterTest, aClearingThatEndsAtOnceMovesOnceAndClearsOnce)
{
    guard->trusted = guard->routable = guard->recoverable = true;
    router.go(QStringLiteral("ptt"));
    int refreshes = 0;
    // The hook calls refresh from inside clearStaleSignIn, and so from inside the redirect that
    // the outer refresh started.
    guard->onClear = [&] {
        ++refreshes;
        // A failed ASSERT returns from this lambda, before the nested refresh. If the router did
        // re-enter, the recursion would stop at the tenth call and fail the test instead of
        // exhausting the stack.
        ASSERT_LT(refreshes, 10) << "the clearing re-entered the redirect";
        router.refresh();
    };
    guard->routable = false;
    router.refresh();
    EXPECT_EQ(router.location(), QStringLiteral("/server_setup"));
    EXPECT_EQ(guard->clears, QList<bool> { true });
    // One history entry shows that the postponed refresh ran on the new location and did not move
    // there a second time.
    EXPECT_EQ(router.history().count(QStringLiteral("/server_setup")), 1);
}
TEST_F(RouterTest, inputsFromQueryAndExtraNeverFailARoute)
{
    guard->trusted = guard->routable = true;
    struct Case
    {
        const char *location;
        const char *input;
        QVariant expected;
    };
    // A target has to be a number: "12" becomes a 64-bit integer, while "twelve" gives an invalid
    // value and the page still opens. Percent escapes are decoded, so "ABC%20D" reads "ABC D", and
    // the map is visible without being told.
    const Case cases[] = {
        { "/teammate_finder?target=12", "target", QVariant(qint64(12)) },
        { "/teammate_finder?target=twelve", "target", QVariant() },
        { "/teammate_finder", "target", QVariant() },
        { "/server_setup?import=ABC%20D&source=link", "import", QVariant(QStringLiteral("ABC D")) },
        { "/server_setup", "notice", QVariant() },
        { "/server_setup?notice=password_changed", "notice", QVariant(QStringLiteral("password_changed")) },
        { "/map", "visible", QVariant(true) },
        { "/chat", "participant", QVariant() },
    };
    for (const Case &c : cases) {
        // A signed-in account would be redirected from setup to "/ptt", and the private routes
        // would be redirected to setup without one, so the flag has to follow the location for the
        // page under test to open.
        guard->routable = QByteArray(c.location).startsWith("/server_setup") ? false : true;
        router.go(QString::fromLatin1(c.location));
        ASSERT_EQ(router.depth(), 1) << c.location;
        const QVariantMap inputs = router.pages()[0]->inputs();
        // Looking up a missing key also gives an invalid QVariant, so a row expecting one passes
        // whether the input is absent or present without a value.
        EXPECT_EQ(inputs.value(QString::fromLatin1(c.input)), c.expected) << c.location;
    }
    // A foreign object as extra of "/chat" gives the public chat.
    QObject foreign;
    // An extra of the wrong type is dropped and does not stop the route from opening.
    router.go(QStringLiteral("chat"), {}, QVariant::fromValue(&foreign));
    EXPECT_FALSE(router.pages()[0]->inputs().value(QStringLiteral("participant")).isValid());
    // A participant is handed to the screen as it came: a private chat with that person.
    Participant reza;
    reza.socketId = QStringLiteral("s-1");
    reza.name = QStringLiteral("Reza");
    router.go(QStringLiteral("chat"), {}, QVariant::fromValue(reza));
    EXPECT_EQ(router.pages()[0]->inputs().value(QStringLiteral("participant")).value<Participant>(), reza);
}

TEST_F(RouterTest, serverSetupPageIsKeptForTheSameImportAndRebuiltForAnother)
{
    int made = 0, closes = 0;
    // The factory is registered statically and captures this test's locals by reference, so it
    // must be taken out again before the test ends.
    AppRouteConfig::setProviderFactory(QStringLiteral("ServerConfigBloc"), [&] {
        ++made;
        return std::make_unique<StubBloc>(closes);
    });
    router.go(QStringLiteral("server_setup"), { { QStringLiteral("import"), QStringLiteral("A") } });
    RoutePage *first = router.pages()[0];
    // The import value is part of the page key, which decides whether a later go keeps the page or
    // builds a new one.
    EXPECT_EQ(first->pageKey(), QStringLiteral("merged_login_A"));
    // The provider makes its state holder on the first read only.
    EXPECT_EQ(made, 0);
    StateHolderBase *bloc = first->provided();
    EXPECT_EQ(first->provided(), bloc);
    EXPECT_EQ(made, 1);

    // The import is still A, so the key is unchanged: the page stays, with its state holder, and
    // just the query gains the source.
    router.go(QStringLiteral("server_setup"),
        { { QStringLiteral("import"), QStringLiteral("A") }, { QStringLiteral("source"), QStringLiteral("link") } });
    EXPECT_EQ(router.pages()[0], first);
    EXPECT_EQ(first->queryParameter(QStringLiteral("source")), QStringLiteral("link"));

    router.go(QStringLiteral("server_setup"), { { QStringLiteral("import"), QStringLiteral("B") } });
    EXPECT_NE(router.pages()[0], first);
    // The replaced page is deleted later through the event queue, so the queue has to be flushed
    // before its closing can be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The old page went, and closed what it provided.
    EXPECT_EQ(closes, 1);
    AppRouteConfig::setProviderFactory(QStringLiteral("ServerConfigBloc"), {});
}

TEST_F(RouterTest, theAccessoryControlsPageSlidesInWithItsScreen)
{
    guard->trusted = guard->routable = guard->recoverable = true;
    // Starting first gives the pushed page something to lie over, as in normal use.
    router.start();
    router.push(QStringLiteral("settings_accessory_controls"));
    auto *page = qobject_cast<RoutePage *>(router.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->name(), QStringLiteral("settings_accessory_controls"));
    EXPECT_EQ(page->kindName(), QStringLiteral("slide"));
    // Checks that the screen behind the route can really be found, which the name and the
    // transition do not show; a failure prints its URL.
    EXPECT_TRUE(page->screenAvailable()) << page->screen().toString().toStdString();
}
