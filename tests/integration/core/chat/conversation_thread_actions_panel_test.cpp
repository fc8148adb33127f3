// The conversation thread doing things with messages of a panel conversation through the real
// chat service: every menu action, choosing and copying (read back from the clipboard), deleting
// for everyone and for the user's copy, passing on with the panel's refusals, reactions with the
// last choice winning and a held one the server refuses later, pins, the information sheet's
// loading, reading aloud through the speech service and saving a picture; and the rules of the
// delete dialog, the forward sheet and the forward result.
#include "core/chat/group_chats.h"
#include "core/di/service_locator.h"
#include "core/policy/app_permissions.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/services/tts/speech_engine.h"
#include "core/services/tts/tts_service.h"

#include "conversation_thread_panel.h"
#include "said_aloud.h"
#include "ui_test.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace zelmor::testing {
namespace {

// Fixture for the tests of a live thread. open() builds and loads the thread, answerNext() lines
// up the panel's replies, and checks then read the request log, the toasts or the thread's own
// state. Speech and the opening of files are replaced by recorders (said and launched), so both
// can be checked without sound or an outside program.
class ThreadActions : public ConversationThreadPanel
{
protected:
    void SetUp() override
    {
        // Saved pictures go to the received folder under the home folder: a home of its own, so
        // that another test's saved "gate.png" never turns this one's into "gate (2).png".
        ASSERT_TRUE(home.isValid());
        // Set before the base SetUp, so that whatever looks up the home folder while the services
        // are built already gets the temporary one.
        qputenv("HOME", home.path().toUtf8());
        ConversationThreadPanel::SetUp();
        auto owned = std::make_unique<SaidAloud>();
        // The raw pointer has to be taken before owned is moved into the service. From then on the
        // service owns the engine, and said is a borrowed view that is good while the service
        // lives.
        said = owned.get();
        // Whatever is registered under this type is dropped first, so that the locator hands out
        // the service that speaks into said.
        sl().forget<TtsService>();
        sl().registerSingleton<TtsService>(std::make_shared<TtsService>(*prefs, std::move(owned), std::make_shared<NoDucking>(), clock));
    }
    void TearDown() override
    {
        // Dropped before the base TearDown, because the service was built on the base fixture's
        // prefs and clock.
        sl().forget<TtsService>();
        ConversationThreadPanel::TearDown();
    }
    // Builds a thread with both reading and writing allowed, by default on the branch
    // conversation, and returns once its first paint is done. Tests can therefore look up messages
    // straight away. Anything the first load should already contain, such as a stored preference
    // or an extra message, has to be put in place before this call.
    ConversationThread &open(ChatScope scope = ChatScope::branch, std::optional<qint64> recipient = {}, QString peer = {})
    {
        ChatThreadConfig config;
        config.scope = scope;
        config.recipientId = recipient;
        config.peerName = std::move(peer);
        config.canRead = true;
        config.canWrite = true;
        make(std::move(config), clock);
        // Stands in for launching a file: it notes the path and reports success. The list is not
        // emptied between saves, so a test sees the paths in the order they were opened.
        thread->setOpenerLaunch([this](const QString &path) {
            launched << path;
            return true;
        });
        runUntilDone(thread->firstPaint());
        return *thread;
    }
    // Finds a message by its exact body, the first match in loaded order. The reference points
    // into the thread's own list, so a test that needs the message after the list changes keeps a
    // copy. A miss does not stop the test: it records a failure listing the bodies that were there
    // and returns an empty message, so that the reference stays valid.
    const ChatMessage &byBody(const QString &body) const
    {
        for (const ChatMessage &m : thread->loaded())
            if (m.body == body)
                return m;
        QStringList all;
        for (const ChatMessage &m : thread->loaded())
            all << m.body;
        ADD_FAILURE() << "no message " << body.toStdString() << " among " << all.join('|').toStdString();
        static const ChatMessage none;
        return none;
    }
    // Looks the picture up by the name of its attachment and checks first that there is one, since
    // text messages carry none. A miss is handled as in byBody().
    const ChatMessage &picture() const
    {
        for (const ChatMessage &m : thread->loaded())
            if (m.attachment && m.attachment->name == QStringLiteral("gate.png"))
                return m;
        ADD_FAILURE() << "no picture";
        static const ChatMessage none;
        return none;
    }
    // Queues one prepared answer for a path, so "/chat/pin" matches "/api/customer/v1/chat/pin".
    // It waits until the panel has taken the answer, because a request sent earlier would get the
    // panel's ordinary reply. Several answers for one path are used up in the order they were
    // queued.
    static void answerNext(const QString &path, QJsonObject how)
    {
        how.insert("match", QJsonObject { { "path", QStringLiteral("/api/customer/v1") + path } });
        runUntilDone(PanelFixture::queueAnswer(how));
    }
    static QStringList toasts() { return toastTexts(AppNotifications::instance()); }
    static QJsonObject bodyOf(const QJsonObject &request) { return request.value(QStringLiteral("body")).toObject(); }
    // Polls for up to five seconds, for toasts that come after a request the test holds no task
    // for.
    static bool shown(const QString &text)
    {
        return waitUntil([&] { return toasts().contains(text); }, 5000);
    }

