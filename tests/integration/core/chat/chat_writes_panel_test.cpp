// The chat API's writes against the simulated panel: what each write carries (read back from the
// panel's request log, form parts in their order), which status counts as its success, the
// refusals and what is read from them, and the writes that make no request at all.

#include "core/chat/attachment_opener.h"
#include "core/chat/customer_chat_service.h"
#include "core/media/person_picture_store.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/time/clock.h"

#include "chat_panel.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTimer>

namespace zelmor::testing {
namespace {

// Calls the chat service's writes against the simulated panel and compares both ends: the result
// the caller gets and the request the panel logged. A write either reaches the panel's own
// handling or meets an answer queued just before it by answerNext(), which is how rare statuses
// and odd bodies are produced. Requests are read back by path, last one first, so a test that
// repeats a path must read after each write or clear the log between them. Switches set on the
// panel's accounts stay until they are changed, so later steps of a test depend on earlier ones.
class ChatWrites : public ChatPanel
{
protected:
    // Gives an empty object when the path was never requested, so a comparison fails with a
    // readable difference instead of reading past an empty list.
    static QJsonObject lastBodyTo(const QString &path)
    {
        const auto requests = requestsTo(path);
        return requests.isEmpty() ? QJsonObject() : requests.last().value(QStringLiteral("body")).toObject();
    }
    // The form parts of the last request to the path: "name=value", or "name<file name:size>".
    static QStringList lastFormTo(const QString &path)
    {
        QStringList out;
        // Parts are kept in the order they were logged, since the tests compare order as well as
        // content.
        for (const auto &part : lastBodyTo(path).value(QStringLiteral("form")).toArray()) {
            const QJsonObject p = part.toObject();
            // A part with a filename is a file and is shown by its size, for example
            // "poster<poster.jpg:10>"; the rest are plain fields.
            if (p.contains(QStringLiteral("filename")))
                out << QStringLiteral("%1<%2:%3>")
                           .arg(p.value(QStringLiteral("name")).toString(), p.value(QStringLiteral("filename")).toString())
                           .arg(p.value(QStringLiteral("size")).toInteger());
            else
                out << p.value(QStringLiteral("name")).toString() + QLatin1Char('=') + p.value(QStringLiteral("value")).toString();
        }
        return out;
    }
    // Queues an answer for a request to this path under the API prefix. It serves one request:
    // once used, the next request meets the panel's own handling again, which the picture checks
    // in UploadAnswersAreRead rely on. An empty body or header set is left out of the queued
    // answer altogether.
    static void answerNext(const QString &path, int status, QJsonObject body = {}, QJsonObject headers = {})
    {
        QJsonObject answer { { QStringLiteral("match"),
                                 QJsonObject { { QStringLiteral("path"), QStringLiteral("/api/customer/v1") + path } } },
            { QStringLiteral("status"), status } };
        if (!body.isEmpty())
            answer.insert(QStringLiteral("body"), body);
        if (!headers.isEmpty())
            answer.insert(QStringLiteral("headers"), headers);
        runUntilDone(PanelFixture::queueAnswer(answer));
    }
    // The file closes when the function returns, so its bytes are on disk before a caller uploads
    // the path. A failed open is reported with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    QString fileOf(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A message of the operator's own, made by a call for help.
    qint64 ownMessage()
    {
        // An empty call is enough here: the tests need only the id of a message that the operator
        // may edit, pin, hide or remove.
        const SosSent sent = runUntilDone(chat.callForHelp(ChatScope::branch, HelpCall {}));
        EXPECT_TRUE(sent.ok);
        return sent.id;
    }
};

// One write and what the panel should have logged for it. The callback reduces the write's own
// result type to whether it succeeded, so writes with different results fit one table.
struct WriteRow
{
    const char *name;
    std::function<bool(CustomerChatService &, qint64 mine)> write;
    const char *path;
    QJsonObject fields; // besides the masked session token
};

TEST_F(ChatWrites, EachWriteSendsItsFieldsAndSucceeds)
{
    const qint64 mine = ownMessage();
    const qint64 agent = fieldAgent;
    const QList<WriteRow> rows {
        { "a text without a reply or quote",
            [](auto &c, qint64) {
                // The text goes out with its spaces, " hi ", while a quote of blanks and a reply
                // to 0 are left out of the request altogether.
                return runUntilDone(
                    c.send(ChatScope::branch, QStringLiteral(" hi "), QStringLiteral("k-1"), {}, QStringLiteral("  "), {}, 0))
                    .ok;
            },
            "/chat/send", { { "body", " hi " }, { "client_key", "k-1" }, { "scope", "branch" } } },
        { "a private reply with a quote",
            [agent](auto &c, qint64 m) {
                // Unlike the text, the quote is trimmed: " q " is sent as "q". No client key is
                // given, so no such field is expected.
                return runUntilDone(c.send(ChatScope::private_, QStringLiteral("yes"), {}, {}, QStringLiteral(" q "), agent, m)).ok;
            },
            "/chat/send",
            { { "body", "yes" }, { "quoted_text", "q" }, { "reply_to", 0 }, { "scope", "private" }, { "recipient_user_id", agent } } },
        { "a contact card without a time",
            [](auto &c, qint64) {
                // The last argument is empty, so the expected request has no for_seconds; the next
                // row is the case with one.
                return runUntilDone(c.sendKind(ChatScope::group, QStringLiteral("contact"), QStringLiteral("ZELMOR-CONTACT 3\nA"),
                                        QStringLiteral("k-2"), 1, {}))
                    .ok;
            },
            "/chat/send",
            { { "kind", "contact" }, { "body", "ZELMOR-CONTACT 3\nA" }, { "client_key", "k-2" }, { "scope", "group" },
                { "group_id", 1 } } },
        { "a live place for ten minutes",
            [](auto &c, qint64) {
                // Ten minutes are passed as 600 seconds and travel under for_seconds beside the
                // two coordinates.
                return runUntilDone(
                    c.sendKind(ChatScope::branch, QStringLiteral("live_location"), QStringLiteral("x"), {}, {}, {}, 600, 52.5, 13.4))
                    .ok;
            },
            "/chat/send",
            { { "kind", "live_location" }, { "body", "x" }, { "for_seconds", 600 }, { "latitude", 52.5 }, { "longitude", 13.4 },
                { "scope", "branch" } } },
        { "a forward to a person",
            [agent](auto &c, qint64 m) { return runUntilDone(c.forward(QStringLiteral("k-3"), m, agent, ChatScope::private_)).ok; },
            "/chat/forward", { { "message_id", 0 }, { "client_key", "k-3" }, { "scope", "private" }, { "recipient_user_id", agent } } },
        { "an edit", [](auto &c, qint64 m) { return runUntilDone(c.editForOutcome(m, QStringLiteral("new"))).ok; }, "/chat/edit",
            { { "message_id", 0 }, { "body", "new" } } },
        { "a reaction", [](auto &c, qint64 m) { return runUntilDone(c.react(m, QStringLiteral("👍"))).has_value(); }, "/chat/react",
            { { "message_id", 0 }, { "emoji", "👍" } } },
        { "a pin", [](auto &c, qint64 m) { return runUntilDone(c.pin(m, true)); }, "/chat/pin",
            { { "message_id", 0 }, { "pinned", true } } },
        { "a pinned conversation", [agent](auto &c, qint64) { return runUntilDone(c.pinConversation(true, agent)); },
            "/chat/pin-conversation", { { "recipient_user_id", agent }, { "pinned", true } } },
        { "hidden for me", [](auto &c, qint64 m) { return runUntilDone(c.hideForMe({ m })); }, "/chat/hide",
            { { "message_ids", QJsonArray { 0 } } } },
        { "a private conversation cleared on both sides",
            [agent](auto &c, qint64) { return runUntilDone(c.clearConversation(true, agent)); }, "/chat/clear",
            { { "scope", "private" }, { "recipient_user_id", agent }, { "both_sides", true } } },
        { "a block", [agent](auto &c, qint64) { return runUntilDone(c.block(agent)).ok; }, "/chat/block", { { "user_id", agent } } },
        { "an unblock", [agent](auto &c, qint64) { return runUntilDone(c.unblock(agent)).ok; }, "/chat/unblock", { { "user_id", agent } } },
        { "a live place stopped", [](auto &c, qint64 m) { return runUntilDone(c.stopSharing(m)); }, "/chat/live-location/stop",
            { { "message_id", 0 } } },
        { "removed for everyone", [](auto &c, qint64 m) { return runUntilDone(c.removeForEveryone({ m })); }, "/chat/remove",
            { { "message_ids", QJsonArray { 0 } } } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // ownMessage() and several rows post to the same path, so the log is emptied before each
        // row; otherwise a row that sent nothing could be matched with an older request.
        clearLog();
        // Rows run in order against one message and one person, so their order counts: the unblock
        // undoes the block just before it, and removal for everyone comes last because the other
        // rows still point at that message.
        EXPECT_TRUE(row.write(chat, mine));
        // A copy, since the placeholders are filled in below and the table is const.
        QJsonObject expected = row.fields;
        // 0 in the table stands for the operator's own message.
        for (const QString &key : { QStringLiteral("message_id"), QStringLiteral("reply_to") })
            if (expected.contains(key))
                expected.insert(key, mine);
        // The list form needs its own step because the whole array is replaced, not a number
        // inside it.
        if (expected.contains(QStringLiteral("message_ids")))
            expected.insert(QStringLiteral("message_ids"), QJsonArray { mine });
        // The log masks the token, so it is compared as "***". Whole objects are compared, so a
        // field too many fails a row just as a missing one does.
        expected.insert(QStringLiteral("session_token"), QStringLiteral("***"));
        EXPECT_EQ(lastBodyTo(QString::fromLatin1(row.path)), expected);
    }
}

TEST_F(ChatWrites, TwoHundredAndTwoHundredOneAreKeptApart)
{
    const qint64 mine = ownMessage();
    // okOn201 separates the writes that make a new message, for which 201 is a success, from those
    // that change something already there, for which it is not.
    struct Row
    {
        const char *name;
        const char *path;
        std::function<bool(CustomerChatService &)> write;
        bool okOn201;
    };
    const qint64 agent = fieldAgent;
    const QList<Row> rows {
        { "send", "/chat/send", [](auto &c) { return runUntilDone(c.send(ChatScope::branch, QStringLiteral("a"), {}, {}, {}, {}, {})).ok; },
            true },
        { "forward", "/chat/forward", [mine, agent](auto &c) { return runUntilDone(c.forward({}, mine, agent, ChatScope::private_)).ok; },
            true },
        { "call for help", "/chat/send", [](auto &c) { return runUntilDone(c.callForHelp(ChatScope::branch, {})).ok; }, true },
        { "edit", "/chat/edit", [mine](auto &c) { return runUntilDone(c.editForOutcome(mine, QStringLiteral("b"))).ok; }, false },
        { "pin", "/chat/pin", [mine](auto &c) { return runUntilDone(c.pin(mine, false)); }, false },
        { "hide", "/chat/hide", [mine](auto &c) { return runUntilDone(c.hideForMe({ mine })); }, false },
        { "block", "/chat/block", [agent](auto &c) { return runUntilDone(c.block(agent)).ok; }, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets the same body with "ok" true and empty data, so the different results can
        // come only from how each write treats the status. For sends it also shows that success
        // does not depend on an id in the answer.
        answerNext(
            QString::fromLatin1(row.path), 201, QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("data"), QJsonObject {} } });
        EXPECT_EQ(row.write(chat), row.okOn201);
        // A 202 is no write's success.
        answerNext(QString::fromLatin1(row.path), 202, QJsonObject { { QStringLiteral("ok"), true } });
        // "ok" is true here as well, so a write that trusted the body and not the status would
        // fail this check.
        EXPECT_FALSE(row.write(chat));
    }
}

TEST_F(ChatWrites, RefusalsAreReadIntoTheResults)
{
    const auto send
        = [this] { return runUntilDone(chat.send(ChatScope::branch, QStringLiteral("a"), QStringLiteral("k"), {}, {}, {}, {})); };
    // The three places a wait can come from; the body's rounds up.
    answerNext(QStringLiteral("/chat/send"), 429, { { "error", QJsonObject { { "code", "rate_limited" }, { "retry_after", 2.2 } } } });
    // 2.2 becomes 3: rounding down would have the client try again before the wait was over.
    EXPECT_EQ(send().waitSeconds, 3);
    // Here the wait stands at the top level of the body, with no error object around it.
    answerNext(QStringLiteral("/chat/send"), 429, { { "retry_after", 4 } });
    EXPECT_EQ(send().waitSeconds, 4);
    // Neither the body nor its error object names a wait, so the header's "7" is read, and it
    // arrives as text.
    answerNext(QStringLiteral("/chat/send"), 429, { { "error", QJsonObject { { "code", "rate_limited" } } } }, { { "retry-after", "7" } });
    const ChatSendResult waited = send();
    EXPECT_EQ(waited.waitSeconds, 7);
    // Being told to wait is a state of its own: it must not look like success, a lost connection
    // or a restricted account.
    EXPECT_FALSE(waited.ok || waited.offline || waited.restricted);

    // The panel's own refusal of a restricted account.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/restrict"), { { "login", "operator" } }));
    // No answer is queued, so this refusal comes from the panel's own rule, in the form the panel
    // gives it.
    const ChatSendResult restricted = send();
    EXPECT_TRUE(restricted.restricted);
    EXPECT_EQ(restricted.status, 403);
    // A forward sets both flags, so a caller that looks only at refused still notices a restricted
    // account.
    const ChatSendResult forwardRefused = runUntilDone(chat.forward({}, 1, fieldAgent, ChatScope::private_));
    EXPECT_TRUE(forwardRefused.restricted && forwardRefused.refused);
    // Lifted again so that the steps below meet only the refusals they set up themselves.
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/restrict"), { { "login", "operator" }, { "on", false } }));

    // Any 403 refuses a typed send.
    answerNext(QStringLiteral("/chat/send"), 403, { { "error", QJsonObject { { "code", "access_denied" } } } });
    // The code says nothing of a restriction, yet refused is set: for a typed send the status 403
    // is enough.
    EXPECT_TRUE(runUntilDone(chat.sendKind(ChatScope::branch, QStringLiteral("contact"), QStringLiteral("c"), {}, {}, {})).refused);

    // Blocking somebody ranked above: the panel's own refusal names why.
    runUntilDone(PanelFixture::upsertAccount({ { "login", "field.agent" }, { "rank", 99 } }));
    // A rank of 99 makes the panel itself refuse the block, and the reason must come back as the
    // person's own rank.
    EXPECT_EQ(runUntilDone(chat.block(fieldAgent)), (BlockOutcome { false, true, RankReason::person }));
    // Same refusal with "because" naming the team, so the reason is shown to be read from the
    // error object and not assumed.
    answerNext(QStringLiteral("/chat/block"), 403,
        { { "error", QJsonObject { { "code", "customer_chat_block_outranked" }, { "because", "team" } } } });
    EXPECT_EQ(runUntilDone(chat.block(fieldAgent)), (BlockOutcome { false, true, RankReason::team }));
    // A 200 whose body says "ok" is false counts neither as a success nor as a refusal: the result
    // equals a default one.
    answerNext(QStringLiteral("/chat/block"), 200, { { "ok", false } });
    EXPECT_EQ(runUntilDone(chat.block(fieldAgent)), BlockOutcome {});
}

TEST_F(ChatWrites, UploadsAreFormsInOrderWithTheFileNamedByItsKind)
{
    // The three byte counts, 3000, 100 and 10, all differ, so each file part of the form can be
    // told by its size.
    const QString path = fileOf(QStringLiteral("clip.mp4"), QByteArray(3000, 'v'));
    const QString small = fileOf(QStringLiteral("small.bin"), QByteArray(100, 's'));
    AttachmentUpload video;
    video.scope = ChatScope::group;
    video.groupId = 1;
    video.kind = ChatAttachmentKind::video;
    video.body = QStringLiteral("route");
    // Loses its folders, the control character and the line break, and becomes "passwd.mp4". The
    // escape ends before the "w" because that is not a hex digit.
    video.fileName = QStringLiteral("../etc/pass\x01wd\n.mp4");
    video.path = path;
    video.durationMs = 1200;
    video.groupKey = QStringLiteral("s1-2");
    video.poster = QByteArray(10, 'p');
    // The small copy is small.bin on disk but goes out as "small.mp4": its part is named by the
    // kind and not by the path. The main file comes last in the form, after the scope fields.
    video.smallPath = small;
    const AttachmentSendOutcome sent = runUntilDone(chat.sendAttachment(video));
    EXPECT_TRUE(sent.ok);
    EXPECT_GT(sent.messageId, 0);
    // The name is cleaned of its folders and control characters before it goes.
    EXPECT_EQ(lastFormTo(QStringLiteral("/chat/send")),
        QStringList({ "session_token=***", "body=route", "attachment_name=passwd.mp4", "group_key=s1-2", "duration_ms=1200",
            "allow_screenshot=true", "allow_download=true", "poster<poster.jpg:10>", "small<small.mp4:100>", "scope=group", "group_id=1",
            "video<passwd.mp4:3000>" }));

    // A voice message from memory to a person: its own fields, no video ones.
    AttachmentUpload voice;
    voice.scope = ChatScope::private_;
    voice.recipientId = fieldAgent;
    voice.kind = ChatAttachmentKind::voice;
    // The content comes from memory, with no path set, and must still arrive as a file part of 500
    // bytes.
    voice.bytes = QByteArray(500, 'a');
    voice.fileName = QStringLiteral("said.m4a");
    voice.levels = QStringLiteral("0123");
    EXPECT_TRUE(runUntilDone(chat.sendAttachment(voice)).ok);
    // An empty body is still sent as a field, while the screenshot and download flags, poster and
    // small copy of a video are absent.
    EXPECT_EQ(lastFormTo(QStringLiteral("/chat/send")),
        QStringList({ "session_token=***", "body=", "attachment_name=said.m4a", "levels=0123", "scope=private",
            QStringLiteral("recipient_user_id=%1").arg(fieldAgent), "voice<said.m4a:500>" }));

    // The stored file comes back with the header or the query token.
    const auto client = CustomerApiClient::instance().clientFor(*prefs);
    // Asks for the raw bytes, so the body can be compared with what was uploaded.
    HttpOptions asBytes;
    asBytes.responseType = HttpResponseType::bytes;
    const QString attachmentPath = QStringLiteral("/chat/attachment/%1").arg(sent.messageId);
    // The caller passes no token: the session client adds the header itself, and the log shows it
    // masked.
    const HttpResponse withHeader = runUntilDone(client->get(attachmentPath, {}, asBytes));
    EXPECT_EQ(withHeader.body, QByteArray(3000, 'v'));
    EXPECT_EQ(
        requestsTo(attachmentPath).last().value(QStringLiteral("headers")).toObject().value(QStringLiteral("authorization")).toString(),
        QStringLiteral("Bearer ***"));
    HttpOptions bare = asBytes;
    // The plain client knows nothing of the session, so the token is read from secure storage and
    // handed over in the query.
    const QString token = runUntilDone(prefs->getSecureStringValue(SessionKeys::apiToken)).value_or(QString());
    auto plain = HttpClient::create(CustomerHttpPolicy::baseOptions(PanelFixture::info().apiBase));
    EXPECT_EQ(runUntilDone(plain->get(attachmentPath, { { QStringLiteral("session_token"), token } }, bare)).body, QByteArray(3000, 'v'));
    // The same request without the token has to throw, which shows that the query token was what
    // let the previous one through.
    EXPECT_THROW(runUntilDone(plain->get(attachmentPath, {}, bare)), HttpRequestError);
}

TEST_F(ChatWrites, UploadAnswersAreRead)
{
    const QString path = fileOf(QStringLiteral("a.pdf"), QByteArray(64, 'f'));
    AttachmentUpload file;
    file.kind = ChatAttachmentKind::file;
    file.fileName = QStringLiteral("a.pdf");
    file.path = path;
    // Captures the upload by reference, so the larger file put into it further down is what the
    // last call sends.
    const auto upload = [&] { return runUntilDone(chat.sendAttachment(file)); };

    // Two ids are present and the message's own wins: 81, not the 5 beside it.
    answerNext(QStringLiteral("/chat/send"), 200, { { "data", QJsonObject { { "message", QJsonObject { { "id", 81 } } }, { "id", 5 } } } });
    EXPECT_EQ(upload(), AttachmentSendOutcome::arrived(81));
    // The id may also arrive as text: "82" is read as the number 82.
    answerNext(QStringLiteral("/chat/send"), 201, { { "data", QJsonObject { { "id", "82" } } } });
    EXPECT_EQ(upload(), AttachmentSendOutcome::arrived(82));
    // Sizes inside the error object; a top-level code beside an error object is not read.
    answerNext(QStringLiteral("/chat/send"), 413,
        { { "code", "customer_chat_attachment_branch_full" }, { "error", QJsonObject { { "limit_mb", 25 }, { "sent_mb", 31.4 } } } });
    // The top-level code speaks of a full branch but is passed over, so the status 413 decides:
    // too large, with a limit of 25 and 31.4 given as 31.
    EXPECT_EQ(upload(), AttachmentSendOutcome::fail(AttachmentSendError::tooLarge, 25, 31));
    // With no error object in the body, the top-level "reason" is read, and it turns a 403 into a
    // full branch.
    answerNext(QStringLiteral("/chat/send"), 403, { { "reason", "customer_chat_attachment_branch_full" } });
    EXPECT_EQ(upload().error, AttachmentSendError::branchFull);
    // The body holds no code, so the status alone picks the error; a 500 has no meaning of its own
    // and ends as unknown.
    for (const auto &[status, error] : { std::pair { 422, AttachmentSendError::unsupportedType },
             std::pair { 507, AttachmentSendError::serverFull }, std::pair { 500, AttachmentSendError::unknown } }) {
        answerNext(QStringLiteral("/chat/send"), status, { { "message", "no" } });
        EXPECT_EQ(upload().error, error) << status;
    }
    // The panel's own limit for the account.
    runUntilDone(PanelFixture::upsertAccount({ { "login", "operator" }, { "upload_limit_mb", 1 } }));
    // 1536 KiB is one and a half times the limit of 1, and the outcome gives the size sent as 2.
    // No answer is queued, so the figures come from the panel's own check.
    file.path = fileOf(QStringLiteral("big.pdf"), QByteArray(1536 * 1024, 'b'));
    EXPECT_EQ(upload(), AttachmentSendOutcome::fail(AttachmentSendError::tooLarge, 1, 2));

    // A picture: its own errors.
    const QString picture = fileOf(QStringLiteral("p.jpg"), QByteArray("\xFF\xD8 not really", 13));
    // The first flag allows downloads and the second screenshots, as the form below shows; the
    // form lists them the other way round.
    const auto image = [&] { return runUntilDone(chat.sendImage(ChatScope::branch, picture, true, false, {}, {}, {}, 0, {})); };
    answerNext(QStringLiteral("/chat/send"), 422, { { "error", QJsonObject { { "code", "customer_chat_bad_image" } } } });
    EXPECT_EQ(image(), ImageSendOutcome::fail(ImageSendError::badImage));
    answerNext(QStringLiteral("/chat/send"), 429, { { "error", QJsonObject { { "retry_after", 5 } } } });
    EXPECT_EQ(image(), ImageSendOutcome::fail(ImageSendError::tooFast, 5));
    // Both queued answers are used up, so this call reaches the panel and succeeds with the same
    // file.
    EXPECT_EQ(image(), ImageSendOutcome::success());
    // The 13 bytes written above are still 13 in the form, under the fixed name photo.jpg instead
    // of the file's own.
    EXPECT_EQ(lastFormTo(QStringLiteral("/chat/send")),
        QStringList(
            { "session_token=***", "body=", "allow_screenshot=false", "allow_download=true", "scope=branch", "image<photo.jpg:13>" }));
}

TEST_F(ChatWrites, BlankOrMissingInputMakesNoRequest)
{
    // A text of blanks and line breaks counts as empty, and the result equals a default one: no
    // success, but no refusal to show either.
    EXPECT_EQ(runUntilDone(chat.send(ChatScope::branch, QStringLiteral("  \n "), {}, {}, {}, {}, {})), ChatSendResult {});
    EXPECT_EQ(runUntilDone(chat.editForOutcome(4, QStringLiteral(" "))), ChatSendResult {});
    // Ids of 0 and below stand for nobody and nothing, so the next calls are stopped in the
    // client, the negative one included.
    EXPECT_EQ(runUntilDone(chat.forward({}, 0, fieldAgent, ChatScope::private_)), ChatSendResult {});
    EXPECT_EQ(runUntilDone(chat.block(0)), BlockOutcome {});
    EXPECT_EQ(runUntilDone(chat.unblock(-3)), BlockOutcome {});
    EXPECT_FALSE(runUntilDone(chat.attachSosVoice(0, fileOf(QStringLiteral("v.m4a"), "v"), 1, {})));
    // A file gone before the upload: nothing is sent, and the text says so.
    AttachmentUpload gone;
    gone.kind = ChatAttachmentKind::file;
    gone.fileName = QStringLiteral("x.pdf");
    // The path is never created, so the upload finds no file when it comes to read it.
    gone.path = dir.filePath(QStringLiteral("missing.pdf"));
    const auto outcome = runUntilDone(chat.sendAttachment(gone));
    EXPECT_EQ(outcome.error, AttachmentSendError::sourceGone);
    EXPECT_EQ(
        attachmentErrorMessage(outcome.error, gone.kind, 0, 0), QStringLiteral("The file was changed or removed before upload finished."));
    // A picture send has no separate error for a missing file, so the same path ends as unknown
    // here.
    EXPECT_EQ(runUntilDone(chat.sendImage(ChatScope::branch, gone.path, true, true, {}, {}, {}, 0, {})).error, ImageSendError::unknown);
    // The log is not cleared in this test, so it holds only if nothing before this point has
    // written to these paths; a call to ownMessage() here would break it.
    for (const char *path : { "/chat/send", "/chat/edit", "/chat/forward", "/chat/block", "/chat/unblock", "/chat/sos/voice" })
        EXPECT_TRUE(requestsTo(QString::fromLatin1(path)).isEmpty()) << path;
}

TEST_F(ChatWrites, AnUploadTheServerReadsTooSlowlyRunsOutOfItsSendTime)
{
    // The send limit runs on the process clock: a virtual one is moved past it once the body
    // stalls behind a server that reads 2000 bytes a second.
    VirtualClock limits;
    // The guard puts the process clock back on every way out, including a failed ASSERT. It is
    // declared after the virtual clock and so runs before that clock is destroyed.
    Clock::setInstance(&limits);
    const auto restore = qScopeGuard([] { Clock::setInstance(nullptr); });
    runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/uploads"), { { "bytes_per_second", 2000 } }));
    AttachmentUpload file;
    file.kind = ChatAttachmentKind::file;
    file.fileName = QStringLiteral("big.zip");
    // Far more than the socket's buffers take in. At 2000 bytes a second the panel would need over
    // four hours to read 32 MiB, so the body is sure to stall.
    file.path = fileOf(QStringLiteral("big.zip"), QByteArray(32 * 1024 * 1024, 'z'));
    qint64 sent = 0;
    file.onProgress = [&](qint64 now, qint64) { sent = now; };
    // Begun and left running, because the test has to act in the middle of the upload.
    auto running = begin(chat.sendAttachment(file));
    ASSERT_TRUE(waitUntil([&] { return sent > 0; }));
    // Until the socket's buffers are full and nothing more goes out.
    qint64 seen = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Two looks 300 ms apart with the same count mean that nothing more is going out. The
            // first look can never match, since seen starts at -1 and sent is already above 0.
            const bool still = seen == sent;
            seen = sent;
            // A local event loop instead of a sleep: the upload runs on this thread's events and
            // would stand still by itself during a sleep, which would look like a stall.
            QEventLoop wait;
            QTimer::singleShot(300, &wait, &QEventLoop::quit);
            wait.exec();
            return still;
        },
        20000));
    // Time on the virtual clock moves only here, so the whole send limit passes in one step
    // instead of in real time.
    limits.advance(CustomerChatService::attachmentSendLimitMs);
    const AttachmentSendOutcome outcome = runUntilDone(running, 20000);
    EXPECT_EQ(outcome.error, AttachmentSendError::tooSlow);
    EXPECT_EQ(attachmentErrorMessage(outcome.error, file.kind, 0, 0), QStringLiteral("Your connection is too slow to upload this file."));
}

