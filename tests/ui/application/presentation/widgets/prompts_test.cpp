/*
 * Opens the prompts from C++ and checks the answer each way of closing them gives, then checks the
 * restriction notice against its store. A prompt is a coroutine: zt::begin starts it and hands
 * back the task, the test works the view that appears, and zt::runUntilDone waits for the result.
 * Between those steps the helpers wait for a view to appear or to be destroyed. Most tests also
 * save pictures in several themes and languages and go back to light English afterwards.
 */
#include "application/presentation/widgets/prompts/prompts.h"
#include "core/moderation/active_restriction.h"
#include "core/time/clock.h"

#include "../host_window.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Gives an empty string for a null item, so a missing label fails the comparison instead of
// crashing.
QString textOf(QQuickItem *item)
{
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
}

// Waits for a prompt's view to be on screen and settled.
QQuickItem *shown(const zt::Host &host, const QString &name)
{
    // Stays null if nothing fitting appears within 3 s, and callers check for that.
    QQuickItem *item = nullptr;
    zt::waitUntil(
        [&] {
            // Cleared on every poll, so a pointer from an earlier look is not kept after its item
            // has gone. An item without width has not been laid out yet and does not count.
            item = nullptr;
            for (auto *candidate : host.window->findChildren<QQuickItem *>(name)) {
                if (candidate->isVisible() && candidate->width() > 0)
                    item = candidate;
            }
            return item != nullptr;
        },
        3000);
    // A click aimed while the view is still moving could miss its button.
    QTest::qWait(300); // enter transitions
    return item;
}

// Waits until the object no longer exists; one that is merely hidden would still be found.
bool gone(const zt::Host &host, const QString &name)
{
    return zt::waitUntil([&] { return host.findObject(name) == nullptr; }, 3000);
}

} // namespace

