// The message menu, the reactions strip, who reacted and the prepared messages bar, drawn by the
// test thread over a panel conversation: the menu against its bubble, its rows by the message's
// rights, a reaction added and taken back on the panel with its pill popping in and out, the
// sheet of who reacted, and the bar with its sheet. Pictures of every look are saved.
#include "application/presentation/screens/chat/widgets/message_menu.h"
#include "core/chat/prepared_messages.h"
#include "core/localization/ptt_localizations.h"
#include "core/theme/app_theme_controller.h"

#include "chat_panel.h"
#include "chat_thread_test_host.h"
#include "chat_view_items.h"
#include "ui_test.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

namespace zelmor::testing {
namespace {

class MessageMenuPanel : public ChatPanel
{
protected:
    static constexpr qint64 group = 47;

    void SetUp() override
    {
        ChatPanel::SetUp();
        host = std::make_unique<ChatThreadTestHost>(prefs, chat, clock);
    }
    void TearDown() override
    {
        setLook(false, QStringLiteral("en"));
        host.reset();
        ChatPanel::TearDown();
    }
    qint64 say(const QString &login, double minutesAgo, QJsonObject fields)
    {
        fields.insert(QStringLiteral("login"), login);
        fields.insert(QStringLiteral("scope"), QStringLiteral("group"));
        fields.insert(QStringLiteral("group_id"), group);
        fields.insert(QStringLiteral("at"), clock.nowUtc().addMSecs(qint64(-minutesAgo * 60'000)).toString(Qt::ISODateWithMs));
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"), fields))
            .toObject()
            .value(QStringLiteral("id"))
            .toInteger();
    }
    QQuickItem *root() const { return host->window()->contentItem(); }
    QQuickItem *first(const QString &name) const
    {
        const auto all = allIn(root(), name);
        return all.isEmpty() ? nullptr : all.first();
    }
    QList<QQuickItem *> all(const QString &name) const { return allIn(root(), name); }
    QRectF sceneRect(QQuickItem *item) const { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    void clickAt(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_TRUE(item);
        QTest::mouseClick(host->window(), button, Qt::NoModifier, sceneRect(item).center().toPoint());
    }
    void setLook(bool dark, const QString &language)
    {
        runUntilDone(AppThemeController::instance().setThemeMode(
            dark ? AppThemeController::ThemeMode::dark : AppThemeController::ThemeMode::light, *prefs));
        LocalizationScope::instance().setLanguage(language);
        QTest::qWait(80);
    }
    void shoot(const QString &name)
    {
        saveEveryLook(host->window(), name, [this](bool dark, const QString &language) { setLook(dark, language); });
    }
    QQuickItem *bubbleOf(qint64 id) const { return first(QStringLiteral("bubble-%1").arg(id)); }
    // Opens the menu on a bubble with the secondary button; the layer once it stands.
    QQuickItem *openMenuOn(qint64 id)
    {
        QQuickItem *bubble = bubbleOf(id);
        if (!bubble)
            return nullptr;
        QTest::mouseClick(host->window(), Qt::RightButton, Qt::NoModifier, sceneRect(bubble).center().toPoint());
        if (!waitUntil([&] { return first(QStringLiteral("message-menu-box")) != nullptr; }, 3000))
            return nullptr;
        QTest::qWait(400); // the 140 ms entrance and the 220 ms of the layer's size
        return first(QStringLiteral("message-menu-box"));
    }
    void closeMenu()
    {
        QTest::keyClick(host->window(), Qt::Key_Escape);
        waitUntil([&] { return MessageMenu::shown() == nullptr; }, 3000);
    }
    QStringList pillEmoji(qint64 id) const
    {
        QStringList out;
        QQuickItem *strip = first(QStringLiteral("strip-%1").arg(id));
        for (QQuickItem *pill : allIn(strip, QStringLiteral("reaction-pill")))
            if (pill->opacity() > 0.5)
                out << QQmlProperty::read(pill, QStringLiteral("reaction")).toMap().value(QStringLiteral("emoji")).toString();
        return out;
    }
    void typeIn(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(host->window(), c.toLatin1());
    }
    int pillsDrawn(qint64 id) const
    {
        return int(allIn(first(QStringLiteral("strip-%1").arg(id)), QStringLiteral("reaction-pill")).size());
    }

    std::unique_ptr<ChatThreadTestHost> host;
};

TEST_F(MessageMenuPanel, TheMenuStandsAgainstItsBubbleWithRowsByRights)
{
    const qint64 top = say("chief", 30, { { "body", "Gate 4 is open, the night shift can go through." } });
    for (int i = 0; i < 12; ++i)
        say("crew.one", 29 - i, { { "body", QStringLiteral("Round %1 done, nothing to report.").arg(i + 1) } });
    // Copy and react alone: one row, and the reactions.
    const qint64 narrow = say("crew.two", 10,
        { { "body", "Only copy this." },
            { "rights",
                QJsonObject { { "reply", false }, { "forward", false }, { "copy", true }, { "react", true }, { "pin", false },
                    { "delete_for_me", false }, { "select", false }, { "save", false }, { "info", false }, { "edit", false },
                    { "delete", false } } } });
    runUntilDone(host->load(ChatScope::group, group));
    ASSERT_TRUE(host->openWindow(420, 760));
    auto *thread = first(QStringLiteral("chat-thread"));
    ASSERT_TRUE(thread);

    // Near the top: the menu goes 8 below the bubble, left edges aligned (another's message).
    QMetaObject::invokeMethod(thread, "positionViewAtBeginning");
    QTest::qWait(150);
    QQuickItem *menu = openMenuOn(top);
    ASSERT_TRUE(menu);
    const QRectF bubble = sceneRect(bubbleOf(top));
    EXPECT_NEAR(sceneRect(menu).top(), bubble.bottom() + 8, 1.5);
    EXPECT_NEAR(sceneRect(menu).left(), bubble.left(), 1.5);
    EXPECT_LE(menu->width(), 300);
    // Collapsed: 8 quick reactions; the card's rows are the message's.
    EXPECT_EQ(all(QStringLiteral("quick-mark")).size(), 8);
    QStringList rows;
    for (const MessageMenuRow &row : messageMenuRows(*host->messageById(top), host->canSpeak(*host->messageById(top))))
        rows << QStringLiteral("menu-row-%1").arg(int(row.action));
    for (const QString &row : rows)
        EXPECT_TRUE(first(row)) << row.toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("menu-row-%1").arg(int(MessageAction::reply))));
    shoot(QStringLiteral("message-menu-collapsed"));

    // Expanded: all 48, the card gives way to its placeholder; back again.
    // The card gives way when the growing ends: waited for, since a loaded machine draws it late.
    clickAt(first(QStringLiteral("quick-marks-toggle")));
    EXPECT_TRUE(waitUntil([&] { return !first(QStringLiteral("the-card")); }, 3000));
    EXPECT_EQ(all(QStringLiteral("quick-mark")).size(), 48);
    EXPECT_TRUE(first(QStringLiteral("marks-open")));
    shoot(QStringLiteral("message-menu-expanded"));
    clickAt(first(QStringLiteral("quick-marks-toggle")));
    EXPECT_TRUE(waitUntil([&] { return first(QStringLiteral("the-card")) != nullptr; }, 3000));

    // A row closes the menu with its action, which the thread carries out.
    host->calls.clear();
    clickAt(first(QStringLiteral("menu-row-%1").arg(int(MessageAction::reply))));
    ASSERT_TRUE(waitUntil([&] { return !host->calls.isEmpty(); }, 3000));
    EXPECT_EQ(host->calls, QStringList { QStringLiteral("do:%1:%2").arg(int(MessageAction::reply)).arg(top) });
    ASSERT_TRUE(waitUntil([&] { return MessageMenu::shown() == nullptr; }, 3000));

    // Near the foot: above the bubble, 8 from its top; rows by rights: Copy alone.
    QMetaObject::invokeMethod(thread, "positionViewAtEnd");
    QTest::qWait(200);
    menu = openMenuOn(narrow);
    ASSERT_TRUE(menu);
    const QRectF low = sceneRect(bubbleOf(narrow));
    EXPECT_NEAR(sceneRect(menu).bottom(), low.top() - 8, 1.5) << "menu " << sceneRect(menu).top() << "+" << menu->height() << " bubble "
                                                              << low.top() << "+" << low.height() << " scale " << menu->scale();
    QStringList shown;
    for (int action = 0; action <= int(MessageAction::showInChat); ++action)
        if (first(QStringLiteral("menu-row-%1").arg(action)))
            shown << QString::number(action);
    QStringList offered;
    for (const MessageMenuRow &row : messageMenuRows(*host->messageById(narrow), host->canSpeak(*host->messageById(narrow))))
        offered << QString::number(int(row.action));
    EXPECT_EQ(shown, offered);
    EXPECT_TRUE(shown.contains(QString::number(int(MessageAction::copy))));
    EXPECT_FALSE(shown.contains(QString::number(int(MessageAction::reply))));
    EXPECT_FALSE(shown.contains(QString::number(int(MessageAction::forward))));
    // A tap on the dimmed thread closes it without an action.
    host->calls.clear();
    QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return MessageMenu::shown() == nullptr; }, 3000));
    EXPECT_TRUE(host->calls.isEmpty());
}

TEST_F(MessageMenuPanel, AReactionIsAddedAndTakenBackOnThePanel)
{
    const qint64 id = say("chief", 5, { { "body", "Relief arrives at six." } });
    const qint64 marked = say("crew.one", 4,
        { { "body", "Copy." },
            { "reactions",
                QJsonArray { QJsonObject { { "emoji", "👍" }, { "count", 2 }, { "mine", false },
                    { "people",
                        QJsonArray { QJsonObject { { "user_id", accountId("chief") }, { "name", "Chief" }, { "emoji", "👍" } },
                            QJsonObject { { "user_id", accountId("crew.two") }, { "name", "" }, { "emoji", "👍" } } } } } } } });
    runUntilDone(host->load(ChatScope::group, group));
    ASSERT_TRUE(host->openWindow(420, 760));
    QMetaObject::invokeMethod(first(QStringLiteral("chat-thread")), "positionViewAtEnd");
    QTest::qWait(200);
    EXPECT_EQ(pillEmoji(marked), QStringList { QStringLiteral("👍") });

    // A quick reaction from the menu: the menu closes, the panel gets the emoji, the pill pops in.
    clearLog();
    ASSERT_TRUE(openMenuOn(id));
    const auto marks = all(QStringLiteral("quick-mark"));
    ASSERT_EQ(marks.size(), 8);
    clickAt(marks[6]); // ✅
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/react")).size() == 1; }));
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/react"))
                  .first()
                  .value(QStringLiteral("body"))
                  .toObject()
                  .value(QStringLiteral("emoji"))
                  .toString(),
        QStringLiteral("✅"));
    ASSERT_TRUE(waitUntil([&] { return pillEmoji(id) == QStringList { QStringLiteral("✅") }; }, 3000));
    ASSERT_TRUE(waitUntil([&] {
        const ChatMessage *m = host->messageById(id);
        return m && m->reactions.size() == 1 && m->reactions.first().mine && m->reactions.first().people.size() == 1;
    }));
    shoot(QStringLiteral("reactions-strip"));

