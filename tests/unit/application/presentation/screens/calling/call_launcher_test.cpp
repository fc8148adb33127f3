// The call launcher against the call endpoints of a scripted server and the process-wide guard.
#include "application/presentation/screens/calling/call_launcher.h"
#include "core/account_scope/session_keys.h"
#include "core/calling/active_call_guard.h"
#include "core/network/customer_api_client.h"
#include "core/notifications/app_notifications.h"

#include "../../../../core/calling/call_fakes.h"
#include "active_server_fixture.h"
#include "recording_socket_holder.h"

#include <QSignalSpy>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// The process-wide toasts keep the clock they were first made with: make them on the real one,
// not on a test's clock that ends with the test.
inline void toastsOnTheRealClock(zelmor::Clock &testClock)
{
    // With no instance set, the first instance() call builds the toasts on the real clock. The
    // test clock has to go in last, since the code under test should run on it, and the toasts
    // that already exist keep theirs.
    zelmor::Clock::setInstance(nullptr);
    zelmor::AppNotifications::instance();
    zelmor::Clock::setInstance(&testClock);
}

// The asking screen: answers the question as told and records the calls it was shown.
class ScriptedAsker final : public QObject, public CallAsker
{
public:
    bool yes = true;
    bool canShow = true;
    // While held, the question waits until answer().
    bool hold = false;
    QList<QVariantMap> asked;
    QList<CallState> shown;
    // Handle of a confirmCall() suspended under hold. It is null while nothing waits, which makes
    // answer() do nothing.
    std::coroutine_handle<> waiting;

    QCoro::Task<bool> confirmCall(QVariantMap content) override
    {
        // The question is recorded before any wait, so a test can look at asked while the question
        // is still open. The reply is read after the wait, so yes may still be changed in between.
        asked << content;
        if (hold) {
            Awaiter awaiter { this };
            co_await awaiter;
        }
        co_return yes;
    }
    QCoro::Task<bool> showCall(CallState call) override
    {
        // The call is recorded even when canShow is false, so shown counts the attempts to show a
        // call, not the screens that opened.
        shown << call;
        co_return canShow;
    }
    // A QObject can be watched for its destruction, which a plain interface cannot. The tests
    // below destroy the asker in the middle of a launch and expect the launch to notice.
    QObject *askerObject() override { return this; }
    void answer()
    {
        // The handle is cleared before it is resumed, because the resumed code may run on and
        // store a new one. Clearing it afterwards would lose that new handle, and a second
        // answer() would resume a coroutine that has already moved on.
        auto handle = std::exchange(waiting, nullptr);
        if (handle)
            handle.resume();
    }

private:
    // Suspends every time, since await_ready() is false, and leaves the handle with the asker.
    // Nothing else resumes it, so a test that sets hold must call answer() for the launch to go
    // on.
    struct Awaiter
    {
        ScriptedAsker *owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner->waiting = handle; }
        void await_resume() const noexcept { }
    };
};

// The peer id is fixed at 12, the same as the default user id of call(). Both arguments go into
// the JSON unescaped, so they must not hold quotes or backslashes.
QByteArray callBody(const char *id, const char *status)
{
    return QByteArray(R"({"data": {"call_id": ")") + id + R"(", "rtc_room": "room", "peer_id": 12, "peer_name": "Ana", "status": ")"
        + status + R"("}})";
}

