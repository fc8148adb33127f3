// The conversation thread reading a panel conversation through the real chat service: the cache
// first, then the history; failed answers that change nothing; the first load that ends offline;
// the "New messages" divider across refreshes and the opened-up-to mark; a malformed entry
// skipped; chat switched off; the poll only while the thread is shown.
#include "core/chat/chat_drafts.h"

#include "conversation_thread_panel.h"

#include <QTest>

namespace zelmor::testing {

// The thread over the panel's branch conversation, with a cache and held list of its own.
class ThreadOnPanel : public ConversationThreadPanel
{
protected:
    ConversationThread &open(ChatThreadConfig config = branch(), Clock *pollClockToUse = nullptr)
    {
        return make(std::move(config), pollClockToUse ? *pollClockToUse : clock);
    }
    ChatThreadConfig withAgent() const
    {
        ChatThreadConfig config = branch();
        config.scope = ChatScope::private_;
        config.recipientId = fieldAgent;
        return config;
    }
    static ChatThreadConfig branch()
    {
        ChatThreadConfig config;
        config.scope = ChatScope::branch;
        config.canRead = true;
        config.canWrite = true;
        return config;
    }
    static QList<qint64> idsOf(const QList<ChatMessage> &messages)
    {
        QList<qint64> ids;
        for (const ChatMessage &m : messages)
            ids << m.id;
        return ids;
    }
    // A message of the field agent in the private conversation with the user; its id.
    qint64 postAsAgent(const QString &body)
    {
        const QJsonValue answer = runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
            { { "login", "field.agent" }, { "scope", "private" }, { "to", "operator" }, { "body", body } }));
        return answer.toObject().value(QStringLiteral("id")).toInteger();
    }
    static void failNextHistory(QJsonObject how)
    {
        how.insert("match", QJsonObject { { "path", "/api/customer/v1/chat/history" } });
        runUntilDone(PanelFixture::queueAnswer(how));
    }
    ChatConversation here() const { return ChatConversation::of(*prefs, ChatScope::branch, 0); }
};

