// The chat records as the chat API's answers are read into them: one table of JSON objects, each
// either a record whose telling fields are checked or an unreadable one.

#include "core/chat/chat_message.h"
#include "core/helper/errors/errors.h"
#include "core/time/clock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Turns a row's JSON text into the map the fromJson readers take. A key with a JSON null stays in
// the map with a null value, so "null" and "absent" reach the readers as two different inputs.
QVariantMap json(const char *text)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray(text), &error);
    // The check on the parse matters for rows that expect a throw. Broken JSON would give an empty
    // map, ChatMessage would refuse it for its missing id, and the row would seem to pass for the
    // wrong reason. The expectation is not fatal, so the function still returns a map.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object().toVariantMap();
}

// One input and what must come of it. The check holds the expectations for a readable message, so
// a new case needs a new row and no new test.
struct MessageRow
{
    const char *name;
    const char *json;
    // An empty std::function tests as false, which is how the loop below tells the two kinds of
    // row apart.
    std::function<void(const ChatMessage &)> check; // none: the message is unreadable
};

// The rows show three ways of treating a bad value: refuse the whole message with TypeError, drop
// just the bad part, or fall back to a default. Which one applies depends on the field, so a
// change to a shared reading helper can break rows that look unrelated.
TEST(ChatMessageReader, ReadsOrRefusesEachRow)
{
    const QList<MessageRow> rows {
        { "only an id", R"({"id": 5})",
            [](const ChatMessage &m) {
                // The id is the one value given here, so the checks that follow pin the defaults.
                EXPECT_EQ(m.id, 5);
                EXPECT_EQ(m.sender, "Member");
                EXPECT_EQ(m.body, "");
                EXPECT_FALSE(m.mine || m.deleted || m.edited || m.hasImage || m.pinned || m.canEdit || m.canInfo || m.isTimed);
                // These two permissions default to true, unlike the flags above, so an answer that
                // leaves them out still allows both.
                EXPECT_TRUE(m.allowScreenshot && m.allowDownload);
                // Missing rights must equal a default MessageRights, which is not the same as no
                // rights: reply and deleteForMe are true in it, as the rights row further down
                // shows.
                EXPECT_EQ(m.rights, MessageRights {});
                EXPECT_TRUE(m.reactions.isEmpty());
                // Parts that were not sent are empty optionals or their like and not default
                // records, so callers must test them before use.
                EXPECT_FALSE(m.at || m.attachment || m.media || m.replyTo || m.sos || m.liveLocation || m.contact);
                EXPECT_EQ(m.status, ChatStatus::sent);
            } },
        { "a real id is truncated", R"({"id": 5.9})", [](const ChatMessage &m) { EXPECT_EQ(m.id, 5); } },
        { "an id given as text", R"({"id": "5"})", nullptr },
        { "no id", R"({"body": "hi"})", nullptr },
        { "a null id", R"({"id": null})", nullptr },
        { "a sender given as a number", R"({"id": 1, "sender": 12})", [](const ChatMessage &m) { EXPECT_EQ(m.sender, "12"); } },
        { "a call for help after blanks", R"({"id": 1, "body": "  \nZELMOR-SOS\nAna asked for help."})",
            [](const ChatMessage &m) { EXPECT_EQ(m.body, "Asked for help"); } },
        { "emoji markers become emoji", R"({"id": 1, "body": "ok [e:1f44d] [e:zz]"})",
            [](const ChatMessage &m) { EXPECT_EQ(m.body, QString::fromUtf8("ok \xF0\x9F\x91\x8D [e:zz]")); } },
        { "screenshots off only by the boolean false", R"({"id": 1, "allow_screenshot": "false", "allow_download": false})",
            [](const ChatMessage &m) {
                // The text "false" is not the boolean false, so it does not switch screenshots
                // off. The real false given for downloads does.
                EXPECT_TRUE(m.allowScreenshot);
                EXPECT_FALSE(m.allowDownload);
            } },
        { "a flag given as text is false", R"({"id": 1, "mine": "true", "pinned": 1})",
            [](const ChatMessage &m) { EXPECT_FALSE(m.mine || m.pinned); } },
        { "a number given as text", R"({"id": 1, "sender_id": "7"})", nullptr },
        { "read only counts for my own", R"({"id": 1, "mine": true, "read": true})",
            [](const ChatMessage &m) { EXPECT_EQ(m.status, ChatStatus::read); } },
        { "read of somebody else's", R"({"id": 1, "read": true})", [](const ChatMessage &m) { EXPECT_EQ(m.status, ChatStatus::sent); } },
        { "a time, and an unreadable one as none", R"({"id": 1, "at": "2026-03-03T09:05:00+02:00", "photo_expires_at": "soon"})",
            [](const ChatMessage &m) {
                // A failed ASSERT returns from this lambda and not from the test, so the optional
                // is not dereferenced and the rows after this one still run.
                ASSERT_TRUE(m.at);
                // 09:05 at offset +02:00 is 07:05 in UTC. Converting before comparing keeps the
                // check free of the time zone of the machine.
                EXPECT_EQ(m.at->toUTC(), QDateTime(QDate(2026, 3, 3), QTime(7, 5), Qt::UTC));
                // An unreadable time becomes no time and does not make the message unreadable, in
                // contrast to a number given as text.
                EXPECT_FALSE(m.photoExpiresAt);
            } },
        { "a reply to id 0 is no reply", R"({"id": 1, "reply_to": {"id": 0, "body": "x"}})",
            [](const ChatMessage &m) { EXPECT_FALSE(m.replyTo); } },
        { "a reply that is a text is no reply", R"({"id": 1, "reply_to": "earlier"})",
            [](const ChatMessage &m) { EXPECT_FALSE(m.replyTo); } },
        { "a reply", R"({"id": 1, "reply_to": {"id": 4, "sender": "Bo", "body": "ZELMOR-SOS\nBo", "kind": "sos"}})",
            [](const ChatMessage &m) {
                ASSERT_TRUE(m.replyTo);
                EXPECT_EQ(m.replyTo->id, 4);
                // The quoted body goes through the same change as a message body: the marker line
                // and the name after it give way to the fixed words.
                EXPECT_EQ(m.replyTo->preview(), "Asked for help");
            } },
        { "reactions: empty emoji dropped, user_id stands for id",
            R"({"id": 1, "reactions": [{"emoji": "", "count": 1}, "x", {"emoji": "👍", "count": 2, "mine": true,
                "people": [{"user_id": 7, "name": "Ana"}, {"id": 0, "name": "Nobody"}]}]})",
            [](const ChatMessage &m) {
                // Of three entries one is left. The empty emoji and the plain text "x" are skipped
                // without an error, and the thumbs up with count 2 is kept.
                ASSERT_EQ(m.reactions.size(), 1);
                EXPECT_EQ(m.reactions[0].count, 2);
                EXPECT_TRUE(m.reactions[0].mine);
                // Nobody has id 0 and is dropped, so of two people just Ana remains.
                ASSERT_EQ(m.reactions[0].people.size(), 1);
                // Ana comes with user_id and no id, and the reader takes 7 from there.
                EXPECT_EQ(m.reactions[0].people[0].id, 7);
            } },
        { "a reaction count given as text", R"({"id": 1, "reactions": [{"emoji": "👍", "count": "2"}]})", nullptr },
        { "media without kind is a picture, url stands for the thumb",
            R"({"id": 1, "media": {"id": 9, "url": "/chat/media/9", "bytes": 10, "protection": "VIEW_ONCE"}})",
            [](const ChatMessage &m) {
                ASSERT_TRUE(m.media);
                EXPECT_TRUE(m.media->isImage());
                // No thumb_url was sent, so the full picture's url is used in its place.
                EXPECT_EQ(m.media->thumbUrl, "/chat/media/9");
                // The match is case sensitive: "VIEW_ONCE" falls back to normal, while the
                // lower-case "view_once" in the next row gives viewOnce. A text that is not known
                // is tolerated, but a value that is no text is refused further down.
                EXPECT_EQ(m.media->protection, MediaProtection::normal);
                EXPECT_FALSE(m.media->hasSmall());
            } },
        { "a video with a small copy, seen once",
            R"({"id": 1, "media": {"kind": "video", "url": "/v", "thumb_url": "/t", "small_url": "/s", "small_bytes": 3, "protection": "view_once"}})",
            [](const ChatMessage &m) {
                EXPECT_TRUE(m.media->isVideo());
                EXPECT_TRUE(m.media->hasSmall());
                // With a thumb_url of its own the video keeps it, and "/v" is not used for the
                // thumb.
                EXPECT_EQ(m.media->thumbUrl, "/t");
                EXPECT_EQ(m.media->protection, MediaProtection::viewOnce);
            } },
        { "media bytes given as text", R"({"id": 1, "media": {"url": "/m", "bytes": "10"}})", nullptr },
        { "media protection that is not a text", R"({"id": 1, "media": {"protection": 2}})", nullptr },
        { "media that is not an object", R"({"id": 1, "media": "photo"})", nullptr },
        { "rights: defaults and given ones", R"({"id": 1, "rights": {"edit": true, "reply": null, "see_sos": true}})",
            [](const ChatMessage &m) {
                // Two of these were sent as true. The null for reply counts as not given and
                // leaves its default of true, and deleteForMe was not sent and is true by default.
                EXPECT_TRUE(m.rights.edit && m.rights.reply && m.rights.seeSos && m.rights.deleteForMe);
                // Neither was sent, and both default to false. The underscore is there because
                // delete is a C++ keyword.
                EXPECT_FALSE(m.rights.delete_ || m.rights.info);
            } },
        { "a right that is not a boolean", R"({"id": 1, "rights": {"edit": "yes"}})", nullptr },
        { "rights that are not an object", R"({"id": 1, "rights": [true]})", nullptr },
        { "a call for help without a source is live", R"({"id": 1, "sos": {"latitude": 1.5, "longitude": 2.5}})",
            [](const ChatMessage &m) {
                ASSERT_TRUE(m.sos);
                EXPECT_TRUE(m.sos->live);
                // With no position_source the place counts as current. The next row shows
                // "last_known" turning this around.
                EXPECT_FALSE(m.sos->placeIsFromBefore());
            } },
        { "a call for help from a last known place",
            R"({"id": 1, "sos": {"latitude": 1.5, "longitude": 2.5, "position_source": "last_known", "accuracy_m": 12}})",
            [](const ChatMessage &m) {
                EXPECT_TRUE(m.sos->placeIsFromBefore());
                EXPECT_EQ(m.sos->accuracyM, 12);
            } },
        { "a latitude given as text", R"({"id": 1, "sos": {"latitude": "1.5"}})", nullptr },
        { "sos that is not an object", R"({"id": 1, "sos": true})", nullptr },
        { "a live place", R"({"id": 1, "live_location": {"sharing": true, "seconds_left": 60, "accuracy_m": 4.5, "until": "x"}})",
            [](const ChatMessage &m) {
                // The text "x" for until is no readable time, yet the live place is still read, as
                // with the times of the message itself.
                ASSERT_TRUE(m.liveLocation);
                EXPECT_TRUE(m.liveLocation->sharing);
                EXPECT_EQ(m.liveLocation->secondsLeft, 60);
            } },
        { "a live place accuracy given as text", R"({"id": 1, "live_location": {"accuracy_m": "4"}})", nullptr },
        { "a contact of nobody is none", R"({"id": 1, "contact": {"user_id": 0, "name": "X"}})",
            [](const ChatMessage &m) { EXPECT_FALSE(m.contact); } },
        { "a contact that is a list", R"({"id": 1, "contact": []})", nullptr },
        { "an attachment of an unknown kind is none", R"({"id": 1, "attachment": {"kind": "sticker", "bytes": 5, "name": "a"}})",
            [](const ChatMessage &m) { EXPECT_FALSE(m.attachment); } },
        { "an attachment that is a text is none", R"({"id": 1, "attachment": "file"})",
            [](const ChatMessage &m) { EXPECT_FALSE(m.attachment); } },
        { "an attachment reads numbers from text and never fails",
            R"({"id": 1, "attachment": {"kind": "voice", "bytes": "2048", "duration_ms": "x", "levels": "0123", "can_download": "no", "has_poster": "true"}})",
            [](const ChatMessage &m) {
                // Attachments are read leniently. Wrong types that make media or sos refuse the
                // message give fallback values here, so moving this reader onto the strict helpers
                // would break this row.
                ASSERT_TRUE(m.attachment);
                EXPECT_EQ(m.attachment->kind, ChatAttachmentKind::voice);
                // The text "2048" is read as the number 2048.
                EXPECT_EQ(m.attachment->bytes, 2048);
                // The text "x" holds no number and gives 0 where a strict field would throw.
                EXPECT_EQ(m.attachment->durationMs, 0);
                EXPECT_EQ(m.attachment->levels, "0123");
                // Downloads stay allowed because "no" is not the boolean false.
                EXPECT_TRUE(m.attachment->canDownload);
                // The opposite default applies here: a text is not the boolean true, so the poster
                // flag stays false.
                EXPECT_FALSE(m.attachment->hasPoster);
            } },
    };
    for (const auto &row : rows) {
        // Adds the row's name to failures raised while it is in scope, including those inside the
        // check lambdas, which would otherwise give just a line.
        SCOPED_TRACE(row.name);
        const QVariantMap object = json(row.json);
        if (!row.check) {
            // Another exception type or no exception fails the row, so the readers must report bad
            // types as TypeError.
            EXPECT_THROW(ChatMessage::fromJson(object), TypeError);
            // Without this the empty function would be called below, and std::function throws
            // std::bad_function_call for that.
            continue;
        }
        // The temporary message lives until the call returns, so the lambda's reference stays
        // valid. Should a readable row throw, the exception leaves the test body and the rows
        // after it do not run.
        row.check(ChatMessage::fromJson(object));
    }
}

