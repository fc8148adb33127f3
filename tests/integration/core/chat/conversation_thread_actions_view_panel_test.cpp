// The real conversation thread and its view in a window over the panel: the secondary button
// opens the menu, holding a message chooses, the bars copy to the clipboard, and the
// delete dialog, the forward sheet, the person sheet and the information sheet are drawn from
// what the thread asks. Pictures of every look are saved for people to look at.
#include "core/chat/chat_media_store.h"
#include "core/localization/ptt_localizations.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_controller.h"

#include "chat_view_items.h"
#include "conversation_thread_panel.h"
#include "thread_view_window.h"
#include "ui_test.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace zelmor::testing {
namespace {

// Builds a thread that may read and write in the branch conversation, waits for its first load and
// puts it in a window, so a test starts with the messages listed. Tests act either by mouse and
// key on items found by object name, or by calling the thread directly, and then wait for the
// items to appear or go. The thread's choice of messages is shared state that carries over from
// one step of a test to the next. Each picture is taken while the thing it shows is still open,
// and Escape then clears it before the next step.
class ThreadActionViews : public ConversationThreadPanel
{
protected:
    void SetUp() override
    {
        ConversationThreadPanel::SetUp();
        ChatMediaStore::instance().attach(prefs);
        ChatThreadConfig config;
        config.scope = ChatScope::branch;
        config.canRead = true;
        config.canWrite = true;
        make(std::move(config), clock);
        // The first load is run to its end before the window opens, because the tests look
        // messages up in the loaded list at once.
        runUntilDone(thread->firstPaint());
        window = openThreadWindow(engine, thread.get());
        // A fatal failure here makes GoogleTest skip the test body, so the tests use the window
        // without checking it; TearDown still runs.
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // Light English is put back because tests and pictures change the look through the prefs.
        // The engine goes next, before the base's TearDown, since its window was given a bare
        // pointer to the thread.
        setLook(false, QStringLiteral("en"));
        engine.reset();
        ConversationThreadPanel::TearDown();
    }
    void setLook(bool dark, const QString &language) { setThreadLook(*prefs, dark, language); }
    void shoot(const QString &name)
    {
        saveEveryLook(window, name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }
    // Hidden items are passed over, so null means either that no item has the name or that none of
    // them is visible. The tests use it for both presence and absence.
    QQuickItem *first(const QString &name) const
    {
        const auto all = allIn(window->contentItem(), name);
        for (QQuickItem *item : all)
            if (item->isVisible())
                return item;
        return nullptr;
    }
    // The result of the wait is dropped and the item looked up again, so after 3 seconds without
    // it the caller gets null and has to check.
    QQuickItem *waitFor(const QString &name) const
    {
        waitUntil([&] { return first(name) != nullptr; }, 3000);
        return first(name);
    }
    // Clicks the middle of the item in window coordinates. The assertion leaves this helper alone:
    // with a null item the test is marked failed but carries on after the call.
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QTest::mouseClick(window, button, Qt::NoModifier, r.center().toPoint());
    }
    // Finds the first loaded message with exactly this body. Without one it records a failure and
    // returns 0, and the test goes on with that id.
    qint64 idOf(const QString &body) const
    {
        for (const ChatMessage &m : thread->loaded())
            if (m.body == body)
                return m.id;
        ADD_FAILURE() << "no message " << body.toStdString();
        return 0;
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
};

TEST_F(ThreadActionViews, TheMenuChoosesAndTheBarsCopyWhatWasChosen)
{
    const qint64 thanks = idOf(QStringLiteral("Thanks!"));
    const qint64 gate = idOf(QStringLiteral("Gate code changes on Monday."));
    click(first(QStringLiteral("bubble-%1").arg(thanks)), Qt::RightButton);
    ASSERT_TRUE(waitFor(QStringLiteral("message-menu-box")));
    QTest::qWait(400);
    shoot(QStringLiteral("thread-message-menu"));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return MessageMenu::shown() == nullptr; }, 3000));
    QTest::qWait(300);
    // What a long press on the bubble calls (the view's long press itself is not driven here).
    thread->holdMessage(thanks);
    ASSERT_TRUE(waitUntil([&] { return thread->choosing(); }, 3000));
    thread->toggleChosen(gate);
    ASSERT_EQ(thread->chosenIds().size(), 2);
    QTest::qWait(200);
    ASSERT_TRUE(first(QStringLiteral("choosing-bar")));
    EXPECT_TRUE(first(QStringLiteral("chosen-forward")));
    EXPECT_FALSE(first(QStringLiteral("choosing-more"))) << "More only for one";
    shoot(QStringLiteral("thread-choosing-bars"));
    // Emptied first, so that text left from earlier cannot pass for the copied messages.
    QGuiApplication::clipboard()->clear();
    click(first(QStringLiteral("choosing-copy")));
    // Copying ends the choosing, which serves here as the sign that the click was handled before
    // the clipboard is read.
    ASSERT_TRUE(waitUntil([&] { return !thread->choosing(); }, 3000));
    // Just the two bodies with one line break between them, without sender or time.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Thanks!\nGate code changes on Monday."));
}

