/*
 * Drives the state behind the sheet that invites somebody onto a channel, from typing a query to
 * asking a person found. Two kinds of time are at work: the typing delay runs on the fixture's
 * clock, which a test moves by hand, while directory answers and invitations finish in real time
 * and are waited for. A scripted directory records the queries it receives and decides how each is
 * answered. Failures are seen in two places, as toasts for the user and as errors caught by the
 * guarded zone's handler.
 */
#include "application/presentation/screens/ptt/widgets/put_somebody_on_the_channel_state.h"

#include "core/async/async.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/live_event_notifier.h"
#include "core/ptt/ptt_session_keys.h"

#include "active_server_fixture.h"

#include <QCoroTimer>

using namespace zelmor;
using zelmor::testing::waitUntil;

namespace {

// Reports an overlay as available without creating one, so toasts can be read from the
// notifications object with no window.
class PresentOverlay final : public ToastOverlay
{
public:
    bool available() const override { return true; }
    void ensureHost(AppNotifications &) override { }
};

// Plays nothing, says the app is on screen and hands back the fallback label, which leaves the
// notifier nothing outside the test to depend on.
class QuietNotifierNeighbours final : public NotifierNeighbours
{
public:
    void play(NotifierCue) override { }
    bool appOnScreen() const override { return true; }
    QString label(qint64, const QString &fallback) const override { return fallback; }
};

// A directory whose answers the test scripts: held queries wait until released.
class ScriptedMembers final : public MembersNeighbours
{
public:
    // The query is taken by value because the coroutine still reads it after being suspended.
    QCoro::Task<std::optional<QList<DirectoryMember>>> findPeople(QString query) override
    {
        // Recorded before the failure and the wait, so the list counts searches sent, whatever
        // became of them.
        queries << query;
        if (fails)
            throw StateError(QStringLiteral("no directory"));
        // Polls in real time, so a released query answers a few milliseconds later and only while
        // the event loop runs.
        while (held.contains(query))
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // A query with no scripted answer yields an empty optional, which means no answer at all
        // rather than an empty list of people.
        co_return answers.value(query);
    }
    QStringList queries;
    QSet<QString> held;
    QHash<QString, std::optional<QList<DirectoryMember>>> answers;
    bool fails = false;
};

class PutSomebodyOnTheChannelStateTest : public zelmor::testing::ActiveServerFixture
{
protected:
    void SetUp() override
    {
        ActiveServerFixture::SetUp();
        // The handler captures this fixture and is installed for the whole zone, so it must be
        // replaced before the fixture goes away.
        GuardedZone::setHandler([this](std::exception_ptr error, const QStringList &, const QString &) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                reported << QString::fromUtf8(e.what());
            }
        });
        PutSomebodyOnTheChannelState::Dependencies deps;
        // The fixture owns the preferences, so the shared pointer gets a deleter that does
        // nothing; the default one would delete an object it does not own.
        deps.prefs = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](SharedPrefsStorageService *) {});
        deps.members = members;
        deps.notifications = &toasts;
        deps.liveEvents = &notifier;
        deps.clock = &clock;
        sheet = std::make_unique<PutSomebodyOnTheChannelState>(deps);
    }
    void TearDown() override
    {
        // The sheet goes first, while its dependencies and the error handler are still in place.
        sheet.reset();
        GuardedZone::setHandler({});
    }
    // Reads visible toasts and then queued ones, so a message held back behind another is not
    // missed.
    QStringList toastTexts() const
    {
        QStringList texts;
        for (auto *toast : toasts.visibleToasts())
            texts << toast->message();
        for (auto *toast : toasts.queuedToasts())
            texts << toast->message();
        return texts;
    }
    static DirectoryMember member(qint64 id, const QString &name, std::optional<QString> team = std::nullopt)
    {
        return DirectoryMember { .id = id, .name = name, .team = std::move(team) };
    }

    std::shared_ptr<ScriptedMembers> members = std::make_shared<ScriptedMembers>();
    AppNotifications toasts { std::make_unique<PresentOverlay>(), clock, nullptr };
    // Built from the toasts and the clock, so it has to be declared after the toasts. The sheet
    // comes later still and is therefore destroyed before both.
    LiveEventNotifier notifier { toasts, std::make_shared<QuietNotifierNeighbours>(), clock };
    std::unique_ptr<PutSomebodyOnTheChannelState> sheet;
    QStringList reported;
};

} // namespace

