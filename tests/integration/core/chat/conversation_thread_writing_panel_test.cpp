// The conversation thread writing to a panel conversation through the real chat service: a send's
// echo until the stored message shows, a 429's countdown, refused bodies, sends held without a
// line and refused later, answers that come after the thread closed, quotes, edits held offline,
// drafts across a new thread, and the on-screen record of a private conversation.
#include "core/chat/chat_drafts.h"
#include "core/notifications/live_event_notifier.h"

#include "conversation_thread_panel.h"
#include "ui_test.h"

#include <QTest>

namespace zelmor::testing {

class ThreadWriting : public ConversationThreadPanel
{
protected:
    ConversationThread &open(ChatScope scope = ChatScope::branch, std::optional<qint64> recipient = {})
    {
        ChatThreadConfig config;
        config.scope = scope;
        config.recipientId = recipient;
        config.canRead = true;
        config.canWrite = true;
        make(std::move(config), clock);
        runUntilDone(thread->firstPaint());
        return *thread;
    }
    void write(const QString &words) { thread->typed(words, int(words.size()), int(words.size())); }
    static void answerNextSend(QJsonObject how)
    {
        how.insert("match", QJsonObject { { "path", "/api/customer/v1/chat/send" } });
        runUntilDone(PanelFixture::queueAnswer(how));
    }
    static bool lists(const QList<ChatMessage> &messages, const QString &body)
    {
        return std::any_of(messages.begin(), messages.end(), [&](const ChatMessage &m) { return m.body == body && m.id > 0; });
    }
    QStringList toasts() const { return toastTexts(AppNotifications::instance()); }
};

TEST_F(ThreadWriting, ASendShowsItsEchoUntilTheStoredMessageArrives)
{
    ConversationThread &t = open();
    // "On my way." is already an own message of the seed: an echo of the same words must wait
    // for its own message, not be taken by the old one.
    const QString words = QStringLiteral("On my way.");
    ASSERT_TRUE(lists(t.loaded(), words));
    answerNextSend({ { "delay_ms", 600 } });
    write(words);
    auto sending = begin(t._send());
    ASSERT_EQ(t.notYetThere().size(), 1);
    EXPECT_EQ(t.notYetThere().first().id, -1);
    EXPECT_EQ(t.notYetThere().first().status, ChatStatus::pending);
    EXPECT_EQ(t.composerText(), QString()) << "the composer empties at once";
    runUntilDone(t.refresh());
    EXPECT_EQ(t.notYetThere().size(), 1) << "an older own message of the same text is not this send";
    runUntilDone(sending);
    EXPECT_TRUE(t.notYetThere().isEmpty());
    EXPECT_EQ(std::count_if(t.loaded().begin(), t.loaded().end(), [&](const ChatMessage &m) { return m.body == words; }), 2);
    const QJsonObject sent = requestsTo(QStringLiteral("/chat/send")).last().value(QStringLiteral("body")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("client_key")).toString().split('-').value(1), QStringLiteral("0"));
    EXPECT_EQ(t.cooldownLeft(), ConversationThread::cooldownAfterSendSeconds) << "a shared scope pauses after a send";

    // The same words again in a shared scope: refused with the toast, nothing sent.
    QTest::qWait(3100);
    clearLog();
    write(words);
    runUntilDone(t._send());
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/send")).isEmpty());
    EXPECT_TRUE(toasts().contains(QStringLiteral("You just sent that — try something new."))) << toasts().join('|').toStdString();
}

TEST_F(ThreadWriting, AServerWaitCountsDownFromItsSeconds)
{
    ConversationThread &t = open();
    answerNextSend(
        { { "status", 429 }, { "body", QJsonObject { { "error", QJsonObject { { "code", "rate_limited" }, { "retry_after", 7 } } } } } });
    write(QStringLiteral("hurry"));
    runUntilDone(t._send());
    EXPECT_EQ(t.cooldownLeft(), 7);
    EXPECT_EQ(t.cooldownTotal(), 7);
    EXPECT_EQ(t.composerError(), QStringLiteral("Sending too quickly. Wait a moment and try again."));
    EXPECT_EQ(t.composerText(), QStringLiteral("hurry")) << "the words come back";
    EXPECT_TRUE(t.notYetThere().isEmpty()) << "the echo goes";
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.cooldownLeft() == 6; }, 2000));
}