    SaidAloud *said = nullptr;
    // A fixture object is made anew for each test, so this folder is too, and it is removed with
    // its contents when the object goes.
    QTemporaryDir home;
    QStringList launched;
};

TEST_F(ThreadActions, EveryMenuActionDoesItsOwnWork)
{
    ConversationThread &t = open();
    QSignalSpy forwardAsked(&t, &ConversationThread::forwardAsked);
    QSignalSpy deleteAsked(&t, &ConversationThread::deleteAsked);
    QSignalSpy infoWanted(&t, &ConversationThread::infoWanted);
    QSignalSpy whoReacted(&t, &ChatThreadPort::whoReactedWanted);
    // Copies, because the rows use these messages long after the actions have begun to change the
    // thread.
    const ChatMessage words = byBody(QStringLiteral("Gate code changes on Monday."));
    const ChatMessage mine = byBody(QStringLiteral("On my way."));
    struct Row
    {
        MessageAction action;
        ChatMessage message;
        // Called right after the action. It may wait by itself, so rows with an instant effect and
        // rows that need an answer from the panel fit the same loop.
        std::function<bool()> done;
    };
    // Waits until the latest request to the path carries the given value. The check for an empty
    // list matters while polling: the request may not have been sent yet, and last() must not be
    // called on an empty list.
    const auto asked = [](const QString &path, const char *key, const QJsonValue &value) {
        return waitUntil([&] {
            const auto requests = ChatPanel::requestsTo(path);
            return !requests.isEmpty() && bodyOf(requests.last()).value(QLatin1String(key)) == value;
        });
    };
    // The lambdas capture the spies by reference and run inside the loop. The spies are not
    // emptied between rows, so a size of exactly 1 also shows that no earlier action raised the
    // same signal. Pin and unpin go to the same path and differ just in the value sent.
    const QList<Row> rows {
        { MessageAction::reply, words, [&] { return t.replyingTo() == words.sender && t.replyingText() == words.body; } },
        { MessageAction::quote, words, [&] { return t.replyingTo() == words.sender; } },
        { MessageAction::copy, words, [&] { return QGuiApplication::clipboard()->text() == words.body && toasts().contains("Copied"); } },
        { MessageAction::forward, words, [&] { return forwardAsked.size() == 1; } },
        { MessageAction::edit, mine, [&] { return t.editing() && t.editingText() == mine.body; } },
        { MessageAction::delete_, mine, [&] { return deleteAsked.size() == 1; } },
        { MessageAction::select, words, [&] { return t.chosenIds() == QList<qint64> { words.id }; } },
        { MessageAction::whoReacted, words, [&] { return whoReacted.size() == 1; } },
        { MessageAction::pin, words, [&] { return asked("/chat/pin", "pinned", true); } },
        { MessageAction::unpin, words, [&] { return asked("/chat/pin", "pinned", false); } },
        { MessageAction::save, picture(),
            [&] { return waitUntil([&] { return launched.size() == 1; }) && launched.first().endsWith(QStringLiteral("/gate.png")); } },
        { MessageAction::info, mine, [&] { return infoWanted.size() == 1 && infoWanted.first().first().toLongLong() == mine.id; } },
        { MessageAction::speak, words,
            [&] { return waitUntil([&] { return said->spoken == QStringList { words.sender + QStringLiteral(": ") + words.body }; }); } },
        { MessageAction::showInChat, words, [&] { return t.flashing() == words.id; } },
    };
    // Guards the table itself: adding or losing a row has to be a deliberate change here as well.
    ASSERT_EQ(rows.size(), 14);
    // Needed by the save row, which fetches the picture under its id. A small JSON body does in
    // place of image data, since that row checks the name of the opened file and not its contents.
    answerNext(QStringLiteral("/chat/image/%1").arg(picture().id), { { "status", 200 }, { "body", QJsonObject { { "picture", 1 } } } });
    for (const Row &row : rows) {
        // Without this, the unpin row could look at the request the pin row left in the log.
        clearLog();
        t.doWithMessage(row.message, row.action);
        EXPECT_TRUE(row.done()) << "action " << int(row.action);
        // Reply, quote, edit and select each leave the thread in a mode. All three modes are ended
        // after each row, so that the next action starts from a plain thread whichever row came
        // before.
        t.cancelReply();
        t.cancelEdit();
        t.stopChoosing();
    }
}

TEST_F(ThreadActions, ReactionsShowAtOnceTheSameEmojiTakesItBackAndTheLastChoiceWins)
{
    ConversationThread &t = open();
    const ChatMessage m = byBody(QStringLiteral("Gate code changes on Monday."));
    runUntilDone(static_cast<ChatThreadPort &>(t)._react(m, QStringLiteral("🔥")));
    EXPECT_EQ(bodyOf(requestsTo("/chat/react").last()).value("emoji").toString(), QStringLiteral("🔥"));
    ASSERT_EQ(t.reactionsOf(m.id).size(), 1);
    EXPECT_TRUE(t.reactionsOf(m.id).first().toMap().value("mine").toBool());
    // Up to here the mark could be the thread's own guess. Reading the history again shows whether
    // the panel stored it.
    runUntilDone(t.refresh());
    EXPECT_EQ(t.reactionsOf(m.id).size(), 1) << "the panel kept it";
    // The same emoji again: the strip sends the empty mark.
    runUntilDone(static_cast<ChatThreadPort &>(t)._react(byBody(m.body), QString()));
    runUntilDone(t.refresh());
    EXPECT_TRUE(t.reactionsOf(m.id).isEmpty());

    // Two quick choices: the first answer comes last and is not shown.
    answerNext("/chat/react",
        { { "delay_ms", 700 }, { "status", 200 },
            { "body",
                QJsonObject { { "data",
                    QJsonObject {
                        { "reactions", QJsonArray { QJsonObject { { "emoji", "😢" }, { "count", 1 }, { "mine", true } } } } } } } } });
    // begin() starts the first choice without waiting for it. Its answer is held back for 700 ms,
    // while the second choice finds no prepared answer and gets the panel's ordinary quick one, so
    // the replies arrive in reverse order.
    auto first = begin(static_cast<ChatThreadPort &>(t)._react(byBody(m.body), QStringLiteral("😢")));
    runUntilDone(static_cast<ChatThreadPort &>(t)._react(byBody(m.body), QStringLiteral("👍")));
    // The late answer has to be in before the checks. Without this wait they would pass simply
    // because the 😢 reply had not come yet.
    runUntilDone(first);
    ASSERT_EQ(t.reactionsOf(m.id).size(), 1);
    EXPECT_EQ(t.reactionsOf(m.id).first().toMap().value("emoji").toString(), QStringLiteral("👍"));
    // Nothing may be left marked as unsent, although one of the two answers was set aside.
    EXPECT_TRUE(t.heldMarks().isEmpty());
}

TEST_F(ThreadActions, AHeldReactionTheServerNowRefusesIsDroppedAndPutBack)
{
    ConversationThread &t = open();
    const ChatMessage m = byBody(QStringLiteral("Thanks!"));
    // Kept to compare with twice: the list must differ from it while the reaction is held and
    // equal it again after the refusal.
    const QVariantList before = t.reactionsOf(m.id);
    // The panel drops the connection instead of answering. Four times over, so that repeated tries
    // of the same reaction fail as well and it ends up held.
    answerNext("/chat/react", { { "hang_up", true }, { "times", 4 } });
    runUntilDone(static_cast<ChatThreadPort &>(t)._react(m, QStringLiteral("🔥")));
    // The key is made from the message id, so message 12 would wait under "mark:12". Comparing the
    // whole list also shows that nothing else is waiting.
    ASSERT_EQ(waiting.keys(), QStringList { QStringLiteral("mark:%1").arg(m.id) }) << "held without a line";
    EXPECT_NE(t.reactionsOf(m.id), before) << "the guess stays";
    // Meanwhile the message went: the server now says no for good.
    answerNext("/chat/react",
        { { "status", 404 }, { "body", QJsonObject { { "error", QJsonObject { { "code", "customer_chat_message_unknown" } } } } } });
    // Sends what is held once more. This time there is an answer, a 404 with a code, and that
    // counts as final, unlike the dropped connection before: the entry goes, the guess is undone
    // and the user is told.
    runUntilDone(waiting.flush());
    EXPECT_TRUE(waiting.keys().isEmpty()) << "dropped, so it blocks nothing held after it";
    EXPECT_TRUE(t.heldMarks().isEmpty());
    EXPECT_EQ(t.reactionsOf(m.id), before);
    EXPECT_TRUE(toasts().contains(QStringLiteral("That could not be saved.")));
}

TEST_F(ThreadActions, ChoosingCopiesTheBodiesInOrderAndPicturesAloneCopyNothing)
{
    ConversationThread &t = open();
    const ChatMessage a = byBody(QStringLiteral("Thanks!"));
    const ChatMessage b = byBody(QStringLiteral("On my way."));
    // Chosen against the conversation's order on purpose: "Thanks!" first, though "On my way."
    // stands before it in the thread. That tells the two orders apart: chosenIds() gives Thanks!,
    // On my way., while the copied text is "On my way.\nThanks!".
    t.startChoosing(a.id);
    t.toggleChosen(b.id);
    EXPECT_EQ(t.chosenIds(), (QList<qint64> { a.id, b.id })) << "in the order chosen";
    QGuiApplication::clipboard()->clear();
    t.copyChosen();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), b.body + QStringLiteral("\n") + a.body) << "in conversation order";
    EXPECT_FALSE(t.choosing());

    t.startChoosing(picture().id);
    // A known text is put on the clipboard, so that writing an empty string over it would show.
    // With nothing to copy, choosing also stays on, whereas the successful copy above ended it.
    QGuiApplication::clipboard()->setText(QStringLiteral("left alone"));
    t.copyChosen();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("left alone"));
    EXPECT_TRUE(t.choosing());
    t.toggleChosen(picture().id);
    EXPECT_FALSE(t.choosing()) << "toggling the last one off ends choosing";
}