TEST(ChatRecords, TheOtherRecordsReadTheirEdgeCases)
{
    // can_block: absent or null is true, only the boolean true otherwise.
    EXPECT_TRUE(PeerCard::fromJson(json(R"({"user_id": 3})")).canBlock);
    EXPECT_TRUE(PeerCard::fromJson(json(R"({"user_id": 3, "can_block": null})")).canBlock);
    // A text counts as false here, the reverse of allow_screenshot, where a text leaves the
    // permission on. The two need different helpers.
    EXPECT_FALSE(PeerCard::fromJson(json(R"({"user_id": 3, "can_block": "yes"})")).canBlock);
    const PeerCard card = PeerCard::fromJson(json(R"({"user_id": 3, "rank": 4, "team_rank": 2, "block_refused_because": "team"})"));
    EXPECT_EQ(card.displayName, "Member");
    EXPECT_EQ(card.blockRefusedBecause, RankReason::team);
    // The card's own id is strict: text is refused, although found_in below accepts it for its
    // ids.
    EXPECT_THROW(PeerCard::fromJson(json(R"({"user_id": "3"})")), TypeError);

    // found_in: five words, anything else the branch.
    EXPECT_EQ(FoundIn::fromJson(json(R"({"scope": "private", "recipient_user_id": "12", "group_id": "x"})")).scope, ChatScope::private_);
    // The ids in found_in are read leniently, so the text "12" becomes 12.
    EXPECT_EQ(FoundIn::fromJson(json(R"({"scope": "private", "recipient_user_id": "12"})")).recipientId, 12);
    // A text that is no number gives 0 and leaves the scope as group.
    EXPECT_EQ(FoundIn::fromJson(json(R"({"scope": "group", "group_id": "x"})")).groupId, 0);
    // A known word, an unknown one and a missing one end in the same scope, so a new word from the
    // API is shown as branch and does not throw.
    for (const char *text : { R"({"scope": "branch"})", R"({"scope": "galaxy"})", R"({})" })
        EXPECT_EQ(FoundIn::fromJson(json(text)).scope, ChatScope::branch) << text;

    const PrivateConversation row = PrivateConversation::fromJson(
        json(R"({"user_id": 9, "last_message": "ZELMOR-SOS\nCy", "unread": 2, "last_message_at": "2026-01-02T03:04:05Z"})"));
    EXPECT_EQ(row.displayName, "Member");
    // The conversation row must show the same fixed words as the message itself, so the marker
    // text does not leak into the list.
    EXPECT_EQ(row.lastMessage, "Asked for help");
    EXPECT_EQ(row.unread, 2);
    EXPECT_TRUE(row.lastMessageAt);
    EXPECT_THROW(PrivateConversation::fromJson(json(R"({"user_id": 9, "unread": "2"})")), TypeError);

    const auto about = ChatAbout::fromJson(json(R"({"name": "Ops", "people": 4, "counts": {"image": 3, "file": null}})"));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->countOf("image"), 3);
    // A null count and a kind that was not sent, like video below, both read as 0, so callers need
    // no check before asking.
    EXPECT_EQ(about->countOf("file"), 0);
    EXPECT_EQ(about->countOf("video"), 0);
    // A null value gives an empty result and no exception, which is why the result is tested
    // before it is used above.
    EXPECT_FALSE(ChatAbout::fromJson(QVariant()));

    const auto group
        = ChatGroup::fromJson(json(R"({"name": "G", "members": [{"id": 1, "team_name": "North", "runs_this": true}, 5], "i_run": true})"));
    ASSERT_TRUE(group);
    // The stray 5 in the list is skipped, so one bad member does not cost the whole group.
    ASSERT_EQ(group->members.size(), 1);
    EXPECT_EQ(group->members[0].team, "North");
    EXPECT_TRUE(group->members[0].runsThis);
    // A members value that is no list gives an empty list, while the group itself is still
    // returned.
    EXPECT_TRUE(ChatGroup::fromJson(json(R"({"members": "none"})"))->members.isEmpty());

    const MessageInfo info = MessageInfo::fromJson(json(
        R"({"recipients_total": 2, "read_total": 1, "recipients": [{"user_id": 1, "delivered_at": "t", "read_at": null, "read_ago": ""}, {"user_id": 2, "name": "Bo", "read_at": "t"}]})"));
    ASSERT_EQ(info.receipts.size(), 2);
    EXPECT_EQ(info.receipts[0].name, "Member");
    // The value "t" is no readable time, so what counts is that something was sent and not that it
    // parses as a date.
    EXPECT_TRUE(info.receipts[0].delivered);
    // A null read_at means unread, although the same person's delivered_at is set.
    EXPECT_FALSE(info.receipts[0].read);
    // An empty text is turned into no text, so callers do not show a blank.
    EXPECT_FALSE(info.receipts[0].readAgo);
    EXPECT_TRUE(info.receipts[1].read);
}