TEST_F(ThreadWriting, RefusedBodiesKeepTheWordsAndBlankSendsNothing)
{
    ConversationThread &t = open();
    for (const int status : { 413, 422 }) {
        answerNextSend({ { "status", status } });
        write(QStringLiteral("too much %1").arg(status));
        runUntilDone(t._send());
        EXPECT_EQ(t.composerError(), QStringLiteral("That message was not sent. Try again.")) << status;
        EXPECT_EQ(t.composerText(), QStringLiteral("too much %1").arg(status)) << status;
        EXPECT_TRUE(t.notYetThere().isEmpty()) << status;
        EXPECT_EQ(t.cooldownLeft(), 0) << status;
    }
    write(QStringLiteral("x"));
    EXPECT_EQ(t.composerError(), QString()) << "the error line goes with the next change";
    clearLog();
    write(QStringLiteral("   \n "));
    runUntilDone(t._send());
    EXPECT_TRUE(requestsTo(QStringLiteral("/chat/send")).isEmpty());
    EXPECT_TRUE(t.notYetThere().isEmpty());
}

TEST_F(ThreadWriting, APreparedMessageGoesAsItIsAndLeavesTheWordsBeingTypedInTheComposer)
{
    ConversationThread &t = open();
    // Refused, then sent: either way the words the user was typing stay theirs.
    answerNextSend({ { "status", 422 } });
    write(QStringLiteral("still typing"));
    runUntilDone(t.sendPrepared(QStringLiteral("On my way")));
    EXPECT_EQ(t.composerText(), QStringLiteral("still typing")) << "refused";
    clearLog();
    runUntilDone(t.sendPrepared(QStringLiteral("On my way")));
    const QList<QJsonObject> sends = requestsTo(QStringLiteral("/chat/send"));
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends.last().value(QStringLiteral("body")).toObject().value(QStringLiteral("body")).toString(), QStringLiteral("On my way"));
    EXPECT_EQ(t.composerText(), QStringLiteral("still typing")) << "sent";
}

TEST_F(ThreadWriting, ASendHeldOfflineAndRefusedLaterGivesItsWordsBack)
{
    ConversationThread &t = open();
    // Qt sends a request up to three times more when its connection drops unanswered: a line
    // that is down drops all four.
    answerNextSend({ { "hang_up", true }, { "times", 4 } });
    write(QStringLiteral("into the void"));
    runUntilDone(t._send());
    EXPECT_TRUE(toasts().contains(QStringLiteral("No connection. This will be sent when there is one.")));
    ASSERT_EQ(t.notYetThere().size(), 1) << "the echo waits, pending";
    ASSERT_EQ(waiting.keys().size(), 1);
    EXPECT_TRUE(waiting.keys().first().startsWith(QStringLiteral("send:")));
    EXPECT_EQ(t.composerText(), QString());

    // The line is back, but the server refuses the held send for good.
    answerNextSend({ { "status", 422 } });
    runUntilDone(waiting.flush());
    EXPECT_TRUE(waiting.keys().isEmpty());
    EXPECT_TRUE(t.notYetThere().isEmpty()) << "the echo goes";
    EXPECT_EQ(t.composerText(), QStringLiteral("into the void"));
    EXPECT_EQ(t.composerError(), QStringLiteral("That message was not sent. Try again."));
}

TEST_F(ThreadWriting, AnAnswerAfterTheThreadClosedIsStillHandled)
{
    ConversationThread &t = open();
    answerNextSend({ { "hang_up", true }, { "delay_ms", 300 }, { "times", 4 } });
    write(QStringLiteral("sent while leaving"));
    auto sending = begin(t._send());
    thread.reset();
    runUntilDone(sending);
    ASSERT_EQ(waiting.keys().size(), 1) << "held although the thread is gone";
    EXPECT_TRUE(toasts().contains(QStringLiteral("No connection. This will be sent when there is one.")));
    runUntilDone(waiting.flush());
    EXPECT_TRUE(lists(runUntilDone(chat.history(ChatScope::branch)), QStringLiteral("sent while leaving")));

    ConversationThread &again = open();
    answerNextSend({ { "status", 500 }, { "delay_ms", 300 } });
    write(QStringLiteral("refused while leaving"));
    sending = begin(again._send());
    thread.reset();
    runUntilDone(sending);
    EXPECT_TRUE(toasts().contains(QStringLiteral("That message was not sent. Try again."))) << toasts().join('|').toStdString();
}