class CallLauncherTest : public ActiveServerFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the steps below use its clock and prefs. The
        // client, the guard and the toasts are shared by the whole process, so each is reset here
        // and starts empty whatever ran before.
        ActiveServerFixture::SetUp();
        toastsOnTheRealClock(clock);
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(prefs)->addInterceptor(server);
        ActiveCallGuard::instance().attach(sharedPrefs);
        ActiveCallGuard::instance().reset();
        AppNotifications::instance().setOverlay(std::make_unique<PresentToastOverlay>());
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        // These objects outlive the fixture. A call left in the guard or an old toast would
        // otherwise show up in the next test's checks.
        ActiveCallGuard::instance().reset();
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(nullptr);
        CustomerApiClient::instance().reset();
    }
    void call(ScriptedAsker &asker, qint64 userId = 12)
    {
        // Blocks until the launch has ended, so the asker may be a local of the test. A launch
        // that has to stop halfway, with a held question or a held reply, is started with begin()
        // instead.
        runUntilDone(CallLauncher::confirmAndCall(asker, sharedPrefs, QStringLiteral("Ana"), userId));
    }
    [[nodiscard]] QStringList toasts() const { return toastTexts(AppNotifications::instance()); }

    std::shared_ptr<CallsServer> server = std::make_shared<CallsServer>();
    // The deleter does nothing because prefs belongs to the fixture; the default one would delete
    // an object this pointer does not own.
    std::shared_ptr<SharedPrefsStorageService> sharedPrefs { &prefs, [](SharedPrefsStorageService *) {} };
};

} // namespace

TEST(CallLauncherTextTest, NineCodesAndTheFallbacks)
{
    // The first nine codes have words of their own. The last three, which are the plain failure,
    // an unknown code and no code at all, get the fallback that was passed in.
    const struct
    {
        std::optional<QString> code;
        const char *one;
    } cases[] = {
        { QStringLiteral("customer_call_placing_off"), "Calling is turned off for your account." },
        { QStringLiteral("customer_call_callee_unavailable"), "This person cannot receive calls right now." },
        { QStringLiteral("customer_call_bad_callee"), "This person cannot be called." },
        { QStringLiteral("customer_call_already_active"), "Finish the call you are on first." },
        { QStringLiteral("customer_call_not_while_on_channel"), "This person does not take calls while they are on a channel." },
        { QStringLiteral("customer_group_call_off"), "Group calling is turned off for your account." },
        { QStringLiteral("customer_group_call_needs_two"), "Pick at least two people for a group call." },
        { QStringLiteral("customer_group_call_no_reachable"), "None of the people you picked can join a call right now." },
        { QStringLiteral("not_signed_in"), "Please sign in again." },
        { QStringLiteral("call_failed"), "Could not place the call." },
        { QStringLiteral("something_new"), "Could not place the call." },
        { std::nullopt, "Could not place the call." },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CallLauncher::errorText(c.code, CallLauncher::oneFallback), QString::fromUtf8(c.one))
            << c.code.value_or("none").toStdString();
    // The same code gives other words here, so the wording for call_failed comes from the caller's
    // fallback and not from a fixed entry.
    EXPECT_EQ(CallLauncher::errorText(QStringLiteral("call_failed"), CallLauncher::groupFallback),
        QStringLiteral("Could not start the group call."));
}

TEST_F(CallLauncherTest, AConfirmedCallIsStartedMarkedAndShown)
{
    server->answer(200, callBody("c-1", "ringing"));
    ScriptedAsker asker;
    call(asker);
    ASSERT_EQ(asker.asked.size(), 1);
    EXPECT_EQ(asker.asked[0].value(QStringLiteral("title")).toString(), QStringLiteral("Call Ana?"));
    EXPECT_EQ(asker.asked[0].value(QStringLiteral("body")).toString(), QStringLiteral("Are you sure you want to place this call?"));
    ASSERT_EQ(asker.shown.size(), 1);
    EXPECT_EQ(asker.shown[0].callId, QStringLiteral("c-1"));
    // A call to one person is still ringing after the start, so the guard offers an answer. A
    // started group call, in the last test, leaves this false.
    EXPECT_TRUE(ActiveCallGuard::instance().shouldOfferAnswer());
    EXPECT_EQ(server->lastBody().value(QStringLiteral("callee_user_id")).toLongLong(), 12);
    EXPECT_FALSE(CallLauncher::launching());
}