// Short queries send nothing; typing sends one search 280 ms after the last change; an answer to
// an older query never replaces a later one.
TEST_F(PutSomebodyOnTheChannelStateTest, OneSearchAfterTypingStopsAndOnlyTheLatestAnswerCounts)
{
    EXPECT_EQ(sheet->view(), QStringLiteral("hint"));
    // Trimmed, these texts hold one letter at most. A full second is well past the 280 ms delay,
    // so an unchanged hint means that no search was waiting.
    for (const QString &text : { QStringLiteral("a"), QStringLiteral(" a"), QStringLiteral("a "), QStringLiteral("  ") }) {
        sheet->search(text);
        clock.advance(1000);
        EXPECT_EQ(sheet->view(), QStringLiteral("hint")) << text.toStdString();
    }
    EXPECT_TRUE(members->queries.isEmpty());

    members->answers.insert(QStringLiteral("sara"), QList<DirectoryMember> { member(7, QStringLiteral("Sara"), QStringLiteral("Blue")) });
    // Each change restarts the delay: 400 ms pass between the first text and the last, yet nothing
    // is sent. Only 279 + 1 ms after the final change does one query go out, trimmed to "sara".
    sheet->search(QStringLiteral("sa"));
    clock.advance(200);
    sheet->search(QStringLiteral("sar"));
    clock.advance(200);
    sheet->search(QStringLiteral(" sara "));
    // Progress shows from the moment of typing, before anything has been sent.
    EXPECT_EQ(sheet->view(), QStringLiteral("progress"));
    clock.advance(279);
    EXPECT_TRUE(members->queries.isEmpty());
    clock.advance(1);
    ASSERT_EQ(members->queries, QStringList { QStringLiteral("sara") });
    // Moving the clock only sends the query; its answer arrives through the event loop, hence the
    // real wait.
    ASSERT_TRUE(waitUntil([&] { return sheet->view() == QStringLiteral("results"); }));
    const QVariantMap row = sheet->results().at(0).toMap();
    EXPECT_EQ(row.value(QStringLiteral("name")).toString(), QStringLiteral("Sara"));
    EXPECT_EQ(row.value(QStringLiteral("team")).toString(), QStringLiteral("Blue"));
    EXPECT_EQ(row.value(QStringLiteral("initial")).toString(), QStringLiteral("S"));

    // A slow answer to "reza" arrives after the answer to "rez": the later query wins.
    members->held.insert(QStringLiteral("reza"));
    members->answers.insert(QStringLiteral("reza"), QList<DirectoryMember> { member(1, QStringLiteral("Reza Old")) });
    members->answers.insert(QStringLiteral("rez"), QList<DirectoryMember> { member(2, QStringLiteral("Rez New")) });
    sheet->search(QStringLiteral("reza"));
    clock.advance(280);
    sheet->search(QStringLiteral("rez"));
    clock.advance(280);
    ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
    members->held.clear();
    // The condition never holds, so this simply runs the event loop for 50 ms, long enough for the
    // held answer to wake from its 5 ms sleeps and be ignored.
    waitUntil([] { return false; }, 50);
    ASSERT_EQ(sheet->results().size(), 1);
    EXPECT_EQ(sheet->results().at(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("Rez New"));

    // No answer at all, and a search that cannot run, show the no-match line; the second is reported.
    sheet->search(QStringLiteral("zz"));
    clock.advance(280);
    ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
    EXPECT_EQ(sheet->view(), QStringLiteral("nobody"));
    EXPECT_EQ(sheet->nobodyText(), QStringLiteral("Nobody matches \"zz\"."));
    EXPECT_TRUE(reported.isEmpty());
    members->fails = true;
    sheet->search(QStringLiteral("yy"));
    clock.advance(280);
    ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
    EXPECT_EQ(sheet->view(), QStringLiteral("nobody"));
    EXPECT_EQ(reported.size(), 1);

    // Once closed, a waiting search never goes out.
    members->fails = false;
    // Counted before typing, so the final check does not depend on how many searches ran earlier.
    const auto sent = members->queries.size();
    sheet->search(QStringLiteral("late"));
    sheet->close();
    clock.advance(1000);
    EXPECT_EQ(members->queries.size(), sent);
}

TEST_F(PutSomebodyOnTheChannelStateTest, HeadingAndBadges)
{
    // The name is trimmed for the heading, and a blank one is treated like a missing one.
    for (const auto &[name, heading] : { std::pair { QStringLiteral(" Ops "), QStringLiteral("Ask somebody onto Ops") },
             std::pair { QString(), QStringLiteral("Ask somebody onto this channel") },
             std::pair { QStringLiteral("   "), QStringLiteral("Ask somebody onto this channel") } }) {
        sheet->setChannelName(name);
        EXPECT_EQ(sheet->heading(), heading);
    }
    // The first name starts with a thumb and a skin tone, two code points and four UTF-16 units,
    // which must stay together as one initial. The second name is blank and gets a question mark.
    members->answers.insert(QStringLiteral("team"),
        QList<DirectoryMember> {
            member(1, QStringLiteral("\U0001F44D\U0001F3FD Crew"), QStringLiteral("  ")), member(2, QStringLiteral(" ")) });
    sheet->search(QStringLiteral("team"));
    clock.advance(280);
    ASSERT_TRUE(waitUntil([&] { return sheet->resultCount() == 2; }));
    EXPECT_EQ(sheet->results().at(0).toMap().value(QStringLiteral("initial")).toString(), QStringLiteral("\U0001F44D\U0001F3FD"))
        << "the whole emoji, not half of its surrogate pair";
    EXPECT_EQ(sheet->results().at(0).toMap().value(QStringLiteral("team")).toString(), QString()) << "a blank team is no team";
    EXPECT_EQ(sheet->results().at(1).toMap().value(QStringLiteral("initial")).toString(), QStringLiteral("?"));
}

// Without a joined channel an ask does nothing at all; a failed ask offers "Ask" again with its
// toast; an answer after the sheet closed changes nothing.
TEST_F(PutSomebodyOnTheChannelStateTest, AsksNeedAChannelAndAFailureOffersTheAskAgain)
{
    members->answers.insert(QStringLiteral("sara"), QList<DirectoryMember> { member(7, QStringLiteral("Sara")) });
    sheet->search(QStringLiteral("sara"));
    clock.advance(280);
    ASSERT_TRUE(waitUntil([&] { return sheet->resultCount() == 1; }));

    sheet->ask(7);
    // Gives an invitation sent by mistake time to show itself before the checks that nothing
    // happened.
    waitUntil([] { return false; }, 30);
    EXPECT_FALSE(sheet->isAsked(7));
    EXPECT_TRUE(toastTexts().isEmpty());

    // Joined, but without a session token the invitation cannot go out.
    setString(PttSessionKeys::roomName, QStringLiteral(" ch-ops "));
    // Records the row's mark at each change signal. Looking only at the end would miss the brief
    // true, since the refusal sets it back to false. It is connected after the search, so row 0
    // exists.
    QList<bool> marks;
    QObject::connect(sheet.get(), &PutSomebodyOnTheChannelState::changed, sheet.get(),
        [&] { marks << sheet->results().at(0).toMap().value(QStringLiteral("asked")).toBool(); });
    sheet->ask(7);
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_EQ(marks, (QList<bool> { true, false })) << "the check mark shows at once and goes with the refusal";
    EXPECT_FALSE(sheet->isAsked(7));
    EXPECT_EQ(toastTexts(), QStringList { QStringLiteral("That invitation was not sent. Try again.") });

    // This ask would fail like the one before, but the sheet closes first, so the count stays at
    // the one earlier toast.
    sheet->ask(7);
    sheet->close();
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(toastTexts().size(), 1) << "no toast once the sheet is gone";
}
