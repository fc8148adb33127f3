// Searching a conversation against the panel: matches among the held messages with the cursor
// on the newest, stepping older and newer, the server's hits further back than the history the
// panel answered, one server search at a time with the text typed meanwhile asked again, and the
// group page's search field driving the real thread in its view. Pictures of the results bar, the
// further-back line and its sheet are saved in every look.
#include "application/presentation/screens/chat/group_chat_page.h"
#include "core/localization/ptt_localizations.h"
#include "core/policy/app_permissions.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_controller.h"

#include "chat_thread_test_host.h"
#include "chat_view_items.h"
#include "conversation_thread_panel.h"
#include "thread_view_window.h"
#include "ui_test.h"

#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTest>

namespace zelmor::testing {
namespace {

class ThreadSearch : public ConversationThreadPanel
{
protected:
    static constexpr qint64 group = 46;

    void SetUp() override
    {
        ConversationThreadPanel::SetUp();
        allowSearch(true);
    }
    void TearDown() override
    {
        engine.reset();
        setLook(false, QStringLiteral("en"));
        ConversationThreadPanel::TearDown();
    }
    void allowSearch(bool allowed)
    {
        runUntilDone(prefs->setStringValue(AppPermissions::prefsKey,
            QString::fromUtf8(QJsonDocument(QJsonObject { { "chat", true }, { "chat_search", allowed } }).toJson())));
    }
    qint64 say(const QString &login, const QString &body, double minutesAgo)
    {
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
                                { { "login", login }, { "scope", "group" }, { "group_id", group }, { "body", body },
                                    { "at", clock.nowUtc().addMSecs(qint64(-minutesAgo * 60'000)).toString(Qt::ISODateWithMs) } }))
            .toObject()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    // The panel answers only the latest `latest` messages of a history.
    static void historyWindow(int latest)
    {
        runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/history-window"), { { "latest", latest } }));
    }
    ConversationThread &open()
    {
        ChatThreadConfig config;
        config.scope = ChatScope::group;
        config.groupId = group;
        config.canRead = true;
        config.canWrite = true;
        ConversationThread &made = make(std::move(config), pollClock);
        runUntilDone(made.firstPaint());
        return made;
    }
    // Waits for the server search (and any search asked again) to end.
    bool searched(ConversationThread &thread)
    {
        return waitUntil([&] { return !thread.askingServer(); }, 8000);
    }
    static QStringList searchesSent()
    {
        QStringList sent;
        for (const QJsonObject &request : requestsTo(QStringLiteral("/chat/search")))
            sent << request.value(QStringLiteral("body")).toObject().value(QStringLiteral("q")).toString();
        return sent;
    }
    QList<qint64> idsOf(const QList<ChatMessage> &list) const
    {
        QList<qint64> ids;
        for (const ChatMessage &m : list)
            ids << m.id;
        return ids;
    }
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(60);
    }
    QQuickWindow *window() const
    {
        return engine && !engine->rootObjects().isEmpty() ? qobject_cast<QQuickWindow *>(engine->rootObjects().first()) : nullptr;
    }
    QQuickItem *shown(const QString &name) const { return window() ? findShown(window()->contentItem(), name) : nullptr; }
    void click(const QString &name)
    {
        QQuickItem *item = shown(name);
        ASSERT_TRUE(item) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = shown(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<not shown>");
    }
    // The group page on the registered services, in a window of its own.
    GroupChatPageController *openPage() { return openGroupPageWindow(engine, group, QStringLiteral("Night shift")); }

    std::unique_ptr<QQmlApplicationEngine> engine;
};

TEST_F(ThreadSearch, MatchesBodiesAndSenderNamesWithTheCursorOnTheNewestAndStepsBetweenThem)
{
    const qint64 a = say("chief", "The north GATE is open", 50);
    say("operator", "Nothing to see", 40);
    const qint64 b = say("crew.one", "gate code changes monday", 30);
    const qint64 c = say("operator", "Gates checked", 20);
    ConversationThread &thread = open();

    thread.setSearchQuery(QStringLiteral("  GaTe "));
    EXPECT_EQ(thread.matchedFor(), "GaTe");
    QList<qint64> found;
    for (int at : thread.matches())
        found << thread.messages()[at].id;
    EXPECT_EQ(found, (QList<qint64> { a, b, c }));
    EXPECT_EQ(thread.currentMatchId(), c);
    EXPECT_EQ(thread.matchPosition(), 3);
    EXPECT_TRUE(thread.canGoOlder());
    EXPECT_FALSE(thread.canGoNewer());
    thread.stepMatch(-1);
    thread.stepMatch(-1);
    EXPECT_EQ(thread.currentMatchId(), a);
    EXPECT_FALSE(thread.canGoOlder());
    thread.stepMatch(-1);
    EXPECT_EQ(thread.currentMatchId(), a);
    thread.stepMatch(1);
    EXPECT_EQ(thread.currentMatchId(), b);

    // A sender's name matches like a body.
    const ChatMessage *byChief = thread.messageById(a);
    ASSERT_TRUE(byChief);
    const QString name = byChief->sender.mid(1, 3);
    thread.setSearchQuery(name.toUpper());
    bool chiefMatches = false;
    for (int at : thread.matches())
        chiefMatches = chiefMatches || thread.messages()[at].id == a;
    EXPECT_TRUE(chiefMatches) << name.toStdString();

    thread.setSearchQuery(QStringLiteral("nowhere at all"));
    EXPECT_EQ(thread.matchTotal(), 0);
    EXPECT_EQ(thread.matchPosition(), 0);
    EXPECT_FALSE(thread.canGoOlder());
    EXPECT_FALSE(thread.canGoNewer());
    EXPECT_EQ(thread.matchedFor(), "nowhere at all");
    thread.setSearchQuery(QString());
    EXPECT_EQ(thread.matchedFor(), "");
}

TEST_F(ThreadSearch, TheServersHitsNotHeldStandFurtherBackAndOneCharacterIsNeverSent)
{
    QList<qint64> older;
    for (int i = 0; i < 4; ++i)
        older << say("chief", QStringLiteral("Relief at post %1").arg(i), 120 - i);
    for (int i = 0; i < 6; ++i)
        say("operator", QStringLiteral("Round %1 done").arg(i), 60 - i);
    const qint64 held = say("crew.two", "Relief is late", 10);
    historyWindow(7);
    ConversationThread &thread = open();
    ASSERT_EQ(thread.loaded().size(), 7);

    clearLog();
    thread.setSearchQuery(QStringLiteral("relief"));
    ASSERT_TRUE(searched(thread));
    EXPECT_EQ(searchesSent(), QStringList { "relief" });
    // The one held locally is a match here, never a hit further back; the rest keep the server's order.
    EXPECT_EQ(thread.matchTotal(), 1);
    EXPECT_EQ(thread.currentMatchId(), held);
    EXPECT_EQ(idsOf(thread.furtherBack()), older);
    EXPECT_EQ(thread.furtherBackLine(), "4 more matches further back");

    // Picked but not loaded: the toast, and nothing is loaded for it.
    clearLog();
    thread.pickFurtherBack(older.first());
    EXPECT_TRUE(toastTexts(AppNotifications::instance()).contains("That message is further back than this conversation is holding."));
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/history")).isEmpty());

    // One character matches locally but goes to no server and takes the line away.
    thread.setSearchQuery(QStringLiteral("r"));
    ASSERT_TRUE(searched(thread));
    EXPECT_TRUE(searchesSent().isEmpty());
    EXPECT_TRUE(thread.furtherBack().isEmpty());
    EXPECT_GT(thread.matchTotal(), 0);

    // Without the search right only local matching happens.
    allowSearch(false);
    thread.setSearchQuery(QStringLiteral("relief"));
    ASSERT_TRUE(searched(thread));
    EXPECT_TRUE(searchesSent().isEmpty());
    EXPECT_EQ(thread.matchTotal(), 1);
}

// Mended: text typed while a search runs was dropped, so the line kept another text's hits.
TEST_F(ThreadSearch, TextTypedWhileTheServerSearchesIsAskedAgainAndOtherTextsHitsNeverShow)
{
    for (int i = 0; i < 3; ++i)
        say("chief", QStringLiteral("Report %1 filed").arg(i), 90 - i);
    say("chief", "Repaint the fence", 80);
    for (int i = 0; i < 5; ++i)
        say("operator", QStringLiteral("Quiet %1").arg(i), 30 - i);
    historyWindow(5);
    ConversationThread &thread = open();
    clearLog();
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/search" } } }, { "delay_ms", 500 } }));

    thread.setSearchQuery(QStringLiteral("rep"));
    ASSERT_TRUE(thread.askingServer());
    thread.setSearchQuery(QStringLiteral("repo"));
    thread.setSearchQuery(QStringLiteral("report"));
    // While the first answer is awaited nothing of any text stands further back.
    EXPECT_TRUE(thread.furtherBack().isEmpty());
    ASSERT_TRUE(waitUntil([] { return requestsTo(QStringLiteral("/chat/search")).size() >= 2; }, 5000));
    // The answer for "rep" (with "Repaint") came for another text: it was not shown.
    for (const ChatMessage &hit : thread.furtherBack())
        EXPECT_TRUE(hit.body.contains("Report")) << hit.body.toStdString();
    ASSERT_TRUE(searched(thread));
    EXPECT_EQ(searchesSent(), (QStringList { "rep", "report" }));
    EXPECT_EQ(thread.askedServerFor(), "report");
    EXPECT_EQ(thread.furtherBack().size(), 3);
}

TEST_F(ThreadSearch, TheGroupPagesFieldDrivesTheThreadItsBarLineAndSheet)
{
    const qint64 first = say("chief", "Ladder left at gate 2", 300);
    say("chief", "Gate 3 lamp out", 299);
    for (int i = 0; i < 6; ++i)
        say("operator", QStringLiteral("Gate round %1 clear").arg(i), 60 - i);
    say("crew.one", "Coffee is on", 5);
    historyWindow(7);
    GroupChatPageController *page = openPage();
    ASSERT_TRUE(page);
    auto *thread = qobject_cast<ConversationThread *>(page->thread());
    ASSERT_TRUE(thread);
    runUntilDone(thread->firstPaint());

    click(QStringLiteral("group-chat-search"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("group-chat-search-field")) != nullptr; }, 3000));
    QTest::qWait(100);
    click(QStringLiteral("group-chat-search-field"));
    for (const QChar c : QStringLiteral("gate"))
        QTest::sendKeyEvent(QTest::KeyAction::Click, window(), Qt::Key_unknown, c.unicode(), Qt::NoModifier);
    ASSERT_TRUE(waitUntil([&] { return thread->matchedFor() == "gate" && !thread->askingServer(); }, 8000));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("further-back-line")) != nullptr; }, 5000));
    EXPECT_EQ(text(QStringLiteral("search-results-words")), "6 of 6 found");
    EXPECT_EQ(text(QStringLiteral("further-back-words")), "2 more matches further back");
    EXPECT_FALSE(shown(QStringLiteral("search-newer"))->isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("search-older"))->isEnabled());
    QTest::qWait(400);
    saveEveryLook(window(), QStringLiteral("thread-search-bar"), [this](bool dark, const QString &language) { setLook(dark, language); });

