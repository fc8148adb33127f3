// The user's road through a group conversation on the real group chat page over the panel, by
// mouse only: the menu's quick reaction and the same one again, pinning, the information sheet,
// reading aloud and saving from the menu; holding a message to choose it and tapping to choose
// more, passing the chosen on to a person picked in the person sheet, deleting for everyone
// through the dialog's box and from the user's copy; a message that offers nothing opens no menu.
// Under a private X server, what the copy button puts on the clipboard is read back by another
// program.
#include "application/presentation/screens/chat/group_chat_page.h"
#include "application/presentation/screens/chat/widgets/message_menu.h"
#include "core/chat/attachment_opener.h"
#include "core/di/service_locator.h"
#include "core/services/tts/tts_service.h"
#include "core/theme/app_theme.h"

#include "chat_view_items.h"
#include "conversation_thread_panel.h"
#include "said_aloud.h"
#include "thread_view_window.h"
#include "ui_test.h"
#include "under_x.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::testing {
namespace {

class ThreadRoad : public ConversationThreadPanel
{
protected:
    static constexpr qint64 group = 53;

    void SetUp() override
    {
        // Saved pictures go to the received folder under the home folder: a home of its own.
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        // The desktop's opener: this platform has no desktop services, so the thread starts
        // "xdg-open" with the saved file; this one writes down what it was given.
        path = qgetenv("PATH");
        QDir(home.path()).mkpath(QStringLiteral("bin"));
        QFile opener(home.filePath(QStringLiteral("bin/xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(home.filePath(QStringLiteral("launched"))).toUtf8());
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", home.filePath(QStringLiteral("bin")).toUtf8() + ':' + path);
        ConversationThreadPanel::SetUp();
        auto owned = std::make_unique<SaidAloud>();
        said = owned.get();
        sl().forget<TtsService>();
        sl().registerSingleton<TtsService>(std::make_shared<TtsService>(*prefs, std::move(owned), std::make_shared<NoDucking>(), clock));
    }
    void TearDown() override
    {
        engine.reset();
        sl().forget<TtsService>();
        qputenv("PATH", path);
        ConversationThreadPanel::TearDown();
    }
    qint64 say(const QString &login, const QString &body, double minutesAgo, QJsonObject fields = {})
    {
        fields.insert(QStringLiteral("login"), login);
        fields.insert(QStringLiteral("scope"), QStringLiteral("group"));
        fields.insert(QStringLiteral("group_id"), group);
        fields.insert(QStringLiteral("body"), body);
        fields.insert(QStringLiteral("at"), clock.nowUtc().addMSecs(qint64(-minutesAgo * 60'000)).toString(Qt::ISODateWithMs));
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"), fields))
            .toObject()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    // What the desktop's opener was given, one path a line.
    QStringList launched() const
    {
        QFile file(home.filePath(QStringLiteral("launched")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The group page in a window of its own.
    ConversationThread *openPage()
    {
        auto *controller = openGroupPageWindow(engine, group, QStringLiteral("Gate crew"));
        auto *thread = controller ? qobject_cast<ConversationThread *>(controller->thread()) : nullptr;
        if (!thread)
            return nullptr;
        runUntilDone(thread->firstPaint());
        QMetaObject::invokeMethod(findShown(window()->contentItem(), QStringLiteral("chat-thread")), "positionViewAtEnd");
        QTest::qWait(300);
        return thread;
    }
    QQuickWindow *window() const
    {
        return engine && !engine->rootObjects().isEmpty() ? qobject_cast<QQuickWindow *>(engine->rootObjects().first()) : nullptr;
    }
    QQuickItem *shown(const QString &name) const { return findShown(window()->contentItem(), name); }
    QQuickItem *waitFor(const QString &name) const
    {
        waitUntil([&] { return shown(name) != nullptr; }, 4000);
        return shown(name);
    }
    QPoint centreOf(QQuickItem *item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
    void click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        QTest::mouseClick(window(), button, Qt::NoModifier, centreOf(item));
    }
    void click(const QString &name)
    {
        QQuickItem *item = waitFor(name);
        ASSERT_TRUE(item) << name.toStdString();
        click(item);
    }
    // Held well past the desktop's press-and-hold time.
    void hold(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        const QPoint at = centreOf(item);
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, at);
        const int held = QGuiApplication::styleHints()->mousePressAndHoldInterval() + 800;
        QTest::qWait(held);
        // The delay moves the release's time stamp on: the tap handler reads how long the press
        // was held from the stamps, and a release stamped 1 ms after its press is also a tap.
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at, held);
    }
    QQuickItem *bubble(qint64 id) const { return shown(QStringLiteral("bubble-%1").arg(id)); }
    // The menu of a message, opened with the secondary button; null when none came.
    QQuickItem *menuOn(qint64 id)
    {
        QQuickItem *b = bubble(id);
        if (!b)
            return nullptr;
        click(b, Qt::RightButton);
        if (!waitUntil([&] { return shown(QStringLiteral("message-menu-box")) != nullptr; }, 3000))
            return nullptr;
        QTest::qWait(400); // the menu's entrance
        return shown(QStringLiteral("message-menu-box"));
    }
    void menuRow(MessageAction action)
    {
        click(QStringLiteral("menu-row-%1").arg(int(action)));
        waitUntil([&] { return MessageMenu::shown() == nullptr; }, 3000);
        QTest::qWait(200);
    }
    QQuickItem *quickMark(const QString &emoji) const
    {
        for (QQuickItem *mark : allIn(window()->contentItem(), QStringLiteral("quick-mark")))
            if (QQmlProperty::read(mark, QStringLiteral("emoji")).toString() == emoji)
                return mark;
        return nullptr;
    }
    QString text(const QString &name, const char *property = "text") const
    {
        QQuickItem *item = shown(name);
        return item ? QQmlProperty::read(item, QLatin1String(property)).toString() : QStringLiteral("<not shown>");
    }
    static QJsonObject bodyOf(const QJsonObject &request) { return request.value(QStringLiteral("body")).toObject(); }
    static QStringList toasts() { return toastTexts(AppNotifications::instance()); }

    QTemporaryDir home;
    SaidAloud *said = nullptr;
    QByteArray path;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

TEST_F(ThreadRoad, TheMenuReactsPinsInformsReadsAloudAndSaves)
{
    const qint64 words = say("chief", "Relief arrives at six.", 30, { { "rights", QJsonObject { { "info", true } } } });
    const qint64 bare = say("chief", "", 20,
        { { "rights",
            QJsonObject { { "reply", false }, { "quote", false }, { "forward", false }, { "copy", false }, { "delete_for_me", false },
                { "select", false }, { "react", false }, { "pin", false }, { "save", false } } } });
    const qint64 gate = say("crew.one", "", 10,
        { { "kind", "image" }, { "has_image", true },
            { "media", QJsonObject { { "id", 601 }, { "kind", "image" }, { "url", "/chat/media/601" } } },
            { "attachment", QJsonObject { { "kind", "image" }, { "mime", "image/png" }, { "name", "fence.png" } } } });
    ConversationThread *thread = openPage();
    ASSERT_TRUE(thread);

    // A message that grants nothing and says nothing opens no menu.
    ASSERT_TRUE(bubble(bare));
    click(bubble(bare), Qt::RightButton);
    QTest::qWait(500);
    EXPECT_EQ(shown(QStringLiteral("message-menu-box")), nullptr);

    // A quick reaction goes to the panel; the same one again takes it back.
    clearLog();
    ASSERT_TRUE(menuOn(words));
    click(quickMark(QStringLiteral("🙏")));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/react")).size() == 1; }));
    EXPECT_EQ(bodyOf(requestsTo(QStringLiteral("/chat/react")).first()).value("emoji").toString(), QStringLiteral("🙏"));
    ASSERT_TRUE(waitUntil([&] { return thread->heldMarks().isEmpty() && thread->reactionsOf(words).size() == 1; }));
    ASSERT_TRUE(menuOn(words));
    click(quickMark(QStringLiteral("🙏")));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/react")).size() == 2; }));
    EXPECT_EQ(bodyOf(requestsTo(QStringLiteral("/chat/react")).last()).value("emoji").toString(), QString());
    runUntilDone(thread->refresh());
    EXPECT_TRUE(thread->reactionsOf(words).isEmpty()) << "the panel took it back";

    // Pinned from the menu: the pinned bar names it; unpinned: the bar goes.
    ASSERT_TRUE(menuOn(words));
    menuRow(MessageAction::pin);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("pinned-bar")) != nullptr; }, 5000));
    EXPECT_TRUE(text(QStringLiteral("pinned-line")).contains(QStringLiteral("Relief arrives at six.")))
        << text("pinned-line").toStdString();
    ASSERT_TRUE(menuOn(words));
    menuRow(MessageAction::unpin);
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("pinned-bar")) == nullptr; }, 5000));

    // Message info from a panel fixture: 5 recipients, 3 received, 1 read.
    QJsonArray people;
    for (int i = 0; i < 5; ++i)
        people << QJsonObject { { "user_id", 900 + i }, { "name", QStringLiteral("Person %1").arg(i) },
            { "delivered_at", i < 3 ? QJsonValue("2026-12-16T12:00:00Z") : QJsonValue() },
            { "read_at", i < 1 ? QJsonValue("2026-12-16T12:01:00Z") : QJsonValue() },
            { "read_ago", i < 1 ? QJsonValue("just now") : QJsonValue() },
            { "delivered_ago", i < 3 ? QJsonValue("2 min ago") : QJsonValue() } };
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/chat/info" } } }, { "status", 200 },
        { "body",
            QJsonObject { { "ok", true },
                { "data",
                    QJsonObject {
                        { "recipients_total", 5 }, { "delivered_total", 3 }, { "read_total", 1 }, { "recipients", people } } } } } }));
    ASSERT_TRUE(menuOn(words));
    menuRow(MessageAction::info);
    ASSERT_TRUE(waitFor(QStringLiteral("message-info-read")));
    EXPECT_EQ(text(QStringLiteral("message-info-read"), "label"), QStringLiteral("Read 1/5"));
    EXPECT_EQ(text(QStringLiteral("message-info-received"), "label"), QStringLiteral("Received 3/5"));
    EXPECT_EQ(allIn(window()->contentItem(), QStringLiteral("message-info-person")).size(), 5);
    // Dismissed by a press above the sheet.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(window()->width() / 2, 30));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("message-info-read")) == nullptr; }, 3000));
    QTest::qWait(400); // the sheet's way out

    // Read it out: one sentence through the speech service.
    ASSERT_TRUE(menuOn(words));
    menuRow(MessageAction::speak);
    ASSERT_TRUE(waitUntil([&] { return said->spoken.size() == 1; }, 3000));
    EXPECT_TRUE(said->spoken.first().endsWith(QStringLiteral("Relief arrives at six."))) << said->spoken.first().toStdString();

    // Save: kept in the received folder under its own name, then handed on.
    runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", QStringLiteral("/api/customer/v1/chat/image/%1").arg(gate) } } },
            { "status", 200 }, { "body", QJsonObject { { "fence", 1 } } } }));
    ASSERT_TRUE(menuOn(gate));
    menuRow(MessageAction::save);
    ASSERT_TRUE(waitUntil([&] { return launched().size() == 1; }, 5000));
    EXPECT_EQ(launched().first(), AttachmentOpener::defaultReceivedFolder() + QStringLiteral("/fence.png"));
    QFile kept(launched().first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"fence\":1"));
    EXPECT_TRUE(waitUntil([] { return toasts().contains(QStringLiteral("Saved and opened the picture")); }, 3000));
}