TEST_F(ThreadActions, DeletingForEveryoneGoesOnThePanelAndForMeLeavesAfterItsAnimation)
{
    // An own message the server lets its sender take back.
    const QJsonValue made = runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"),
        QJsonObject { { "login", "operator" }, { "scope", "branch" }, { "body", "Mine to take back" },
            { "rights", QJsonObject { { "delete", true } } } }));
    // toInteger() gives 0 when the answer has no id, so a failed setup stops here with the panel's
    // answer printed, not later as a missing message.
    ASSERT_GT(made.toObject().value("id").toInteger(), 0) << QJsonDocument(made.toObject()).toJson().toStdString();
    // Opened after the message was made, so that the first load already brings it.
    ConversationThread &t = open();
    QSignalSpy asked(&t, &ConversationThread::deleteAsked);
    const ChatMessage mine = byBody(QStringLiteral("Mine to take back"));
    t.startChoosing(mine.id);
    t.deleteChosen();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.last().first().toMap().value("bothWaysLabel").toString(), QStringLiteral("Delete for everyone"));
    // The first argument confirms the dialog and the second is the state of its box, here ticked.
    t.answerDelete(true, true);
    ASSERT_TRUE(waitUntil([&] { return !t.choosing(); }));
    // A message taken back for everyone stays in the list and is marked as deleted. One removed
    // from the user's own copy, further down, leaves the list altogether.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(t.loaded().begin(), t.loaded().end(), [&](const ChatMessage &m) { return m.id == mine.id && m.deleted; });
    }));

    // Somebody else's message, from the user's copy only.
    const ChatMessage theirs = byBody(QStringLiteral("Keep this in mind"));
    t.doWithMessage(theirs, MessageAction::delete_);
    EXPECT_EQ(asked.last().first().toMap().value("bothWaysLabel").toString(), QString()) << "not theirs to take out";
    // The same arguments as before, but the dialog offered no box this time. The ticked state must
    // then count for nothing, and the request goes to /chat/hide with this one id.
    t.answerDelete(true, true);
    // Looks at the thread part way through. After 120 ms the message must still be there, and
    // within the two seconds that follow it must be gone, so removing it at once fails as surely
    // as not removing it.
    QTest::qWait(120);
    EXPECT_NE(t.messageById(theirs.id), nullptr) << "still leaving";
    ASSERT_TRUE(waitUntil([&] { return t.messageById(theirs.id) == nullptr; }, 2000));
    ASSERT_EQ(requestsTo("/chat/hide").size(), 1);
    EXPECT_EQ(bodyOf(requestsTo("/chat/hide").first()).value("message_ids").toArray(), QJsonArray { theirs.id });
    // Hidden for this account: it stays gone when the history is read again.
    runUntilDone(t.refresh());
    EXPECT_EQ(t.messageById(theirs.id), nullptr);

    // A failure keeps everything and says so.
    const ChatMessage thanks = byBody(QStringLiteral("Thanks!"));
    answerNext("/chat/hide", { { "status", 500 } });
    t.doWithMessage(thanks, MessageAction::delete_);
    t.answerDelete(true, false);
    EXPECT_TRUE(shown(QStringLiteral("Those could not be removed from your copy.")));
    // Something that must not happen cannot be polled for, so the test gives a wrong removal some
    // time to show before it looks.
    QTest::qWait(300);
    EXPECT_NE(t.messageById(thanks.id), nullptr);
}