TEST_F(ThreadWriting, QuotesAndRepliesAndEditsHeldOffline)
{
    ConversationThread &t = open();
    const auto theirsAt
        = std::find_if(t.loaded().begin(), t.loaded().end(), [](const ChatMessage &m) { return !m.mine && !m.body.isEmpty(); });
    ASSERT_NE(theirsAt, t.loaded().end());
    const ChatMessage theirs = *theirsAt;
    // A plain reply quotes nothing; a quote carries its passage.
    t.doWithMessage(theirs, MessageAction::reply);
    write(QStringLiteral("plain answer"));
    runUntilDone(t._send());
    QJsonObject sent = requestsTo(QStringLiteral("/chat/send")).last().value(QStringLiteral("body")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("reply_to")).toInteger(), theirs.id);
    EXPECT_TRUE(sent.value(QStringLiteral("quoted_text")).toString().isEmpty()) << "a plain reply quotes nothing";
    QTest::qWait(3100);
    t.startQuote(theirs);
    write(QStringLiteral("quoted answer"));
    runUntilDone(t._send());
    sent = requestsTo(QStringLiteral("/chat/send")).last().value(QStringLiteral("body")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("quoted_text")).toString(), quotedPassage(theirs.body));

    // An edit without a line (once the pause after the send is over): shown at once as pending,
    // held, and sent when the line is back.
    QTest::qWait(3100);
    const auto mineAt
        = std::find_if(t.loaded().rbegin(), t.loaded().rend(), [](const ChatMessage &m) { return m.mine && m.kind.isEmpty(); });
    ASSERT_NE(mineAt, t.loaded().rend());
    const ChatMessage mine = *mineAt;
    t.startEditing(mine);
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", QJsonObject { { "path", "/api/customer/v1/chat/edit" } } }, { "hang_up", true }, { "times", 4 } }));
    write(QStringLiteral("changed offline"));
    runUntilDone(t._send());
    EXPECT_FALSE(t.editing());
    EXPECT_EQ(t.heldEdits().value(mine.id), QStringLiteral("changed offline"));
    const auto shown = [&] {
        const auto at = std::find_if(t.loaded().begin(), t.loaded().end(), [&](const ChatMessage &m) { return m.id == mine.id; });
        return at == t.loaded().end() ? ChatMessage {} : *at;
    };
    EXPECT_EQ(shown().body, QStringLiteral("changed offline"));
    EXPECT_EQ(shown().status, ChatStatus::pending);
    // The next refresh lays it over the server's older text and starts the held list, which
    // saves it now that the line is back.
    runUntilDone(t.refresh());
    EXPECT_EQ(shown().body, QStringLiteral("changed offline"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.heldEdits().isEmpty() && waiting.keys().isEmpty(); }, 5000));
    runUntilDone(t.refresh());
    EXPECT_EQ(shown().body, QStringLiteral("changed offline"));
    EXPECT_NE(shown().status, ChatStatus::pending);
}

TEST_F(ThreadWriting, ADraftSurvivesANewThreadAndEditsNeverBecomeOne)
{
    runUntilDone(ChatDrafts::instance().load(prefs));
    ConversationThread &t = open();
    QTest::qWait(50);
    write(QStringLiteral("half a thought"));
    thread.reset();
    ConversationThread &again = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.composerText() == QLatin1String("half a thought"); }, 2000));
    const auto mineAt = std::find_if(again.loaded().begin(), again.loaded().end(), [](const ChatMessage &m) { return m.mine; });
    ASSERT_NE(mineAt, again.loaded().end());
    const ChatMessage mine = *mineAt;
    again.startEditing(mine);
    write(QStringLiteral("edit text"));
    EXPECT_EQ(ChatDrafts::instance().read(ChatConversation::of(*prefs, ChatScope::branch, 0)), QStringLiteral("half a thought"));
    Q_UNUSED(t);
}

TEST_F(ThreadWriting, APrivateThreadMarksItsPersonOnScreenWhileOpen)
{
    ChatViewingMarks::instance() = {};
    ConversationThread &t = open(ChatScope::private_, fieldAgent);
    EXPECT_EQ(ChatViewingMarks::instance().viewingScope, ChatScope::private_);
    EXPECT_EQ(ChatViewingMarks::instance().viewingPeerId, fieldAgent);
    // In private the same words may go twice and no pause follows.
    write(QStringLiteral("twice"));
    runUntilDone(t._send());
    EXPECT_EQ(t.cooldownLeft(), 0);
    write(QStringLiteral("twice"));
    runUntilDone(t._send());
    EXPECT_EQ(
        std::count_if(t.loaded().begin(), t.loaded().end(), [](const ChatMessage &m) { return m.body == QLatin1String("twice"); }), 2);
    thread.reset();
    EXPECT_EQ(ChatViewingMarks::instance().viewingPeerId, std::nullopt) << "cleared while it still named this person";
    EXPECT_EQ(ChatViewingMarks::instance().viewingScope, ChatScope::private_) << "the scope stays";

    // Another writer took the record meanwhile: a closing thread leaves it alone.
    open(ChatScope::private_, fieldAgent);
    ChatViewingMarks::instance().viewingPeerId = fieldAgent + 1;
    thread.reset();
    EXPECT_EQ(ChatViewingMarks::instance().viewingPeerId, fieldAgent + 1);
}

} // namespace zelmor::testing