TEST_F(ThreadRoad, HoldingChoosesTapsChooseMoreAndTheChosenGoOnOrGo)
{
    const qint64 a = say("chief", "Ladder is at gate two.", 40);
    const qint64 b = say("crew.one", "Lamp at gate three is out.", 30);
    const qint64 mine = say("operator", "I will take the ladder.", 20, { { "rights", QJsonObject { { "delete", true } } } });
    const qint64 theirs = say("crew.two", "Coffee is on.", 10);
    ConversationThread *thread = openPage();
    ASSERT_TRUE(thread);

    // A hold chooses; taps while choosing toggle.
    hold(bubble(a));
    ASSERT_TRUE(waitUntil([&] { return thread->choosing(); }, 3000));
    ASSERT_TRUE(waitFor(QStringLiteral("choosing-bar")));
    click(bubble(b));
    EXPECT_TRUE(waitUntil([&] { return thread->chosenIds() == QList<qint64> { a, b }; }, 2000));
    click(bubble(b));
    EXPECT_TRUE(waitUntil([&] { return thread->chosenIds() == QList<qint64> { a }; }, 2000));
    click(bubble(b));
    ASSERT_TRUE(waitUntil([&] { return thread->chosenIds().size() == 2; }, 2000));
    EXPECT_EQ(text(QStringLiteral("choosing-count")), QStringLiteral("2"));

    // Forward to one person picked in the person sheet: both go, in conversation order.
    clearLog();
    AppNotifications::instance().clear();
    click(QStringLiteral("chosen-forward"));
    ASSERT_TRUE(waitFor(QStringLiteral("forward-to-person")));
    QTest::qWait(300);
    click(QStringLiteral("forward-to-person"));
    ASSERT_TRUE(waitFor(QStringLiteral("attach-contact-list")));
    QQuickItem *person = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QString someone = QStringLiteral("attach-person-%1").arg(accountId(QStringLiteral("crew.one")));
            person = shown(someone);
            return person != nullptr;
        },
        4000));
    QTest::qWait(300);
    click(person);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/forward")).size() == 2; }, 5000));
    QList<qint64> order;
    for (const QJsonObject &r : requestsTo(QStringLiteral("/chat/forward"))) {
        EXPECT_EQ(bodyOf(r).value("recipient_user_id").toInteger(), accountId(QStringLiteral("crew.one")));
        EXPECT_EQ(bodyOf(r).value("scope").toString(), QStringLiteral("private"));
        order << bodyOf(r).value("message_id").toInteger();
    }
    EXPECT_EQ(order, (QList<qint64> { a, b }));
    EXPECT_TRUE(waitUntil([&] { return !thread->choosing(); }, 3000));
    EXPECT_TRUE(waitUntil(
        [] {
            const QStringList all = toasts();
            return std::any_of(all.begin(), all.end(), [](const QString &t) { return t.startsWith(QStringLiteral("2 sent to ")); });
        },
        3000))
        << toasts().join('|').toStdString();
    EXPECT_EQ(shown(QStringLiteral("pick-person-sheet")), nullptr) << "both sheets closed";

    // The user's own message, for everyone: the dialog's box, then Delete; the panel has it deleted.
    hold(bubble(mine));
    ASSERT_TRUE(waitUntil([&] { return thread->chosenIds() == QList<qint64> { mine }; }, 3000));
    click(QStringLiteral("choosing-delete"));
    ASSERT_TRUE(waitFor(QStringLiteral("delete-both-ways")));
    EXPECT_EQ(text(QStringLiteral("delete-both-ways")), QStringLiteral("Delete for everyone"));
    QTest::qWait(300);
    clearLog();
    click(QStringLiteral("delete-both-ways"));
    EXPECT_TRUE(QQmlProperty::read(shown(QStringLiteral("delete-both-ways")), QStringLiteral("checked")).toBool());
    click(QStringLiteral("delete-go"));
    ASSERT_TRUE(waitUntil([] { return requestsTo(QStringLiteral("/chat/remove")).size() == 1; }, 5000))
        << requestsTo(QStringLiteral("/chat/hide")).size();
    EXPECT_EQ(bodyOf(requestsTo(QStringLiteral("/chat/remove")).first()).value("message_ids").toArray(), QJsonArray { mine });
    // The panel has it deleted; a deleted message is no longer drawn.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto &held = thread->loaded();
            return std::any_of(held.begin(), held.end(), [&](const ChatMessage &m) { return m.id == mine && m.deleted; });
        },
        5000));
    EXPECT_TRUE(waitUntil([&] { return bubble(mine) == nullptr; }, 3000));
    EXPECT_FALSE(thread->choosing());

    // Somebody else's, from the user's copy through the menu: no box; the row leaves, and stays
    // gone when the history is read again.
    ASSERT_TRUE(menuOn(theirs));
    menuRow(MessageAction::delete_);
    ASSERT_TRUE(waitFor(QStringLiteral("delete-go")));
    EXPECT_EQ(shown(QStringLiteral("delete-both-ways")), nullptr);
    QTest::qWait(300);
    click(QStringLiteral("delete-go"));
    ASSERT_TRUE(waitUntil([&] { return thread->messageById(theirs) == nullptr; }, 3000));
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/hide")).size(), 1);
    runUntilDone(thread->refresh());
    EXPECT_EQ(thread->messageById(theirs), nullptr);
    EXPECT_NE(thread->messageById(b), nullptr);

    // Hidden for this account only: another member still reads it.
    engine.reset();
    signIn(QStringLiteral("crew.one"), QStringLiteral("crew-pass-1"));
    const QList<ChatMessage> theirView = runUntilDone(chat.history(ChatScope::group, group, true));
    EXPECT_TRUE(std::any_of(theirView.begin(), theirView.end(), [&](const ChatMessage &m) { return m.id == theirs && !m.deleted; }));
    EXPECT_TRUE(std::any_of(theirView.begin(), theirView.end(), [&](const ChatMessage &m) { return m.id == mine && m.deleted; }));
}