TEST_F(ThreadActions, ForwardingGoesOneAtATimeAndTheToastsFollowThePanelsRefusals)
{
    runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QStringLiteral("Gate")));
    ConversationThread &t = open();
    QSignalSpy asked(&t, &ConversationThread::forwardAsked);
    const ChatMessage one = byBody(QStringLiteral("Thanks!"));

    // One message to one person, then to the team.
    const qint64 other = accountId(QStringLiteral("crew.one"));
    t.doWithMessage(one, MessageAction::forward);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.last().first().toMap().value("title").toString(), QStringLiteral("Send this to"));
    // The target names its scope, the id that scope needs and a label. The personId goes out as
    // recipient_user_id, and the label is used just for the toast, "Sent to Pat".
    t.forwardTo({ { "scope", "private" }, { "personId", other }, { "label", "Pat" } });
    ASSERT_TRUE(shown(QStringLiteral("Sent to Pat")));
    EXPECT_EQ(bodyOf(requestsTo("/chat/forward").last()).value("recipient_user_id").toInteger(), other);
    // The key starts with the id of the message passed on, so message 12 gives a key beginning
    // "fwd-12-".
    EXPECT_TRUE(
        bodyOf(requestsTo("/chat/forward").last()).value("client_key").toString().startsWith(QStringLiteral("fwd-%1-").arg(one.id)));
    // Emptied so that the check below cannot read the request that went to Pat.
    clearLog();
    t.doWithMessage(one, MessageAction::forward);
    t.forwardTo({ { "scope", "team" }, { "label", "the team" } });
    ASSERT_TRUE(shown(QStringLiteral("Sent to the team")));
    EXPECT_EQ(bodyOf(requestsTo("/chat/forward").last()).value("scope").toString(), QStringLiteral("team"));

    // Three chosen to a group: the second is refused.
    QList<qint64> three;
    for (const char *body : { "Keep this in mind", "Thanks!", "Gate code changes on Monday." }) {
        three << byBody(QString::fromUtf8(body)).id;
        // There is no startChoosing() before this: toggling a message while nothing is chosen
        // begins the choice, as the title with its count of 3 confirms.
        t.toggleChosen(three.last());
    }
    t.forwardChosen();
    EXPECT_EQ(asked.last().first().toMap().value("title").toString(), QStringLiteral("Send 3 messages to"));
    EXPECT_EQ(asked.last().first().toMap().value("subtitle").toString(), QStringLiteral("They go in the order they were said."));
    clearLog();
    // Two answers are queued for three requests. The first goes through, the second is refused,
    // and the third gets the panel's ordinary answer. The refusal must not stop the rest: three
    // requests are logged, and the toasts say that 2 were sent and that some cannot be passed on.
    answerNext("/chat/forward", { { "status", 200 } });
    answerNext("/chat/forward",
        { { "status", 403 }, { "body", QJsonObject { { "error", QJsonObject { { "code", "customer_chat_keep_off" } } } } } });
    // Clears the toasts of the earlier forwards, so that those checked below come from this one.
    AppNotifications::instance().clear();
    t.forwardTo({ { "scope", "group" }, { "groupId", 1 }, { "label", "Night crew" } });
    ASSERT_TRUE(waitUntil([&] { return !t.choosing(); }));
    const auto sent = requestsTo("/chat/forward");
    ASSERT_EQ(sent.size(), 3);
    QList<qint64> order;
    for (const QJsonObject &r : sent) {
        EXPECT_EQ(bodyOf(r).value("group_id").toInteger(), 1);
        order << bodyOf(r).value("message_id").toInteger();
    }
    // The messages were toggled in another order, so the expected order is built by sorting their
    // ids in ascending order.
    QList<qint64> inConversation = three;
    std::sort(inConversation.begin(), inConversation.end());
    EXPECT_EQ(order, inConversation) << "in conversation order";
    EXPECT_TRUE(shown(QStringLiteral("2 sent to Night crew")));
    EXPECT_TRUE(shown(QStringLiteral("Some of them cannot be passed on: the person who sent them asked for them not to be kept.")));

    // A group that went meanwhile: the error toast, choosing ends, nothing else.
    t.startChoosing(one.id);
    t.forwardChosen();
    // No error code comes with this 404, so it counts as a plain failure that may be tried again
    // and not as a sender's wish.
    answerNext("/chat/forward", { { "status", 404 } });
    AppNotifications::instance().clear();
    const qsizetype before = t.loaded().size();
    t.forwardTo({ { "scope", "group" }, { "groupId", 987654 }, { "label", "Gone" } });
    EXPECT_TRUE(shown(QStringLiteral("They were not passed on. Try again."))) << toasts().join('|').toStdString();
    EXPECT_FALSE(t.choosing());
    EXPECT_EQ(t.loaded().size(), before);
    // A dismissed sheet forwards nothing.
    clearLog();
    t.doWithMessage(one, MessageAction::forward);
    // An empty map is how the sheet reports that nobody was picked. The short wait gives a wrongly
    // sent request time to reach the log.
    t.forwardTo({});
    QTest::qWait(100);
    EXPECT_TRUE(requestsTo("/chat/forward").isEmpty());
}