    click(QStringLiteral("search-older"));
    EXPECT_EQ(thread->matchPosition(), 5);
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("search-results-words")) == "5 of 6 found"; }, 2000));

    click(QStringLiteral("further-back-line"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("further-back-%1").arg(first)) != nullptr; }, 3000));
    EXPECT_EQ(text(QStringLiteral("sheet-title")), "2 matches further back");
    QTest::qWait(300);
    saveEveryLook(window(), QStringLiteral("thread-search-further-back-sheet"),
        [this](bool dark, const QString &language) { setLook(dark, language); });
    click(QStringLiteral("further-back-%1").arg(first));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("found-further-back-list")) == nullptr; }, 3000));
    EXPECT_TRUE(toastTexts(AppNotifications::instance()).contains("That message is further back than this conversation is holding."));

    // A held message shown from the thread glows for a second.
    const qint64 current = thread->currentMatchId();
    thread->showQuoted(current);
    EXPECT_EQ(thread->flashing(), current);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("found-here")) != nullptr; }, 2000));
    // A 5 s poll that redraws the rows within the marked second shows the glow anew (a bubble shown
    // while marked glows from full strength), so the end can come up to a second later than the fade.
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("found-here")) == nullptr; }, 5000));

    // Closing the search clears it in the thread.
    click(QStringLiteral("group-chat-search"));
    EXPECT_TRUE(waitUntil([&] { return thread->matchedFor().isEmpty() && thread->furtherBack().isEmpty(); }, 3000));
    EXPECT_EQ(shown(QStringLiteral("search-results-bar")), nullptr);
}