TEST(ChatRecords, RightsAcrossASelection)
{
    MessageRights sos;
    sos.seeSos = true;
    sos.edit = true;
    // With a single message selected its seeSos right carries over.
    EXPECT_TRUE(MessageRights::across({ sos }).seeSos);
    MessageRights plain;
    const MessageRights both = MessageRights::across({ sos, sos });
    // Both messages have the right, yet the selection does not: seeSos holds for one message at a
    // time and is not simply combined like edit.
    EXPECT_FALSE(both.seeSos);
    EXPECT_TRUE(both.edit);
    // One message without the right is enough to take edit away from the whole selection.
    EXPECT_FALSE(MessageRights::across({ sos, plain }).edit);
    EXPECT_TRUE(MessageRights::across({ sos, plain }).reply);
    // An empty selection must grant none of these. Plainly requiring the right of each message
    // would be true for an empty list, so this case needs its own handling.
    const MessageRights none = MessageRights::across({});
    EXPECT_FALSE(none.reply || none.copy || none.deleteForMe || none.select);
}

TEST(ChatRecords, OrderAndWhenItWasSent)
{
    // No zone is passed, so the times are local, matching the local clock times expected below.
    auto at = [](int year, int month, int day, int h, int m) { return QDateTime(QDate(year, month, day), QTime(h, m)); };
    ChatMessage a, b, c;
    a.id = 1;
    a.at = at(2026, 3, 3, 9, 5);
    b.id = 2;
    // The same time as a, so the order of the two can come from the id alone.
    b.at = a.at;
    c.id = 3;
    // Equal times put the higher id first, so 2 comes before 1. The message without a time goes
    // last even though its id 3 is the highest.
    const auto ordered = newestFirst({ a, c, b });
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[0].id, 2);
    EXPECT_EQ(ordered[1].id, 1);
    EXPECT_EQ(ordered[2].id, 3);

    // The year of this moment decides the form: a date in 2026 is written without its year, and
    // one in 2023 with it.
    const QDateTime now = at(2026, 6, 1, 12, 0);
    EXPECT_EQ(whenItWasSent(a, now), "3 Mar, 09:05");
    ChatMessage old;
    old.at = at(2023, 12, 28, 17, 40);
    EXPECT_EQ(whenItWasSent(old, now), "28 Dec 2023, 17:40");
    ChatMessage words;
    words.ago = QStringLiteral("2 min ago");
    // Without a time the ready-made words are handed back unchanged. With neither, the result is
    // empty.
    EXPECT_EQ(whenItWasSent(words, now), "2 min ago");
    EXPECT_EQ(whenItWasSent(ChatMessage {}, now), "");
}

