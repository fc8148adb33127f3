// The chat API's reads against the simulated panel: what each request carries (read back from
// the panel's request log), the two success families, the closed chat menu, the shared
// conversation list, unread counts and unreadable entries.

#include "core/chat/customer_chat_service.h"
#include "core/media/person_picture_store.h"
#include "core/ptt/ptt_session_keys.h"

#include "chat_panel.h"
#include "log_capture.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace zelmor::testing {
namespace {

// Calls the chat service's reads against the simulated panel and compares the parsed results, the
// state the service shares and the request bodies the panel logged. A test first prepares the
// panel, through a control call or an answer queued for one method and path, then runs a read to
// its end with runUntilDone. What was sent is checked afterwards with bodiesTo, so the log has to
// be cleared before the read that is counted. The unread counts by group are reached through the
// class and not through one service object, and conversation calls from two service objects can
// share a request.
class ChatReads : public ChatPanel
{
protected:
    // The bodies of the requests to a chat path since the log was cleared. The shared customer
    // client's auth step also adds its bearer header; the chat reads themselves carry the token
    // where the server reads it, in the body or the query.
    static QList<QJsonObject> bodiesTo(const QString &path)
    {
        // A request whose body is not an object still adds an entry, an empty one, so the size of
        // this list is the number of requests.
        QList<QJsonObject> out;
        for (const QJsonObject &request : requestsTo(path))
            out << request.value(QStringLiteral("body")).toObject();
        return out;
    }
    // Runs to its end before it returns, so messages are added in the order of the calls and the
    // next read can count on them.
    static void addMessage(QJsonObject message) { runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/messages"), message)); }
};

// One read and the exact body it must send. The body is compared as a whole, so a field too many
// fails the row just as a missing one does.
struct ReadRow
{
    const char *name;
    // Takes the service as an argument, so the table can be written without the fixture. The call
    // waits for its read, and the log is complete when it returns.
    std::function<void(CustomerChatService &)> read;
    const char *path;
    QJsonObject fields; // besides the (masked) session token
};

TEST_F(ChatReads, EachReadSendsItsFields)
{
    // No room is joined, yet an active channel is stored. The channel rows below expect an empty
    // channel_id, so that field must not be filled from the stored ch-dispatch.
    runUntilDone(prefs->setStringValue(PttSessionKeys::roomName, QString()));
    runUntilDone(prefs->setStringValue(PttSessionKeys::activeChannelId, QStringLiteral("ch-dispatch")));
    // A local copy, since a lambda cannot capture a member by its name alone.
    const qint64 agent = fieldAgent;
    // The rows also fix what happens to values that are not given: a branch history leaves peek
    // out, a group history without a group sends group_id 0, and unread counts for an empty
    // channel send no channel field at all.
    const QList<ReadRow> rows {
        { "history of the branch without peek", [](auto &c) { runUntilDone(c.history(ChatScope::branch)); }, "/chat/history",
            { { "scope", "branch" } } },
        { "a peek at the channel while no room is joined", [](auto &c) { runUntilDone(c.history(ChatScope::channel, {}, true)); },
            "/chat/history", { { "scope", "channel" }, { "peek", true }, { "channel_id", "" } } },
        { "a private history", [agent](auto &c) { runUntilDone(c.history(ChatScope::private_, {}, false, agent)); }, "/chat/history",
            { { "scope", "private" }, { "recipient_user_id", agent } } },
        { "a group history without a group", [](auto &c) { runUntilDone(c.history(ChatScope::group)); }, "/chat/history",
            { { "scope", "group" }, { "group_id", 0 } } },
        { "unread counts with a channel", [](auto &c) { runUntilDone(c.unreadCounts(QStringLiteral("ch-dispatch"))); }, "/chat/unread",
            { { "active_channel_id", "ch-dispatch" } } },
        { "unread counts with an empty channel", [](auto &c) { runUntilDone(c.unreadCounts(QString())); }, "/chat/unread", {} },
        { "conversations", [](auto &c) { runUntilDone(c.conversations()); }, "/chat/conversations", {} },
        { "recipients, trimmed", [](auto &c) { runUntilDone(c.searchRecipients(QStringLiteral("  fel "))); }, "/chat/recipients",
            { { "q", "fel" } } },
        { "blocked", [](auto &c) { runUntilDone(c.blockedUsers()); }, "/chat/blocked", {} },
        { "a peer", [agent](auto &c) { runUntilDone(c.peerProfile(agent)); }, "/chat/peer", { { "user_id", agent } } },
        { "about a group", [](auto &c) { runUntilDone(c.chatAbout(ChatScope::group, 3)); }, "/chat/about",
            { { "scope", "group" }, { "group_id", 3 } } },
        { "about the channel", [](auto &c) { runUntilDone(c.chatAbout(ChatScope::channel)); }, "/chat/about",
            { { "scope", "channel" }, { "channel_id", "" } } },
        { "a group's people", [](auto &c) { runUntilDone(c.chatGroup(ChatScope::group, 3)); }, "/chat/group",
            { { "scope", "group" }, { "room", "3" } } },
        { "the team's people", [](auto &c) { runUntilDone(c.chatGroup(ChatScope::team)); }, "/chat/group",
            { { "scope", "team" }, { "room", "" } } },
        { "a search, unchanged",
            [agent](auto &c) {
                // The spaces around the text stay, unlike in the recipients row, where they are
                // trimmed. The missing channel and group leave no fields behind in a private
                // search.
                runUntilDone(c.searchMessages(std::nullopt, std::nullopt, QStringLiteral(" late "), agent, ChatScope::private_));
            },
            "/chat/search", { { "scope", "private" }, { "q", " late " }, { "recipient_user_id", agent } } },
        { "a group search",
            [](auto &c) {
                // The channel id is sent even though the scope is a group, and the missing group
                // becomes 0.
                runUntilDone(c.searchMessages(QStringLiteral("ch-x"), std::nullopt, QStringLiteral("a"), std::nullopt, ChatScope::group));
            },
            "/chat/search", { { "scope", "group" }, { "q", "a" }, { "channel_id", "ch-x" }, { "group_id", 0 } } },
        { "search everywhere", [](auto &c) { runUntilDone(c.searchEverywhere(QStringLiteral(" gate"))); }, "/chat/search-everywhere",
            { { "q", " gate" } } },
        { "shared media of the branch",
            [](auto &c) { runUntilDone(c.sharedMedia(QStringLiteral("image"), std::nullopt, std::nullopt, ChatScope::branch)); },
            "/chat/shared-media", { { "scope", "branch" }, { "kind", "image" } } },
        { "shared media of a group",
            [](auto &c) { runUntilDone(c.sharedMedia(QStringLiteral("file"), std::nullopt, 4, ChatScope::group)); }, "/chat/shared-media",
            { { "scope", "group" }, { "kind", "file" }, { "group_id", 4 } } },
        { "delivery facts", [](auto &c) { runUntilDone(c.info(3)); }, "/chat/info", { { "message_id", 3 } } },
        { "who reacted", [](auto &c) { runUntilDone(c.whoReacted(11)); }, "/chat/reactions/who", { { "message_id", 11 } } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row because rows share paths: four of them go to /chat/history, and the
        // check for one body would fail from the second on.
        clearLog();
        row.read(chat);
        const auto bodies = bodiesTo(QString::fromLatin1(row.path));
        ASSERT_EQ(bodies.size(), 1);
        QJsonObject expected = row.fields;
        // The log masks the token, so the mask is what the body is compared with. This proves that
        // the field was sent, not its value.
        expected.insert(QStringLiteral("session_token"), QStringLiteral("***"));
        EXPECT_EQ(bodies[0], expected);
    }

    clearLog();
    EXPECT_EQ(runUntilDone(chat.peerProfile(0)), std::nullopt);
    EXPECT_TRUE(bodiesTo(QStringLiteral("/chat/peer")).isEmpty()) << "no request for id 0";
}

TEST_F(ChatReads, TheSeededConversationsReadEveryKind)
{
    const auto branch = runUntilDone(chat.history(ChatScope::branch));
    ASSERT_GE(branch.size(), 13);
    QSet<QString> kinds;
    // Each flag collects over all messages, so every feature has to turn up in some message, but
    // they need not be in the same one.
    bool sos = false, reply = false, reactions = false, pinned = false, forwarded = false, live = false, contact = false, emoji = false;
    for (const auto &m : branch) {
        if (m.attachment)
            kinds.insert(chatAttachmentKindWire(m.attachment->kind));
        // The sos part is tested for presence before its place is asked for; a message with this
        // text but without that part leaves the flag as it was.
        sos |= m.body == QLatin1String("Asked for help") && m.sos && m.sos->placeIsFromBefore();
        reply |= m.replyTo.has_value();
        reactions |= !m.reactions.isEmpty();
        pinned |= m.pinned;
        forwarded |= !m.forwardedFrom.isEmpty();
        live |= m.liveLocation && m.liveLocation->sharing;
        contact |= m.contact.has_value();
        emoji |= m.body.contains(QString::fromUtf8("\xF0\x9F\x91\x8D"));
    }
    // Compared as a set: several attachments of one kind count once, and a kind outside these four
    // would fail the check.
    EXPECT_EQ(kinds, (QSet<QString> { "image", "video", "file", "voice" }));
    EXPECT_TRUE(sos && reply && reactions && pinned && forwarded && live && contact && emoji);

    const auto privates = runUntilDone(chat.conversations());
    ASSERT_FALSE(privates.isEmpty());
    EXPECT_TRUE(std::any_of(privates.begin(), privates.end(), [&](const auto &c) { return c.userId == fieldAgent; }));
    EXPECT_FALSE(runUntilDone(chat.history(ChatScope::private_, {}, false, fieldAgent)).isEmpty());
    EXPECT_FALSE(runUntilDone(chat.history(ChatScope::team)).isEmpty());
    EXPECT_FALSE(runUntilDone(chat.history(ChatScope::group, 1)).isEmpty());
    const auto found = runUntilDone(chat.searchEverywhere(QStringLiteral("gate")));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const auto &f) {
        return f.foundIn.scope == ChatScope::branch && f.foundIn.title.isEmpty();
    })) << "a hit without a place is put in the branch";
    const auto info = runUntilDone(chat.info(1));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->receipts.size(), info->recipientsTotal);
    EXPECT_TRUE(runUntilDone(chat.chatGroup(ChatScope::branch)).has_value());
    EXPECT_TRUE(runUntilDone(chat.chatAbout(ChatScope::branch)).has_value());
}