TEST_F(ThreadActionViews, TheDialogAndSheetsDrawWhatTheThreadAsks)
{
    runUntilDone(prefs->setStringValue(QStringLiteral("room_name"), QStringLiteral("Gate")));
    ASSERT_TRUE(thread->messageById(idOf(QStringLiteral("On my way."))));
    // A copy, so it stays usable whatever later happens to the thread's list; the information step
    // at the end still needs it.
    const ChatMessage mine = *thread->messageById(idOf(QStringLiteral("On my way.")));
    thread->startChoosing(mine.id);
    thread->toggleChosen(idOf(QStringLiteral("Thanks!")));
    thread->deleteChosen();
    ASSERT_TRUE(waitFor(QStringLiteral("delete-go")));
    QTest::qWait(300);
    shoot(QStringLiteral("thread-delete-dialog"));
    // Escape answers the dialog without deleting, so both messages stay chosen for the forwarding
    // below.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return first(QStringLiteral("delete-go")) == nullptr; }, 3000)) << "Escape closes the dialog";
    QTest::qWait(300);

    thread->forwardChosen();
    ASSERT_TRUE(waitFor(QStringLiteral("forward-to-team")));
    QTest::qWait(300);
    shoot(QStringLiteral("thread-forward-sheet"));
    click(first(QStringLiteral("forward-to-person")));
    ASSERT_TRUE(waitFor(QStringLiteral("attach-contact-list")));
    QTest::qWait(400);
    shoot(QStringLiteral("thread-person-sheet"));
    // Escape dismisses the person sheet, and with it the forward sheet: nothing is passed on.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return first(QStringLiteral("attach-contact-list")) == nullptr; }, 3000));
    EXPECT_TRUE(waitUntil([&] { return first(QStringLiteral("forward-to-team")) == nullptr; }, 3000));
    // Leaving the sheets does not end the choosing, so it is stopped by hand before the
    // information sheet is asked for.
    EXPECT_TRUE(thread->choosing());
    QTest::qWait(300);
    thread->stopChoosing();

    // Five recipients in three states: i = 0 has read, i = 1 and 2 have only received, i = 3 and 4
    // have null for every time.
    QJsonArray people;
    const char *names[] = { "Nina North", "Omar Ode", "Pia Park", "Quinn Quay", "Rosa Ray" };
    for (int i = 0; i < 5; ++i)
        people << QJsonObject { { "user_id", 900 + i }, { "name", names[i] },
            { "delivered_at", i < 3 ? QJsonValue("2026-12-16T12:00:00Z") : QJsonValue() },
            { "read_at", i < 1 ? QJsonValue("2026-12-16T12:01:00Z") : QJsonValue() },
            { "read_ago", i < 1 ? QJsonValue("just now") : QJsonValue() },
            { "delivered_ago", i < 3 ? QJsonValue("2 min ago") : QJsonValue() } };
    // The totals are written by hand and have to agree with the loop above: 5 people, 3 with i < 3
    // delivered, 1 with i < 1 read.
    QJsonObject how { { "status", 200 },
        { "body",
            QJsonObject { { "ok", true },
                { "data",
                    QJsonObject {
                        { "recipients_total", 5 }, { "delivered_total", 3 }, { "read_total", 1 }, { "recipients", people } } } } },
        { "match", QJsonObject { { "path", "/api/customer/v1/chat/info" } } } };
    // Queued before the action, so that the answer is waiting when the sheet's request reaches the
    // panel.
    runUntilDone(PanelFixture::queueAnswer(how));
    thread->doWithMessage(mine, MessageAction::info);
    ASSERT_TRUE(waitFor(QStringLiteral("message-info-read")));
    QTest::qWait(300);
    EXPECT_TRUE(first(QStringLiteral("message-info-received")));
    // One row for each recipient, including the two whom nothing has reached.
    EXPECT_EQ(allIn(window->contentItem(), QStringLiteral("message-info-person")).size(), 5);
    shoot(QStringLiteral("thread-message-info"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return first(QStringLiteral("message-info-read")) == nullptr; }, 3000));
}