TEST_F(ThreadOnPanel, CachedMessagesShowAtOnceThenTheHistoryReplacesThem)
{
    ChatMessage cached = ChatMessage::optimistic(QStringLiteral("from the cache"), 99'000, clock);
    cached.status = ChatStatus::sent;
    cache.write(here(), { cached });
    ConversationThread &t = open();
    // Before any answer: the cached list, no placeholders.
    EXPECT_FALSE(t.loadingNow());
    ASSERT_EQ(idsOf(t.loaded()), QList<qint64> { 99'000 });
    EXPECT_EQ(t.messages().size(), 1) << "the port's rows hold the cached message";

    runUntilDone(t.firstPaint());
    ASSERT_GT(t.loaded().size(), 5) << "the panel's seeded branch conversation";
    EXPECT_FALSE(idsOf(t.loaded()).contains(99'000));
    const auto stored = cache.read(here());
    ASSERT_TRUE(stored);
    EXPECT_EQ(idsOf(*stored), idsOf(t.loaded())) << "the answer is cached";
    EXPECT_EQ(t.saidReadUpTo(), t.newestMessageId()) << "the first load reports the conversation read";
}

TEST_F(ThreadOnPanel, AFailedAnswerKeepsTheListAndTheCache)
{
    ConversationThread &t = open();
    runUntilDone(t.firstPaint());
    const QList<qint64> before = idsOf(t.loaded());
    ASSERT_FALSE(before.isEmpty());
    const struct
    {
        const char *name;
        QJsonObject how;
    } failures[] = {
        { "a server error", { { "status", 500 } } },
        { "a refusal", { { "status", 400 } } },
        { "a body that is no envelope", { { "status", 200 }, { "body", QJsonObject { { "nothing", true } } } } },
        // Qt sends a request up to three times more when its connection drops unanswered.
        { "no answer at all", { { "hang_up", true }, { "times", 4 } } },
    };
    for (const auto &f : failures) {
        failNextHistory(f.how);
        runUntilDone(t.refresh());
        EXPECT_EQ(idsOf(t.loaded()), before) << f.name;
        EXPECT_EQ(idsOf(cache.read(here()).value_or(QList<ChatMessage> {})), before) << f.name;
        EXPECT_EQ(t.messages().size(), before.size()) << f.name << ": the rows stay";
    }
}

TEST_F(ThreadOnPanel, AFirstLoadWithoutAnAnswerEndsThePlaceholders)
{
    failNextHistory({ { "hang_up", true }, { "times", 4 } });
    ConversationThread &t = open();
    EXPECT_TRUE(t.loadingNow());
    EXPECT_EQ(t.body(), QStringLiteral("loading")) << "placeholders until an answer, not the reading-off note";
    EXPECT_TRUE(t.canWrite()) << "the composer stands while the first answer is awaited";
    runUntilDone(t.firstPaint());
    ASSERT_EQ(requestsTo(QStringLiteral("/chat/history")).size(), 4) << "every try went unanswered";
    EXPECT_FALSE(t.loadingNow());
    EXPECT_TRUE(t.empty()) << "no cache: the empty conversation shows until an answer comes";
    runUntilDone(t.refresh());
    EXPECT_FALSE(t.empty());
}

TEST_F(ThreadOnPanel, TheDividerStaysOnItsMessageAndTheOpenedMarkOnlyRises)
{
    const ChatConversation withHim = ChatConversation::of(*prefs, ChatScope::private_, fieldAgent);
    const qint64 first = postAsAgent(QStringLiteral("one"));
    const qint64 second = postAsAgent(QStringLiteral("two"));
    ASSERT_GT(second, first);
    {
        ConversationThread &t = open(withAgent());
        runUntilDone(t.firstPaint());
        EXPECT_EQ(ChatOpenedUpTo::read(*prefs, withHim), second) << "raised to the newest listed";
    }
    // Opened before up to the first: the divider stands on the second.
    runUntilDone(prefs->setIntValue(ChatOpenedUpTo::keyOf(*prefs, withHim), first));
    ConversationThread &t = open(withAgent());
    runUntilDone(t.firstPaint());
    EXPECT_EQ(t.newMessagesFrom(), second);
    EXPECT_EQ(t.saidReadUpTo(), second);

    // A later message arrives: the divider stays where it was, the mark rises, and the
    // conversation is reported read again.
    const qint64 third = postAsAgent(QStringLiteral("three"));
    // An entry that is no message is skipped; the rest is shown.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
        { { "login", "field.agent" }, { "scope", "private" }, { "to", "operator" }, { "raw", "not a message" } }));
    runUntilDone(t.refresh());
    ASSERT_FALSE(t.loaded().isEmpty());
    EXPECT_EQ(t.loaded().last().id, third);
    EXPECT_EQ(t.newMessagesFrom(), second);
    EXPECT_EQ(t.saidReadUpTo(), third);
    EXPECT_EQ(ChatOpenedUpTo::read(*prefs, withHim), third);

    // The user's own new message never opens the new ones.
    runUntilDone(prefs->setIntValue(ChatOpenedUpTo::keyOf(*prefs, withHim), third));
    ConversationThread &again = open(withAgent());
    runUntilDone(again.firstPaint());
    again.typed(QStringLiteral("my own"), 6, 6);
    runUntilDone(again._send());
    EXPECT_EQ(again.newMessagesFrom(), std::nullopt);
}

TEST_F(ThreadOnPanel, ChatSwitchedOffAtTheFirstLoadShowsTheLockedNote)
{
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/menu"), { { "login", "operator" } }));
    ConversationThread &t = open(branch(), &pollClock);
    runUntilDone(t.firstPaint());
    EXPECT_TRUE(t.locked());
    EXPECT_FALSE(t.loadingNow()) << "the placeholders end";
    clearLog();
    pollClock.advance(3 * ConversationThread::pollMs);
    QTest::qWait(200);
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/history")).isEmpty()) << "no poll runs for a locked thread";
}

TEST_F(ThreadOnPanel, OnlyTheShownThreadPolls)
{
    ConversationThread &t = open(withAgent(), &pollClock);
    runUntilDone(t.firstPaint());
    const auto historiesAfter = [&](qint64 ms) {
        clearLog();
        for (qint64 passed = 0; passed < ms; passed += ConversationThread::pollMs) {
            pollClock.advance(ConversationThread::pollMs);
            QTest::qWait(150);
        }
        return requestsTo(QStringLiteral("/chat/history")).size();
    };
    EXPECT_GE(historiesAfter(3 * ConversationThread::pollMs), 2) << "shown: every 5 s";
    t.setShown(false);
    QTest::qWait(150);
    EXPECT_EQ(historiesAfter(3 * ConversationThread::pollMs), 0) << "hidden: nothing";

    // Shown again: read at once, then on the poll again; a word posted meanwhile is there.
    postAsAgent(QStringLiteral("while you were away"));
    clearLog();
    t.setShown(true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !t.loaded().isEmpty() && t.loaded().last().body == QLatin1String("while you were away"); }, 5000));
    EXPECT_EQ(requestsTo(QStringLiteral("/chat/history")).size(), 1);
}

} // namespace zelmor::testing