TEST_F(ChatReads, EnvelopeReadsTakeAny2xxAndStatusReadsOnly200)
{
    // A message with nothing but an id is enough to be read as an entry, as the size of 1 below
    // shows.
    const QJsonObject messages { { "ok", true }, { "data", QJsonObject { { "messages", QJsonArray { QJsonObject { { "id", 1 } } } } } } };
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/history" } } },
        { "status", 201 }, { "body", messages } }));
    EXPECT_EQ(runUntilDone(chat.history(ChatScope::branch)).size(), 1) << "201 with ok true is a success";

    QJsonObject refused = messages;
    // Replaces the true from above and leaves the message in place, so the flag alone turns a
    // readable answer into a failure.
    refused.insert(QStringLiteral("ok"), false);
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/history" } } },
        { "status", 200 }, { "body", refused } }));
    EXPECT_TRUE(runUntilDone(chat.history(ChatScope::branch)).isEmpty()) << "200 with ok false is not";
    // The panel did answer, so a refusal gives an empty list without counting as offline.
    EXPECT_FALSE(chat.historyWasOffline());
    // The same successful envelope wrapped in an array: its ok is true, but it is one level too
    // deep to be found.
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/history" } } },
        { "status", 200 }, { "body", QJsonArray { messages } } }));
    EXPECT_TRUE(runUntilDone(chat.history(ChatScope::branch)).isEmpty()) << "a body that is not an object";

    const QJsonObject about { { "data", QJsonObject { { "name", "Ops" } } } };
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/about" } } },
        { "status", 201 }, { "body", about } }));
    EXPECT_EQ(runUntilDone(chat.chatAbout(ChatScope::branch)), std::nullopt) << "a status read wants exactly 200";
    // The queued answer was used up by the call before, so this one gets the panel's own answer.
    const auto plain = runUntilDone(chat.chatAbout(ChatScope::branch));
    ASSERT_TRUE(plain) << "and no ok";
}