// Two chosen messages, each answered by the panel as the row says: the toasts of every outcome.
TEST_F(ThreadActions, ForwardingTwoEndsInTheToastsOfEachOutcome)
{
    // The channel the user stands in: what is passed on to "the channel" goes there.
    runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QStringLiteral("Dispatch")));
    // The channel target below carries no id of its own. The channel_id in its requests has to
    // come from this stored value, which is why the loop looks for "ch-dispatch".
    runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, QStringLiteral("ch-dispatch")));
    ConversationThread &t = open();
    const qint64 first = byBody(QStringLiteral("Thanks!")).id;
    const qint64 second = byBody(QStringLiteral("Keep this in mind")).id;
    // Two kinds of failure that need different words: a refusal with this code is the sender's
    // wish and trying again will not help, while the bare 404 below leads to "Try again."
    const QJsonObject refused { { "status", 403 },
        { "body", QJsonObject { { "error", QJsonObject { { "code", "customer_chat_keep_off" } } } } } };
    const QJsonObject gone { { "status", 404 } };
    const QJsonObject sent { { "status", 200 } };
    struct Row
    {
        const char *what;
        // In the order of sending. The "one failed" row puts the failure first, which shows that
        // the second message still goes out after it.
        QJsonObject answers[2];
        QVariantMap target;
        // An empty text here or in failure means that no such toast may appear.
        QString success;
        QString failure;
    };
    const QVariantMap channel { { "scope", "channel" }, { "label", "the channel" } };
    const QVariantMap group { { "scope", "group" }, { "groupId", 1 }, { "label", "Night crew" } };
    // The success text has a number just when several went: with { sent, refused } it is "Sent to
    // Night crew", with { sent, sent } it is "2 sent to the channel". The failure text depends on
    // whether anything got through, so { refused, refused } speaks of "That" and { sent, refused }
    // of "Some of them".
    const QList<Row> rows {
        { "both refused", { refused, refused }, channel, {},
            "That cannot be passed on: the person who sent it asked for it not to be kept." },
        { "one refused", { sent, refused }, group, "Sent to Night crew",
            "Some of them cannot be passed on: the person who sent them asked for them not to be kept." },
        { "one failed", { gone, sent }, channel, "Sent to the channel", "Some of them were not passed on. Try again." },
        { "both failed", { gone, gone }, group, {}, "They were not passed on. Try again." },
        { "both went", { sent, sent }, channel, "2 sent to the channel", {} },
    };
    for (const Row &row : rows) {
        // Chosen anew in each row, since a finished forward ends the choice whatever its outcome.
        t.startChoosing(first);
        t.toggleChosen(second);
        t.forwardChosen();
        clearLog();
        for (const QJsonObject &answer : row.answers)
            answerNext("/chat/forward", answer);
        AppNotifications::instance().clear();
        t.forwardTo(row.target);
        // Both conditions are needed: two logged requests alone would let the next row start
        // choosing while this forward was still finishing.
        ASSERT_TRUE(waitUntil([&] { return requestsTo("/chat/forward").size() == 2 && !t.choosing(); }, 5000)) << row.what;
        QStringList wanted;
        for (const QString &text : { row.success, row.failure })
            if (!text.isEmpty())
                wanted << text;
        // Compares the whole list, so an extra toast fails the row, and so does a failure shown
        // ahead of the success.
        EXPECT_TRUE(waitUntil([&] { return toasts() == wanted; }, 3000)) << row.what << ": " << toasts().join('|').toStdString();
        if (row.target.value("scope") == QStringLiteral("channel")) {
            EXPECT_EQ(bodyOf(requestsTo("/chat/forward").first()).value("channel_id").toString(), QStringLiteral("ch-dispatch"));
        }
    }
}