TEST_F(CallLauncherTest, RefusalsAndNoAnswerAreWordedAndNothingIsShown)
{
    // A code with its own words, a code nobody knows, and a failure that carries no code.
    const struct
    {
        int status;
        const char *body;
        const char *text;
    } cases[] = {
        { 403, R"({"error": {"code": "customer_call_not_while_on_channel"}})",
            "This person does not take calls while they are on a channel." },
        { 403, R"({"error": {"code": "customer_new_rule"}})", "Could not place the call." },
        { 500, R"({})", "Could not place the call." },
    };
    for (const auto &c : cases) {
        // Toasts from the case before would stay in the list, and the check below wants exactly
        // one.
        AppNotifications::instance().clear();
        server->answer(c.status, c.body);
        ScriptedAsker asker;
        call(asker);
        EXPECT_TRUE(asker.shown.isEmpty());
        EXPECT_EQ(toasts(), QStringList { QString::fromUtf8(c.text) }) << c.body;
        // A refused start must leave the guard free. A call still held there would send the next
        // case into the busy check instead of a plain start.
        EXPECT_TRUE(ActiveCallGuard::instance().canStartCall());
    }
    ScriptedAsker saysNo;
    saysNo.yes = false;
    // The three cases above already sent requests, so the count is compared with its earlier value
    // and not with zero.
    const int before = int(server->seen.size());
    call(saysNo);
    EXPECT_EQ(server->seen.size(), before);
}

TEST_F(CallLauncherTest, NoTokenAsksToSignInAgain)
{
    // A token of nothing but a space counts as no token.
    setSecure(SessionKeys::apiToken, QStringLiteral(" "));
    ScriptedAsker asker;
    call(asker);
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Please sign in again.") });
}

TEST_F(CallLauncherTest, TheBusyCheckAsksTheServerAboutTheHeldCall)
{
    // Puts a call in the guard that this launcher did not start. The launcher then asks the server
    // about old-1 before it asks the user anything.
    ActiveCallGuard::instance().ringing(QStringLiteral("old-1"));
    // The old call still rings: refused without asking.
    server->answer(200, callBody("old-1", "ringing"));
    ScriptedAsker refused;
    call(refused);
    EXPECT_TRUE(refused.asked.isEmpty());
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Finish the call you are on first.") });
    // The server says it was missed: the guard is freed and the new call goes ahead.
    server->answers = { { 200, callBody("old-1", "missed") }, { 200, callBody("c-2", "ringing") } };
    // The two replies are used in order: "missed" answers the check on old-1 and frees the guard,
    // then "ringing" answers the start of c-2.
    ScriptedAsker goesAhead;
    call(goesAhead);
    ASSERT_EQ(goesAhead.shown.size(), 1);
    EXPECT_EQ(goesAhead.shown[0].callId, QStringLiteral("c-2"));
}

TEST_F(CallLauncherTest, ACallThatWillNotBeShownIsEnded)
{
    // The screen went away while the start ran.
    server->answer(200, callBody("c-3", "ringing"));
    server->hold = true;
    auto gone = std::make_unique<ScriptedAsker>();
    auto launch = begin(CallLauncher::confirmAndCall(*gone, sharedPrefs, QStringLiteral("Ana"), 12));
    // Waits until the start request is out. The question has been answered by then, so removing
    // the asker now tests a loss during the start and not during the question.
    waitUntil([&] { return server->inFlight == 1; });
    gone.reset();
    // The hold is lifted before the release, because the launch goes on to send an end request,
    // and that one must be answered too.
    server->hold = false;
    server->release();
    runUntilDone(launch);
    EXPECT_EQ(server->lastPath(), QStringLiteral("/api/customer/v1/calls/c-3/end"));
    EXPECT_TRUE(ActiveCallGuard::instance().canStartCall());
    // With the asking screen gone, the call is ended without a toast.
    EXPECT_TRUE(toasts().isEmpty());

    // A 2xx answer that is no readable call but names one.
    server->answer(200, R"({"data": {"call_id": "c-4", "peer_id": "twelve"}})");
    // The peer id is text, so the reply cannot be read as a call, yet its call_id is enough to end
    // c-4 on the server. Without that the other side would go on ringing.
    ScriptedAsker asker;
    call(asker);
    EXPECT_TRUE(asker.shown.isEmpty());
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-4/end")), 1);
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Could not place the call.") });

    // The call screen could not be pushed.
    AppNotifications::instance().clear();
    server->answer(200, callBody("c-5", "ringing"));
    ScriptedAsker cannotShow;
    cannotShow.canShow = false;
    call(cannotShow);
    EXPECT_EQ(server->count(QStringLiteral("/calls/c-5/end")), 1);
    // The start itself succeeded, so the guard has to be freed again when the screen cannot be
    // shown.
    EXPECT_TRUE(ActiveCallGuard::instance().canStartCall());
}