    // Its pill again: the panel reads the empty emoji as "take mine back"; the pill shrinks away.
    QQuickItem *pill = allIn(first(QStringLiteral("strip-%1").arg(id)), QStringLiteral("reaction-pill")).value(0);
    ASSERT_TRUE(pill);
    clickAt(pill);
    // The local guess takes it away at once: still drawn, leaving, then gone after 260 ms.
    EXPECT_TRUE(host->messageById(id)->reactions.isEmpty());
    EXPECT_EQ(pillsDrawn(id), 1);
    QElapsedTimer leaving;
    leaving.start();
    ASSERT_TRUE(waitUntil([&] { return pillsDrawn(id) == 0; }, 2000));
    EXPECT_GE(leaving.elapsed(), 200);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(QStringLiteral("/chat/react")).size() == 2; }));
    EXPECT_EQ(
        requestsTo(QStringLiteral("/chat/react")).last().value(QStringLiteral("body")).toObject().value(QStringLiteral("emoji")).toString(),
        QString());
    QTest::qWait(300);
    EXPECT_TRUE(host->messageById(id)->reactions.isEmpty()) << "the panel took it back too";

    // The pill's long press: who reacted, from the panel, in its order; a blank name is "Member".
    QQuickItem *other = allIn(first(QStringLiteral("strip-%1").arg(marked)), QStringLiteral("reaction-pill")).value(0);
    ASSERT_TRUE(other);
    const QPoint at = sceneRect(other).center().toPoint();
    QTest::mousePress(host->window(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(1000);
    QTest::mouseRelease(host->window(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("reaction-person")).size() == 2; }));
    EXPECT_EQ(
        QQmlProperty::read(first(QStringLiteral("reactions-heading")), QStringLiteral("text")).toString(), QStringLiteral("Reactions · 2"));
    EXPECT_EQ(
        QQmlProperty::read(all(QStringLiteral("reaction-person"))[1], QStringLiteral("shownName")).toString(), QStringLiteral("Member"));
    QTest::qWait(300);
    shoot(QStringLiteral("reaction-people-sheet"));
    clickAt(all(QStringLiteral("reaction-person"))[0]);
    ASSERT_TRUE(waitUntil([&] { return host->calls.contains(QStringLiteral("profile:%1:Chief").arg(accountId("chief"))); }));

    // The menu's "Who reacted" row reaches the same sheet through the thread.
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("reaction-person")).isEmpty(); }, 3000));
    ASSERT_TRUE(openMenuOn(marked));
    clickAt(first(QStringLiteral("menu-row-%1").arg(int(MessageAction::whoReacted))));
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("reaction-person")).size() == 2; }));
    EXPECT_TRUE(host->calls.contains(QStringLiteral("do:%1:%2").arg(int(MessageAction::whoReacted)).arg(marked)));
}