TEST_F(ThreadActions, PinsInformationAndSaving)
{
    ConversationThread &t = open();
    const ChatMessage m = byBody(QStringLiteral("Thanks!"));
    runUntilDone(t.pin(m, true));
    // Reads the pins afresh at each call, so the same check serves after pinning and after
    // unpinning.
    const auto pinned = [&] {
        const QVariantList pins = t.pins();
        return std::any_of(pins.begin(), pins.end(), [&](const QVariant &p) { return p.toMap().value("id").toLongLong() == m.id; });
    };
    EXPECT_TRUE(pinned());
    // The message is looked up again because m was copied before it was pinned.
    runUntilDone(t.pin(byBody(m.body), false));
    EXPECT_FALSE(pinned());
    answerNext("/chat/pin", { { "status", 500 } });
    runUntilDone(t.pin(m, true));
    EXPECT_TRUE(toasts().contains(QStringLiteral("That could not be pinned.")));

    // The information sheet's loading, from a fixture of 5 recipients, 3 received, 1 read.
    QJsonArray people;
    // Person 0 has received and read the message, persons 1 and 2 have just received it, and
    // persons 3 and 4 have neither. Times that do not apply are sent as null. This agrees with the
    // totals of 5, 3 and 1 in the answer below.
    for (int i = 0; i < 5; ++i)
        people << QJsonObject { { "user_id", 900 + i }, { "name", QStringLiteral("Person %1").arg(i) },
            { "delivered_at", i < 3 ? QJsonValue("2026-12-16T12:00:00Z") : QJsonValue() },
            { "read_at", i < 1 ? QJsonValue("2026-12-16T12:01:00Z") : QJsonValue() },
            { "read_ago", i < 1 ? QJsonValue("just now") : QJsonValue() },
            { "delivered_ago", i < 3 ? QJsonValue("2 min ago") : QJsonValue() } };
    answerNext("/chat/info",
        { { "status", 200 },
            { "body",
                QJsonObject { { "ok", true },
                    { "data",
                        QJsonObject {
                            { "recipients_total", 5 }, { "delivered_total", 3 }, { "read_total", 1 }, { "recipients", people } } } } } });
    // messageInfo() hands its result to a JavaScript function, so the test needs an engine and a
    // real callback.
    QJSEngine engine;
    // The fixture holds the thread. Without this, an object with no parent that is wrapped by
    // newQObject() belongs to the engine, whose garbage collector could then delete it.
    QJSEngine::setObjectOwnership(&t, QJSEngine::CppOwnership);
    // Wrapping the thread also ties it to this engine, which is what lets qjsEngine() find the
    // engine from the object.
    const QJSValue wrapper = engine.newQObject(&t);
    // Declares a global that stays undefined until the callback runs, and yields the function that
    // fills it. Undefined therefore means "not called yet", which is distinct from the null that a
    // failure passes.
    QJSValue done = engine.evaluate(QStringLiteral("var answer; (function(info) { answer = info })"));
    t.messageInfo(m.id, done);
    ASSERT_TRUE(waitUntil([&] { return !engine.globalObject().property("answer").isUndefined(); }));
    const QVariantMap info = engine.globalObject().property("answer").toVariant().toMap();
    EXPECT_EQ(info.value("readTotal").toInt(), 1);
    EXPECT_EQ(info.value("deliveredTotal").toInt(), 3);
    EXPECT_EQ(info.value("recipientsTotal").toInt(), 5);
    ASSERT_EQ(info.value("recipients").toList().size(), 5);
    const QVariantList rows = info.value("recipients").toList();
    // Rows 0, 2 and 4 stand for the three cases: read, received but not read, and not received.
    EXPECT_TRUE(rows.at(0).toMap().value("read").toBool());
    EXPECT_EQ(rows.at(0).toMap().value("readAgo").toString(), QStringLiteral("just now"));
    EXPECT_TRUE(rows.at(2).toMap().value("delivered").toBool() && !rows.at(2).toMap().value("read").toBool());
    EXPECT_FALSE(rows.at(4).toMap().value("delivered").toBool());
    answerNext("/chat/info", { { "status", 500 } });
    // A default QJSValue is undefined. Without this reset the wait below would end at once on the
    // answer of the first call.
    engine.globalObject().setProperty("answer", QJSValue());
    t.messageInfo(m.id, done);
    ASSERT_TRUE(waitUntil([&] { return !engine.globalObject().property("answer").isUndefined(); }));
    EXPECT_TRUE(engine.globalObject().property("answer").isNull()) << "a failure gives null";

    // Saving keeps the picture in the received folder under its own name, never over another.
    const ChatMessage gate = picture();
    const QString folder = AttachmentOpener::defaultReceivedFolder();
    // The names expected below hold just when neither file exists at the start. Removing a file
    // that is not there does no harm.
    QFile::remove(folder + QStringLiteral("/gate.png"));
    QFile::remove(folder + QStringLiteral("/gate (2).png"));
    // The two downloads differ in their content, n being 0 and then 1, so that the files can be
    // told apart afterwards.
    for (int i = 0; i < 2; ++i) {
        answerNext(QStringLiteral("/chat/image/%1").arg(gate.id), { { "status", 200 }, { "body", QJsonObject { { "n", i } } } });
        runUntilDone(t.saveImage(gate));
    }
    ASSERT_EQ(launched, (QStringList { folder + QStringLiteral("/gate.png"), folder + QStringLiteral("/gate (2).png") }));
    EXPECT_TRUE(toasts().contains(QStringLiteral("Saved and opened the picture")));
    // A right name alone would not show which picture was written. The second file must hold the
    // second download.
    QFile kept(launched.last());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"n\":1"));
}