TEST_F(ChatReads, AClosedChatMenuThrowsAndOtherRefusalsGiveNothing)
{
    // The status and the code are those of a closed menu, but the answer is plain text, so there
    // is no object to read the code from and the read ends as an ordinary refusal.
    runUntilDone(PanelFixture::queueAnswer({ { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/history" } } },
        { "status", 403 }, { "error", QJsonObject { { "shape", "plain_text" }, { "code", "customer_chat_menu_off" } } } }));
    EXPECT_TRUE(runUntilDone(chat.history(ChatScope::branch)).isEmpty()) << "a body that is not an object is no closed menu";

    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/menu"), { { "login", "operator" } }));
    // The exception comes out of runUntilDone, so a caller that waits for the history has to be
    // ready for it. An empty list would look like a chat without messages.
    EXPECT_THROW(runUntilDone(chat.history(ChatScope::branch)), ChatMenuClosed);
    EXPECT_FALSE(chat.historyWasOffline());
    EXPECT_THROW(runUntilDone(chat.conversations()), ChatMenuClosed);
    EXPECT_TRUE(runUntilDone(chat.unreadCounts(std::nullopt)).contains(ChatScope::private_)) << "other reads go on";
}

TEST_F(ChatReads, NoAnswerAtAllIsOffline)
{
    // Points the service at a local port where no server is expected, so the request ends without
    // an HTTP status.
    runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://127.0.0.2:1/api/customer/v1")));
    EXPECT_TRUE(runUntilDone(chat.history(ChatScope::branch)).isEmpty());
    // The empty list is the same as after a refusal; this flag is what tells the two apart.
    EXPECT_TRUE(chat.historyWasOffline());
}

TEST_F(ChatReads, TwoConversationCallsMakeOneRequest)
{
    // Only a delay is queued, no status or body, so the panel's usual list arrives 300 ms late and
    // the second call falls into the time the first is still open.
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/chat/conversations" } } }, { "delay_ms", 300 } }));
    // A second service object, so the test fails if the running request is shared only within one
    // object.
    CustomerChatService other(prefs, pictures);
    // Both calls are begun before either is waited on. Waiting in between would end the first
    // request, and the second call would make its own.
    auto first = begin(chat.conversations());
    auto second = begin(other.conversations());
    const auto a = runUntilDone(first);
    const auto b = runUntilDone(second);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(a[0].userId, b[0].userId);
    EXPECT_EQ(bodiesTo(QStringLiteral("/chat/conversations")).size(), 1);
    runUntilDone(chat.conversations());
    EXPECT_EQ(bodiesTo(QStringLiteral("/chat/conversations")).size(), 2) << "a later call asks again";
}

TEST_F(ChatReads, UnreadCountsAndUnreadByGroup)
{
    // Deliberately uneven values: a number as text, a negative one and a null among the scopes,
    // and the group keys "0" and "x", which are no group ids.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/unread"),
        { { "login", "operator" }, { "unread", QJsonObject { { "private", "3" }, { "team", -2 }, { "group", QJsonValue::Null } } },
            { "groups", QJsonObject { { "12", 4 }, { "0", 9 }, { "x", 1 }, { "7", "2" } } } }));
    // Set up before the read, because a spy records only the signals sent after it is connected.
    QSignalSpy told(&CustomerChatService::unreadByGroup(), &UnreadByGroup::changed);
    const auto counts = runUntilDone(chat.unreadCounts(std::nullopt));
    // The text "3" is read as 3, -2 is raised to 0, and the null group count is left out instead
    // of becoming 0.
    EXPECT_EQ(counts, (QMap<ChatScope, qint64> { { ChatScope::private_, 3 }, { ChatScope::team, 0 } }));
    // The keys 12 and 7 stay, the latter with its text "2" read as a number; 0 and x are dropped.
    EXPECT_EQ(CustomerChatService::unreadByGroup().value(), (QMap<qint64, qint64> { { 12, 4 }, { 7, 2 } }));
    // Two groups changed but there is one signal, so the map is replaced in one step and listeners
    // do not see it half filled.
    EXPECT_EQ(told.count(), 1);

    // No groups in the answer: the map stays as it was.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/unread"), { { "login", "operator" }, { "unread", "none" } }));
    // The counts by scope belong to this one answer and are empty, while the shared map keeps the
    // two groups from the read before.
    EXPECT_TRUE(runUntilDone(chat.unreadCounts(std::nullopt)).isEmpty());
    EXPECT_EQ(CustomerChatService::unreadByGroup().value().size(), 2);
}