TEST_F(MessageMenuPanel, ThePreparedMessagesBarAndItsSheet)
{
    QJsonArray texts;
    for (const char *t : { "On my way", "Copy that", "At the gate", "Need backup", "All clear", "Five minutes", "Call me",
             "Shift handed over", "Radio check" })
        texts << QJsonObject { { "text", t } };
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/prepared-messages"),
        QJsonObject { { "login", "operator" }, { "revision", 3 }, { "messages", texts } }));
    runUntilDone(PreparedMessagesSettings::instance().setMineToo(true));
    link.start([this]() -> QCoro::Task<bool> { co_return (co_await prefs->getSecureStringValue(SessionKeys::apiToken)).has_value(); });
    ASSERT_TRUE(waitUntil([&] { return link.isConnected(); }));
    OperatorPreparedMessages operatorTexts { clock };
    operatorTexts.start();
    ASSERT_TRUE(waitUntil([&] { return operatorTexts.general().size() == 9; }));
    host->operatorTexts = &operatorTexts;
    runUntilDone(GlobalPreparedMessages::instance().add(QStringLiteral("Back at the car")));

    say("chief", 5, { { "body", "Who takes the north fence?" } });
    runUntilDone(host->load(ChatScope::group, group));
    ASSERT_TRUE(host->openWindow(420, 760));
    // Six pills and "More (4)": nine of the operator's and the user's own. The bar fills in as
    // the window lays out, so wait for it rather than for a fixed time.
    EXPECT_TRUE(waitUntil([&] { return all(QStringLiteral("prepared-pill")).size() == 6; }));
    EXPECT_EQ(all(QStringLiteral("prepared-pill")).size(), 6);
    QQuickItem *more = first(QStringLiteral("prepared-more"));
    ASSERT_TRUE(more);
    EXPECT_EQ(QQmlProperty::read(more, QStringLiteral("count")).toInt(), 4);
    clickAt(all(QStringLiteral("prepared-pill"))[1]);
    EXPECT_TRUE(host->calls.contains(QStringLiteral("prepared:Copy that")));
    shoot(QStringLiteral("prepared-messages-bar"));

    // The sheet: all ten, searchable (above 8); a miss says so; a row closes it and is picked.
    QMetaObject::invokeMethod(first(QStringLiteral("prepared-row-list")), "positionViewAtEnd");
    QTest::qWait(100);
    clickAt(more);
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("prepared-row")).size() == 10; }, 3000));
    QTest::qWait(300);
    shoot(QStringLiteral("prepared-messages-sheet"));
    QQuickItem *search = first(QStringLiteral("searchInput"));
    ASSERT_TRUE(search);
    search->forceActiveFocus();
    typeIn(QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return first(QStringLiteral("prepared-nothing")) != nullptr; }, 2000));
    EXPECT_EQ(QQmlProperty::read(first(QStringLiteral("prepared-nothing")), QStringLiteral("text")).toString(),
        QStringLiteral("Nothing matches \"zzz\"."));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(host->window(), Qt::Key_Backspace);
    typeIn(QStringLiteral("CAR"));
    ASSERT_TRUE(waitUntil([&] { return all(QStringLiteral("prepared-row")).size() == 1; }, 2000));
    EXPECT_FALSE(first(QStringLiteral("prepared-from-operator")));
    clickAt(first(QStringLiteral("prepared-row")));
    ASSERT_TRUE(waitUntil([&] { return host->calls.contains(QStringLiteral("prepared:Back at the car")); }, 3000));
    EXPECT_FALSE(first(QStringLiteral("prepared-messages-sheet")));
    runUntilDone(GlobalPreparedMessages::instance().removeAt(0));
    host.reset();
}

} // namespace
} // namespace zelmor::testing