// ---- The rules ----

TEST(ThreadActionRules, TheDeleteDialogNamesWhatGoesAndForWhom)
{
    // The inputs of deleteQuestion() come first, then the three texts it must give. An empty box
    // text means that the dialog has no box for the other side.
    struct Row
    {
        qsizetype count;
        bool offer;
        ChatScope scope;
        QString peer;
        QString title, text, box;
    };
    // The box is worded by scope. A group gives "Delete for everyone". A private conversation uses
    // the peer's name with the blanks around it removed, so "  Pat Lee " becomes "Delete for Pat
    // Lee too", and a name of blanks alone falls back to "Delete for both of us". Without the
    // offer there is no box, even when the name is known.
    const QList<Row> rows {
        { 1, false, ChatScope::branch, {}, "Delete message", "It goes from your copy of this conversation.", "" },
        { 3, true, ChatScope::group, {}, "Delete 3 messages", "They go from your copy of this conversation.", "Delete for everyone" },
        { 1, true, ChatScope::private_, "  Pat Lee ", "Delete message", "It goes from your copy of this conversation.",
            "Delete for Pat Lee too" },
        { 2, true, ChatScope::private_, " ", "Delete 2 messages", "They go from your copy of this conversation.", "Delete for both of us" },
        { 2, false, ChatScope::private_, "Pat", "Delete 2 messages", "They go from your copy of this conversation.", "" },
    };
    for (const Row &r : rows) {
        const DeleteQuestion q = deleteQuestion(r.count, r.offer, r.scope, r.peer);
        EXPECT_EQ(q.title, r.title);
        EXPECT_EQ(q.text, r.text);
        EXPECT_EQ(q.bothWaysLabel, r.box) << r.title.toStdString();
    }
}