TEST_F(ChatReads, AnUnreadableEntryIsSkippedAndLogged)
{
    // Counted before anything is added, so the test does not depend on how many messages the panel
    // is seeded with.
    const int before = int(runUntilDone(chat.history(ChatScope::branch)).size());
    // The operator's own branch: messages are said there by people of that branch.
    addMessage({ { "login", "chief" }, { "scope", "branch" }, { "raw", QJsonObject { { "id", "oops-1" }, { "body", "broken" } } } });
    // Added after the unreadable message, so it is found only if reading goes on past that one.
    addMessage({ { "login", "chief" }, { "scope", "branch" }, { "body", "still here" } });
    // Starts after the first history read and before the one that meets the bad entry, so the
    // single line expected below belongs to that entry.
    LogCapture log("zelmor.chat");
    const auto messages = runUntilDone(chat.history(ChatScope::branch));
    // Two messages were added and one of them can be read, hence one more than before.
    EXPECT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.last().body, "still here");
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("oops-1")));

    addMessage({ { "login", "field.agent" }, { "scope", "private" }, { "to", "operator" },
        { "raw", QJsonObject { { "user_id", "x" }, { "display_name", "Broken" } } } });
    const auto rows = runUntilDone(chat.conversations());
    EXPECT_FALSE(rows.isEmpty()) << "the other conversations stay";
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const auto &c) { return c.displayName == QLatin1String("Broken"); }));

    // Any other read is the failure result as a whole.
    addMessage({ { "login", "chief" }, { "scope", "branch" }, { "body", "gate" }, { "rights", "all" } });
    EXPECT_TRUE(runUntilDone(chat.searchMessages(std::nullopt, std::nullopt, QString(), std::nullopt, ChatScope::branch)).isEmpty());
}

TEST_F(ChatReads, SendersNewerPicturesReachThePictureStore)
{
    const auto answer
        = runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/avatars"), { { "login", "field.agent" }, { "kind", "svg" } }))
              .toObject();
    const qint64 version = answer.value(QStringLiteral("version")).toInteger();
    // The messages themselves are not looked at. The read is needed because it is how the new
    // version gets from the panel to the picture store the service was given.
    runUntilDone(chat.history(ChatScope::branch));
    // The stamp is a thousand times the version: version 5 would be stored as 5000.
    EXPECT_EQ(pictures.stampFor(fieldAgent), version * 1000);
}

} // namespace
} // namespace zelmor::testing