// Right to left the delete dialog turns round: its words align to the right, the box stands at
// the right of its label, and the answers run from the left.
TEST_F(ThreadActionViews, TheDeleteDialogRunsRightToLeftInPersian)
{
    // The question the thread asks for two messages that may go for everyone.
    Q_EMIT thread->deleteAsked(deleteQuestion(2, true, ChatScope::branch, {}).toMap());
    // The dialog comes from the emitted signal alone; no message is chosen in this test.
    QQuickItem *both = waitFor(QStringLiteral("delete-both-ways"));
    ASSERT_NE(both, nullptr);
    QTest::qWait(300);
    // The horizontal middle of a visible item in window coordinates, or -1 if there is none.
    const auto sceneX = [&](const char *name) {
        QQuickItem *item = first(QString::fromLatin1(name));
        return item ? item->mapToScene({ item->width() / 2, 0 }).x() : -1.0;
    };
    // The same open dialog is switched from English to Persian, so it has to turn round in place.
    for (const char *language : { "en", "fa" }) {
        SCOPED_TRACE(language);
        const bool rightToLeft = QLatin1String(language) == QLatin1String("fa");
        setLook(false, QString::fromLatin1(language));
        QTest::qWait(100);
        const int start = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        auto *label = both->property("contentItem").value<QQuickItem *>();
        auto *box = both->property("indicator").value<QQuickItem *>();
        ASSERT_TRUE(label && box);
        for (QQuickItem *words : { first(QStringLiteral("delete-title")), first(QStringLiteral("delete-question")), label }) {
            ASSERT_NE(words, nullptr);
            // The effective alignment is the one after mirroring; the plain property would give
            // the side as declared.
            EXPECT_EQ(words->property("effectiveHorizontalAlignment").toInt(), start) << words->objectName().toStdString();
        }
        // Comparing with rightToLeft checks both directions in one line. With the control running
        // from 100 to 300, its middle is 200: a box at 104 gives false, as English needs, and one
        // at 276 gives true, as Persian needs.
        EXPECT_EQ(box->mapToScene({ 0, 0 }).x() > both->mapToScene({ both->width() / 2, 0 }).x(), rightToLeft);
        EXPECT_EQ(sceneX("delete-go") < sceneX("delete-cancel"), rightToLeft);
        // The answers stand at the end: at the left, right to left.
        EXPECT_EQ(sceneX("delete-go") < both->mapToScene({ both->width() / 2, 0 }).x(), rightToLeft);
    }
    shoot(QStringLiteral("thread-delete-dialog-both-ways"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return first(QStringLiteral("delete-go")) == nullptr; }, 3000));
}

} // namespace
} // namespace zelmor::testing