TEST_F(ChatWrites, OpeningAnAttachmentSavesItUnderACleanNameAndOpensThatFile)
{
    AttachmentUpload file;
    file.kind = ChatAttachmentKind::file;
    file.fileName = QStringLiteral("plan.pdf");
    file.path = fileOf(QStringLiteral("plan.pdf"), QByteArray("%PDF-1.4 plan"));
    const qint64 id = runUntilDone(chat.sendAttachment(file)).messageId;
    // Everything below fetches this stored message, so there is no point in going on without a
    // real id.
    ASSERT_GT(id, 0);
    const QString address = QStringLiteral("/chat/attachment/%1").arg(id);

    QStringList launched;
    const QString received = dir.filePath(QStringLiteral("Documents/Zelmor/received"));
    QString viewed;
    {
        // The launcher only notes the path and reports success through the comma operator, so no
        // program is started. The block ends the opener's life early, so that what it leaves
        // behind can be checked.
        AttachmentOpener opener(
            prefs, [&](const QString &path) { return launched << path, true; }, received);
        // Both kinds of slash end a folder, and the leading dots and the control character go too,
        // which leaves "plan.pdf".
        EXPECT_TRUE(runUntilDone(opener.open(QStringLiteral("..\\evil/..pl") + QChar(1) + QStringLiteral("an.pdf"), id, address)));
        // This name is also cleaned to "plan.pdf". The first copy exists by now, so the second
        // must be numbered and not written over it.
        EXPECT_TRUE(runUntilDone(opener.open(QStringLiteral("pl") + QChar(0x1b) + QStringLiteral("an.pdf"), id, address)));
        ASSERT_EQ(launched.size(), 2);
        EXPECT_EQ(QFileInfo(launched[0]).fileName(), QStringLiteral("plan.pdf"));
        EXPECT_EQ(QFileInfo(launched[1]).fileName(), QStringLiteral("plan (2).pdf"));
        for (const QString &path : launched) {
            // Each file has to lie directly in the received folder, which shows that the folder
            // parts of the name had no effect.
            EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(received).absolutePath());
            QFile saved(path);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), QByteArray("%PDF-1.4 plan"));
        }
        // Fetched with the session in a header, never in the address.
        const auto fetches = requestsTo(address);
        ASSERT_FALSE(fetches.isEmpty());
        // An address can end up in logs and histories, so the query must be empty.
        EXPECT_TRUE(fetches.last().value(QStringLiteral("query")).toObject().isEmpty());
        // A view-only file is the user's alone and goes with the opener.
        EXPECT_TRUE(runUntilDone(opener.open(QStringLiteral("secret.pdf"), id, address, true)));
        // The extra true argument marks the file as view-only, and it is kept outside the received
        // folder.
        viewed = launched.last();
        EXPECT_FALSE(viewed.startsWith(received));
        // Neither the group nor other users may read it; both bits have to be off.
        EXPECT_EQ(QFileInfo(viewed).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        // Another origin would get the session: refused without a request.
        EXPECT_FALSE(runUntilDone(opener.open(QStringLiteral("x"), id, QStringLiteral("https://elsewhere.example/x"))));
        // Two plans and the view-only file make three, so the refused address launched nothing.
        EXPECT_EQ(launched.size(), 3);
    }
    // Checked after the opener is gone: the view-only file went with it, while the ordinary copy
    // stays for the user.
    EXPECT_FALSE(QFileInfo::exists(viewed));
    EXPECT_TRUE(QFileInfo::exists(launched[0]));
}

} // namespace
} // namespace zelmor::testing