TEST_F(CallLauncherTest, OneLaunchAtATime)
{
    server->answer(200, callBody("c-6", "ringing"));
    ScriptedAsker first;
    first.hold = true;
    // Started with begin(), since the held question would keep runUntilDone() waiting for an
    // answer that only comes further down.
    auto launch = begin(CallLauncher::confirmAndCall(first, sharedPrefs, QStringLiteral("Ana"), 12));
    EXPECT_TRUE(CallLauncher::launching());
    ScriptedAsker second;
    call(second);
    // The second launch ends at once without a question. It is dropped, not queued: after the
    // first one finishes there is still a single start request.
    EXPECT_TRUE(second.asked.isEmpty());
    first.answer();
    runUntilDone(launch);
    EXPECT_EQ(server->count(QStringLiteral("/calls/start")), 1);
    EXPECT_EQ(first.shown.size(), 1);
    EXPECT_FALSE(CallLauncher::launching());
}

// The view that asked goes (its page closed) while its question is open: the launch ends and
// the next one is not held back.
TEST_F(CallLauncherTest, AViewThatGoesWhileAskingEndsItsLaunch)
{
    auto view = std::make_unique<CallLauncherController>();
    // The real controller asks by emitting confirmWanted, so the signal tells when the question is
    // open.
    QSignalSpy asked(view.get(), &CallLauncherController::confirmWanted);
    auto launch = begin(CallLauncher::confirmAndCall(*view, sharedPrefs, QStringLiteral("Ana"), 12));
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_TRUE(CallLauncher::launching());
    view.reset();
    runUntilDone(launch, 2000);
    EXPECT_FALSE(CallLauncher::launching());
    // Losing the view counts as no consent: nothing was sent to the server.
    EXPECT_TRUE(server->seen.isEmpty());

    server->answer(200, callBody("c-7", "ringing"));
    ScriptedAsker next;
    // If the launching mark had stayed set, this launch would be dropped without a question, as in
    // the test above.
    call(next);
    ASSERT_EQ(next.shown.size(), 1);
    EXPECT_EQ(next.shown[0].callId, QStringLiteral("c-7"));
}

TEST_F(CallLauncherTest, AGroupNeedsTwoAndStartsAnswered)
{
    ScriptedAsker one;
    // One picked person is refused before the question and before any request, so the server's own
    // rule is not needed for it.
    runUntilDone(CallLauncher::confirmAndStartGroup(one, sharedPrefs, { 5 }));
    EXPECT_TRUE(one.asked.isEmpty());
    EXPECT_TRUE(server->seen.isEmpty());
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Pick at least two people for a group call.") });

    server->answer(200, R"({"data": {"rtc_room": "g-1", "peers": [{}, {}]}})");
    ScriptedAsker two;
    runUntilDone(CallLauncher::confirmAndStartGroup(two, sharedPrefs, { 5, 9 }));
    ASSERT_EQ(two.asked.size(), 1);
    // The 2 comes from the picked ids 5 and 9, because the question is asked before the server has
    // replied with its peers.
    EXPECT_EQ(two.asked[0].value(QStringLiteral("title")).toString(), QStringLiteral("Start a group call with 2 people?"));
    ASSERT_EQ(two.shown.size(), 1);
    // The group's starter is in the call from the beginning: the guard is taken, but there is no
    // ringing call to answer.
    EXPECT_FALSE(ActiveCallGuard::instance().canStartCall());
    EXPECT_FALSE(ActiveCallGuard::instance().shouldOfferAnswer());
}