TEST(Prompts, SignOutConfirmationResults)
{
    zt::Looks looks;
    // The page is empty because the prompts are opened on host.content() from C++.
    auto host = zt::hostWindow(QString());
    ASSERT_NE(host.window, nullptr);

    // Confirming, with the sentence for staying on no other account; in every look.
    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        // The task has to be started without waiting for it, since its answer comes only from the
        // click below.
        auto answer = zt::begin(confirmSignOut(host.content(), QStringLiteral("Sara"), false));
        QQuickItem *confirm = shown(host, QStringLiteral("sign-out-confirm-button"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_TRUE(textOf(host.find(QStringLiteral("sign-out-message"))).startsWith(QStringLiteral("You will need your password")));
        zt::saveScreenshot(host.window, QStringLiteral("prompt-sign-out") + look.suffix());
        zt::click(host.window, confirm);
        EXPECT_TRUE(zt::runUntilDone(answer, 3000));
        // The next round looks for the same names, so the old dialog must be gone before it opens
        // another.
        EXPECT_TRUE(gone(host, QStringLiteral("sign-out-confirm")));
    }
    looks.set(false, QStringLiteral("en"));

    // Moving to another account names it; "Stay signed in" gives false.
    auto stay = zt::begin(confirmSignOut(host.content(), QStringLiteral("Omid Rahimi"), true));
    QQuickItem *cancel = shown(host, QStringLiteral("sign-out-cancel"));
    ASSERT_NE(cancel, nullptr);
    // Compared with the function that builds the message, so the wording is not repeated here.
    EXPECT_EQ(textOf(host.find(QStringLiteral("sign-out-message"))), signOutMessage(QStringLiteral("Omid Rahimi"), true));
    zt::saveScreenshot(host.window, QStringLiteral("prompt-sign-out-other-account"));
    zt::click(host.window, cancel);
    EXPECT_FALSE(zt::runUntilDone(stay, 3000));

    // A tap outside gives false.
    auto outside = zt::begin(confirmSignOut(host.content(), QStringLiteral("Sara"), false));
    ASSERT_NE(shown(host, QStringLiteral("sign-out-confirm-button")), nullptr);
    // The window's corner lies outside the dialog.
    QTest::mouseClick(host.window, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(zt::runUntilDone(outside, 3000));
}

TEST(Prompts, HoldingOverlayCoversWhileTheActionRunsAndAlwaysGoes)
{
    zt::Looks looks;
    auto host = zt::hostWindow(QString());
    ASSERT_NE(host.window, nullptr);

    bool release = false;
    // Runs until the test sets `release`, so the overlay can be examined for as long as needed. A
    // coroutine lambda reaches its captures through the closure, which must therefore live until
    // the coroutine ends; the named variable outlives `held`.
    std::function<QCoro::Task<int>()> action = [&release]() -> QCoro::Task<int> {
        while (!release)
            co_await Clock::instance().delay(10);
        co_return 7;
    };
    auto held = zt::begin(runWhileHolding<int>(host.content(), action));
    ASSERT_NE(shown(host, QStringLiteral("holding-card")), nullptr);
    EXPECT_FALSE(held.isDone());
    // A tap on the barrier does not close it.
    QTest::mouseClick(host.window, Qt::LeftButton, {}, QPoint(5, 5));
    // Gives the overlay time to close, had the tap been taken as a dismissal; without the wait the
    // next check would prove little.
    QTest::qWait(200);
    EXPECT_NE(host.findObject(QStringLiteral("holding-overlay")), nullptr);
    looks.set(false, QStringLiteral("en"));
    zt::saveScreenshot(host.window, QStringLiteral("prompt-holding-light-en"));
    looks.set(true, QStringLiteral("fa"));
    zt::saveScreenshot(host.window, QStringLiteral("prompt-holding-dark-fa"));
    looks.set(false, QStringLiteral("en"));
    release = true;
    // The action's own result comes through the overlay unchanged.
    EXPECT_EQ(zt::runUntilDone(held, 3000), 7);
    EXPECT_TRUE(gone(host, QStringLiteral("holding-overlay")));

    // A failing action leaves no overlay and the caller gets the same error.
    std::function<QCoro::Task<void>()> failing = []() -> QCoro::Task<void> {
        // The delay makes the action suspend first, so the error is thrown after a wait and not
        // during the first call.
        co_await Clock::instance().delay(50);
        throw StateError(QStringLiteral("sign-out refused"));
    };
    auto failed = zt::begin(runWhileHolding<void>(host.content(), failing));
    try {
        zt::runUntilDone(failed, 3000);
        // Reached only if nothing was thrown. It records a failure without leaving the test, so
        // the overlay check below still runs.
        ADD_FAILURE() << "the error did not reach the caller";
    } catch (const StateError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("sign-out refused"));
    }
    EXPECT_TRUE(gone(host, QStringLiteral("holding-overlay")));

    // An overlay removed by someone else (a navigation reset) is left alone.
    bool done = false;
    // Deletes the overlay while the action is still running, so runWhileHolding has none left to
    // close when it ends. `done` shows that the action went on to its end after the deletion.
    std::function<QCoro::Task<void>()> resetting = [&host, &done]() -> QCoro::Task<void> {
        co_await Clock::instance().delay(100);
        delete host.findObject(QStringLiteral("holding-overlay"));
        done = true;
    };
    zt::runUntilDone(runWhileHolding<void>(host.content(), resetting), 3000);
    EXPECT_TRUE(done);
}

TEST(Prompts, PermissionSheets)
{
    zt::Looks looks;
    auto host = zt::hostWindow(QString());
    ASSERT_NE(host.window, nullptr);

    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        auto explained = zt::begin(PermissionSheets::explain(host.content()));
        QQuickItem *confirm = shown(host, QStringLiteral("permission-sheet-confirm"));
        ASSERT_NE(confirm, nullptr);
        ASSERT_NE(host.findObject(QStringLiteral("permission-explain-sheet")), nullptr);
        zt::saveScreenshot(host.window, QStringLiteral("prompt-permission-explain") + look.suffix());
        zt::click(host.window, confirm);
        // Confirming gives true; both "Not now" and a tap outside give false, so a caller cannot
        // tell those two apart.
        EXPECT_TRUE(zt::runUntilDone(explained, 3000));
    }
    looks.set(false, QStringLiteral("en"));

    // Not now, and dismissal by a tap outside.
    auto notNow = zt::begin(PermissionSheets::explain(host.content()));
    QQuickItem *dismiss = shown(host, QStringLiteral("permission-sheet-dismiss"));
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(textOf(dismiss), QStringLiteral("Not now"));
    zt::click(host.window, dismiss);
    EXPECT_FALSE(zt::runUntilDone(notNow, 3000));
    auto tapped = zt::begin(PermissionSheets::explain(host.content()));
    ASSERT_NE(shown(host, QStringLiteral("permission-sheet-confirm")), nullptr);
    // Near the window's corner, outside the sheet.
    QTest::mouseClick(host.window, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(zt::runUntilDone(tapped, 3000));

    // The settings guidance opens the settings only when chosen.
    int opened = 0;
    // The callback takes the place of opening the real settings, and the counter shows how often
    // it was called.
    auto guided = zt::begin(PermissionSheets::openSettingsGuidance(host.content(), [&opened] { ++opened; }));
    QQuickItem *open = shown(host, QStringLiteral("permission-sheet-confirm"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(host.findObject(QStringLiteral("permission-settings-sheet")), nullptr);
    EXPECT_EQ(textOf(open), QStringLiteral("Open Settings"));
    zt::saveScreenshot(host.window, QStringLiteral("prompt-permission-settings-light-en"));
    zt::click(host.window, open);
    EXPECT_TRUE(zt::runUntilDone(guided, 3000));
    EXPECT_EQ(opened, 1);
    auto declined = zt::begin(PermissionSheets::openSettingsGuidance(host.content(), [&opened] { ++opened; }));
    zt::click(host.window, shown(host, QStringLiteral("permission-sheet-dismiss")));
    EXPECT_FALSE(zt::runUntilDone(declined, 3000));
    // Still 1 from the accepted sheet above: declining did not call the callback.
    EXPECT_EQ(opened, 1);
}

TEST(Prompts, RestrictionNoticeFollowsTheStore)
{
    zt::Looks looks;
    auto &store = ActiveRestrictionStore::instance();
    // The store is shared by the whole process, so it is emptied before the window loads; a
    // restriction left by another test would show the notice too early.
    store.update(std::nullopt);
    auto host = zt::hostWindow(QStringLiteral(R"(
        Column {
            anchors.fill: parent; anchors.margins: 16; spacing: 12
            RestrictionNotice { width: parent.width }
            Label { objectName: "after-notice"; text: "Settings"; }
        })"));
    ASSERT_NE(host.window, nullptr);
    EXPECT_FALSE(host.find(QStringLiteral("restriction-notice"))->isVisible()) << "nothing held";

    ActiveRestriction r;
    r.id = 1;
    r.level = QStringLiteral("orange");
    r.label = QStringLiteral("Limited for 3 hours");
    r.reason = QStringLiteral("Repeated spam in channels");
    r.restricts = { QStringLiteral("talk"), QStringLiteral("channel_chat") };
    // 3 * 3600 + 30 = 10830 s. The 30 spare seconds keep the time left above three full hours
    // while the test runs; with exactly 10800 s, one second later only 10799 s would remain.
    r.endsAt = Clock::instance().now().addSecs(3 * 3600 + 30);
    store.update(r);
    QTest::qWait(50);
    ASSERT_TRUE(host.find(QStringLiteral("restriction-notice"))->isVisible());
    EXPECT_EQ(textOf(host.find(QStringLiteral("restriction-reason"))), r.reason);
    EXPECT_TRUE(textOf(host.find(QStringLiteral("restriction-time"))).endsWith(QStringLiteral("3 hours left")));
    // The two keys in `restricts` appear as phrases, in the order they were given.
    EXPECT_TRUE(textOf(host.find(QStringLiteral("restriction-blocks")))
                    .startsWith(QStringLiteral("While this lasts you cannot: talking on a channel, writing in channels.")));
    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        zt::saveScreenshot(host.window, QStringLiteral("restriction-orange") + look.suffix());
    }
    looks.set(false, QStringLiteral("en"));

    // Permanent, no reason, another level: the error colour and the block sign.
    ActiveRestriction other;
    // `reason` stays empty here, which must hide the reason line, and `permanent` replaces the
    // time left with a fixed sentence.
    other.id = 2;
    other.level = QStringLiteral("yellow");
    other.label = QStringLiteral("Account restricted");
    other.permanent = true;
    other.restricts = { QStringLiteral("calls") };
    store.update(other);
    QTest::qWait(50);
    EXPECT_FALSE(host.find(QStringLiteral("restriction-reason"))->isVisible());
    EXPECT_EQ(textOf(host.find(QStringLiteral("restriction-time"))), QStringLiteral("This does not end."));
    EXPECT_EQ(textOf(host.find(QStringLiteral("restriction-icon"))), QStringLiteral("\u2298"));
    // The accent is declared in QML, so it is read by name and converted to a QColor before the
    // comparison.
    EXPECT_EQ(QQmlProperty::read(host.find(QStringLiteral("restriction-card")), QStringLiteral("accent")).value<QColor>(),
        AppThemeBinding::instance().error());
    zt::saveScreenshot(host.window, QStringLiteral("restriction-permanent-light-en"));
    // The copy keeps `permanent` and the blocked calls; only the id, level, label and reason
    // change. This level is only pictured, with no checks of its own.
    ActiveRestriction red = other;
    red.id = 3;
    red.level = QStringLiteral("red");
    red.label = QStringLiteral("Suspended");
    red.reason = QStringLiteral("Threats against a member");
    store.update(red);
    looks.set(true, QStringLiteral("en"));
    zt::saveScreenshot(host.window, QStringLiteral("restriction-red-dark-en"));
    looks.set(false, QStringLiteral("en"));

    // Checks that the notice hides again once nothing is held, and leaves the shared store empty
    // for later tests.
    store.update(std::nullopt);
    QTest::qWait(50);
    EXPECT_FALSE(host.find(QStringLiteral("restriction-notice"))->isVisible());
}