TEST(ThreadActionRules, TheForwardSheetOffersWhatTheAccountMayWriteTo)
{
    const auto keys = [](const ForwardSheet &s) {
        QStringList out;
        for (const QVariant &c : s.choices)
            out << c.toMap().value("key").toString();
        return out;
    };
    // Writes out all the known permission keys, true unless listed in off, so that no row depends
    // on how a missing key is read. With { "chat_private" } just that key is false.
    const auto permitted = [](QStringList off) {
        QJsonObject json;
        for (const QString &key : AppPermissions::keys)
            json.insert(key, !off.contains(key));
        return AppPermissions::fromJsonText(QString::fromUtf8(QJsonDocument(json).toJson()));
    };
    // The last value says whether the account may write there. Group 8 may be read but not written
    // to, so it must be absent from all the rows below.
    const QList<GroupChat> groups { { 7, "Night crew", "shield", 4, true }, { 8, "Read only", "group", 9, false },
        { 9, "Odd", "no-such-word", 2, true } };
    struct Row
    {
        const char *what;
        QStringList off;
        bool inChannel;
        QStringList keys;
    };
    // The order of the keys is part of the expectation: person, channel, team, the groups as
    // given, then branch. Leaving one out must not move the others.
    const QList<Row> rows {
        { "everything", {}, true,
            { "forward-to-person", "forward-to-channel", "forward-to-team", "forward-to-group-7", "forward-to-group-9",
                "forward-to-branch" } },
        { "no channel stood in", {}, false,
            { "forward-to-person", "forward-to-team", "forward-to-group-7", "forward-to-group-9", "forward-to-branch" } },
        { "no private, no branch", { "chat_private", "chat_branch" }, true,
            { "forward-to-channel", "forward-to-team", "forward-to-group-7", "forward-to-group-9" } },
        { "channel chat off", { "chat_channel" }, true,
            { "forward-to-person", "forward-to-team", "forward-to-group-7", "forward-to-group-9", "forward-to-branch" } },
        { "cannot write", { "chat_send_text" }, true, {} },
    };
    for (const Row &r : rows) {
        const ForwardSheet s = forwardSheet(permitted(r.off), r.inChannel, 1, groups);
        EXPECT_EQ(keys(s), r.keys) << r.what;
        // The note and the choices exclude each other: there is a note exactly when there is
        // nothing to choose, as in the "cannot write" row.
        EXPECT_EQ(s.nothingNote.isEmpty(), !r.keys.isEmpty()) << r.what;
    }
    const ForwardSheet one = forwardSheet(permitted({}), true, 1, groups);
    EXPECT_EQ(one.title, QStringLiteral("Send this to"));
    EXPECT_EQ(one.subtitle, QString());
    // With everything allowed, person, channel, team and group 7 take places 0 to 3, so place 4 is
    // group 9, the one with the unknown icon word.
    const QVariantMap odd = one.choices.at(4).toMap();
    EXPECT_EQ(odd.value("icon").toString(), QStringLiteral("group")) << "an unknown icon word shows the plain group mark";
    EXPECT_EQ(odd.value("groupId").toLongLong(), 9);
    EXPECT_EQ(odd.value("label").toString(), QStringLiteral("Odd"));
    const ForwardSheet three = forwardSheet(permitted({}), true, 3, groups);
    EXPECT_EQ(three.title, QStringLiteral("Send 3 messages to"));
    EXPECT_EQ(three.subtitle, QStringLiteral("They go in the order they were said."));
}

TEST(ThreadActionRules, TheForwardResultAndTheRightsOfAChoice)
{
    // The first argument says whether the sender's wish was the cause, the second how many
    // messages did go. Any number above 0 turns the text into "Some of them".
    EXPECT_EQ(forwardFailureText(true, 0), QStringLiteral("That cannot be passed on: the person who sent it asked for it not to be kept."));
    EXPECT_EQ(forwardFailureText(true, 2),
        QStringLiteral("Some of them cannot be passed on: the person who sent them asked for them not to be kept."));
    EXPECT_EQ(forwardFailureText(false, 0), QStringLiteral("They were not passed on. Try again."));
    EXPECT_EQ(forwardFailureText(false, 1), QStringLiteral("Some of them were not passed on. Try again."));

    MessageRights all;
    all.edit = all.delete_ = all.info = all.seeSos = true;
    // Differs from all in forward and delete_ alone, so any other right that changes in the
    // combination below comes from the rule and not from the input.
    MessageRights some = all;
    some.forward = some.delete_ = false;
    // An empty choice needs its own rule: asking whether all of no messages allow something would
    // answer yes to everything.
    const MessageRights none = MessageRights::across({});
    EXPECT_FALSE(none.reply || none.copy || none.forward || none.deleteForMe || none.select || none.react || none.pin || none.save);
    EXPECT_EQ(MessageRights::across({ all }), all) << "one message keeps its own";
    // A right survives when both messages have it, so forward and delete_ go while edit stays.
    // seeSos is the exception: both have it, and it is still lost once there is more than one
    // message.
    const MessageRights two = MessageRights::across({ all, some });
    EXPECT_FALSE(two.forward);
    EXPECT_FALSE(two.delete_);
    EXPECT_TRUE(two.copy && two.deleteForMe && two.edit);
    EXPECT_FALSE(two.seeSos) << "never across several";

    // A target the thread cannot send to is no target.
    EXPECT_FALSE(ForwardTarget::fromMap({ { "scope", "group" }, { "label", "x" } }));
    // A group or a person needs an id besides the label, since the request could not name its
    // recipient without one. The team target below needs none, because its scope already says
    // where it goes.
    EXPECT_FALSE(ForwardTarget::fromMap({ { "scope", "private" }, { "label", "x" } }));
    EXPECT_FALSE(ForwardTarget::fromMap({ { "scope", "nowhere" } }));
    EXPECT_FALSE(ForwardTarget::fromMap({}));
    EXPECT_TRUE(ForwardTarget::fromMap({ { "scope", "team" }, { "label", "the team" } }));
}

} // namespace
} // namespace zelmor::testing