// ---- The clipboard through an X server ----

bool waitForFile(const QString &path, int timeoutMs)
{
    return QTest::qWaitFor([&] { return QFile::exists(path); }, timeoutMs);
}

void writeFile(const QString &path, const QByteArray &bytes = {})
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Chooses two messages by hand, copies them, and holds the clipboard until the reader has read it.
class ThreadRoadCopy : public ThreadRoad
{
protected:
    void SetUp() override
    {
        folder = qEnvironmentVariable("ZELMOR_ROAD_COPIER");
        if (folder.isEmpty())
            GTEST_SKIP() << "runs inside the X server of ThreadRoadUnderX";
        ThreadRoad::SetUp();
    }
    void TearDown() override
    {
        if (folder.isEmpty())
            return;
        writeFile(folder + QStringLiteral("/copied"));
        ThreadRoad::TearDown();
    }
    QString folder;
};

TEST_F(ThreadRoadCopy, ChoosesTwoAndCopiesThem)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const qint64 first = say("chief", "Radio check at nine.", 30);
    const qint64 second = say("crew.one", "  Loud and clear  ", 20);
    ConversationThread *thread = openPage();
    ASSERT_TRUE(thread);
    // Chosen newest first; copied in conversation order.
    hold(bubble(second));
    ASSERT_TRUE(waitUntil([&] { return thread->choosing(); }, 3000));
    click(bubble(first));
    ASSERT_TRUE(waitUntil([&] { return thread->chosenIds().size() == 2; }, 2000));
    click(QStringLiteral("choosing-copy"));
    ASSERT_TRUE(waitUntil([&] { return !thread->choosing(); }, 3000));
    EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    writeFile(folder + QStringLiteral("/copied"));
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/read"), 40'000));
}