TEST(ChatRecords, LocalEchoesAndEdits)
{
    // A virtual clock stands still between the calls, so the echo's time can be compared exactly.
    VirtualClock clock;
    const ChatMessage echo = ChatMessage::optimistic(QStringLiteral("hello"), -4, clock);
    // The caller's id is kept as given. The negative number here cannot be mistaken for the
    // positive ids in the answers above.
    EXPECT_EQ(echo.id, -4);
    EXPECT_EQ(echo.sender, "You");
    EXPECT_TRUE(echo.mine);
    EXPECT_EQ(echo.status, ChatStatus::pending);
    EXPECT_EQ(echo.at, clock.now().toLocalTime());
    const ChatMessage edited = ChatMessage::fromJson(json(R"({"id": 8, "body": "a", "pinned": true})")).copyWith(QStringLiteral("b"));
    EXPECT_EQ(edited.body, "b");
    // The pinned flag comes from the source message, which shows that the copy changes the body,
    // the edited mark and the status and keeps this one.
    EXPECT_TRUE(edited.edited && edited.pinned);
    EXPECT_EQ(edited.status, ChatStatus::pending);
}

// One byte count with the text from both formatters, so their differences in rounding stand side
// by side.
struct BytesRow
{
    qint64 n;
    const char *readable;
    const char *precise;
};