TEST_F(ThreadSearch, WhatTheInformationPageFoundOpensAsAPictureOrAsTheAttachment)
{
    auto message = [](qint64 id, const char *mediaKind, bool hasImage, bool file) {
        ChatMessage m;
        m.id = id;
        m.sender = QStringLiteral("Ana");
        m.hasImage = hasImage;
        if (mediaKind) {
            m.media = ChatMedia {};
            m.media->id = id;
            m.media->kind = QString::fromLatin1(mediaKind);
        }
        if (file) {
            m.attachment = ChatAttachment {};
            m.attachment->kind = ChatAttachmentKind::file;
            m.attachment->name = QStringLiteral("plan.pdf");
        }
        return m;
    };
    ChatThreadTestHost host(prefs, chat, clock);
    host.show({ message(1, "image", true, false), message(2, nullptr, true, false), message(3, "video", false, false),
        message(4, nullptr, false, true), message(5, "image", false, false) });
    for (qint64 id : { 1, 2, 3, 4, 5, 99 })
        host.openWhatWasFound(id);
    QStringList opened;
    for (const QString &call : std::as_const(host.calls))
        if (call.startsWith("openPicture:") || call.startsWith("openAttachment:"))
            opened << call;
    EXPECT_EQ(opened,
        (QStringList { "openPicture:1", "openPicture:2", "openAttachment:3", "openAttachment:4", "openPicture:5", "openAttachment:99" }));
}

} // namespace
} // namespace zelmor::testing