TEST(ClipboardReader, WritesWhatTheClipboardHolds)
{
    const QString folder = qEnvironmentVariable("ZELMOR_ROAD_READER");
    if (folder.isEmpty())
        GTEST_SKIP() << "the other program of ThreadRoadUnderX";
    ASSERT_TRUE(waitForFile(folder + QStringLiteral("/copied"), 90'000));
    QTest::qWait(200);
    ASSERT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
    writeFile(folder + QStringLiteral("/text"), QGuiApplication::clipboard()->text().toUtf8());
    writeFile(folder + QStringLiteral("/read"));
}

// Starts this program twice in a fresh X server: one copies through the thread, the other reads.
TEST(ThreadRoadUnderX, CopiedBodiesAreReadBackByAnotherProgram)
{
    if (qEnvironmentVariableIsSet("ZELMOR_ROAD_COPIER") || qEnvironmentVariableIsSet("ZELMOR_ROAD_READER"))
        GTEST_SKIP();
    QTemporaryDir folder;
    const QString program = QCoreApplication::applicationFilePath();
    const QString script = QStringLiteral("ZELMOR_ROAD_READER='%1' '%2' --gtest_filter=ClipboardReader.* & reader=$!; "
                                          "ZELMOR_ROAD_COPIER='%1' '%2' --gtest_filter=ThreadRoadCopy.*; copied=$?; "
                                          "wait $reader; read=$?; exit $((copied + read))")
                               .arg(folder.path(), program);
    const UnderX ran = runUnderX(script, 150'000);
    ASSERT_TRUE(ran.finished) << ran.output.toStdString();
    EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    EXPECT_EQ(ran.output.count(QStringLiteral("[  PASSED  ] 1 test")), 2) << ran.output.toStdString();
    QFile text(folder.path() + QStringLiteral("/text"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(text.readAll()), QStringLiteral("Radio check at nine.\n  Loud and clear  "));
}

} // namespace
} // namespace zelmor::testing