TEST(ChatAttachments, BytesDurationsAndSendErrors)
{
    // Units are steps of 1024. 1536 bytes are 1.5 KB: readable rounds to "2 KB", precise keeps
    // "1.5 KB". For megabytes readable drops a zero decimal, "2 MB" against "2.0 MB", and for
    // gigabytes precise has two decimals. Zero is blank in one and "0 B" in the other.
    const QList<BytesRow> rows { { 0, "", "0 B" }, { 512, "512 B", "512 B" }, { 1536, "2 KB", "1.5 KB" }, { 1572864, "1.5 MB", "1.5 MB" },
        { 2097152, "2 MB", "2.0 MB" }, { 15728640, "15 MB", "15.0 MB" }, { 1610612736, "1.5 GB", "1.50 GB" } };
    for (const auto &row : rows) {
        EXPECT_EQ(readableBytes(row.n), row.readable) << row.n;
        EXPECT_EQ(preciseBytes(row.n), row.precise) << row.n;
    }
    ChatAttachment voice;
    // 65 seconds are one minute and five seconds, and the seconds are padded to two digits.
    voice.durationMs = 65'000;
    EXPECT_EQ(voice.readableDuration(), "1:05");
    // 3725 seconds are 3600 + 120 + 5. From an hour on the minutes are padded as well.
    voice.durationMs = 3'725'000;
    EXPECT_EQ(voice.readableDuration(), "1:02:05");
    // Zero means the length is not known or not given, so no text is shown in place of "0:00".
    voice.durationMs = 0;
    EXPECT_EQ(voice.readableDuration(), "");

    using E = AttachmentSendError;
    // A known code decides before the status does. The 400 alone would not say that the type was
    // the trouble.
    EXPECT_EQ(attachmentErrorFromCode(QStringLiteral("customer_chat_bad_image"), 400), E::unsupportedType);
    // An unknown code falls through to the status, and 413 is HTTP's answer for a body that is too
    // large.
    EXPECT_EQ(attachmentErrorFromCode(QStringLiteral("something_else"), 413), E::tooLarge);
    EXPECT_EQ(attachmentErrorFromCode(std::nullopt, 500), E::unknown);
    EXPECT_EQ(attachmentErrorFromCode(std::nullopt, 403), E::notAllowed);
    EXPECT_EQ(attachmentErrorFromCode(QStringLiteral("customer_chat_attachment_not_stored"), 0), E::serverFull);
    // The last two arguments are the limit and the file's size in megabytes. A size of 0, as in
    // the next check, picks the sentence without a number.
    EXPECT_EQ(attachmentErrorMessage(E::tooLarge, ChatAttachmentKind::video, 25, 31), "You can send up to 25 MB. This video is 31 MB.");
    EXPECT_EQ(attachmentErrorMessage(E::tooLarge, ChatAttachmentKind::voice, 25, 0),
        "You can send up to 25 MB, and this voice message is larger.");
    EXPECT_EQ(attachmentErrorMessage(E::notAllowed, ChatAttachmentKind::image, 0, 0), "You do not have permission to send images.");
    // Even none yields a general sentence, so the caller has something to show for each of these
    // kinds of failure.
    EXPECT_EQ(attachmentErrorMessage(E::none, ChatAttachmentKind::file, 0, 0), "Couldn't send the file. Please try again.");
    // A cancelled send may be offered again, while a full branch would refuse the same file again.
    EXPECT_TRUE(attachmentErrorCanRetry(E::cancelled));
    EXPECT_FALSE(attachmentErrorCanRetry(E::branchFull));
}

} // namespace
