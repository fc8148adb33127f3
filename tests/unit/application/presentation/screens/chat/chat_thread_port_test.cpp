/*
 * Checks how a flat list of chat messages becomes the rows a thread draws, and how a file bubble
 * picks its icon. The messages are built by hand around a fixed moment, handed to a fake thread in
 * one call, and then read back through the row model's roles. Queries by message id, for refused
 * media and for the gallery walk, run against that same state.
 */
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "application/presentation/screens/chat/widgets/chat_drawing.h"

#include "fake_chat_thread.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

TEST(FileBubble, TypeIconByMime)
{
    struct Case
    {
        const char *mime;
        const char *icon;
    };
    // Both spreadsheet types share one icon and both word processor types another, while an image
    // type and an empty string fall back to the plain file icon.
    const Case cases[] = {
        { "application/pdf", "pdf" },
        { "application/zip", "zip" },
        { "text/csv", "text" },
        { "application/vnd.ms-excel", "table" },
        { "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "table" },
        { "application/vnd.ms-powerpoint", "slides" },
        { "application/vnd.openxmlformats-officedocument.wordprocessingml.document", "article" },
        { "application/msword", "article" },
        { "image/png", "file" },
        { "", "file" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(fileIconKind(QString::fromLatin1(c.mime)), QString::fromLatin1(c.icon)) << c.mime;
}

using Thread = zelmor::testing::FakeChatThread;

// Sender 1 stands for this user and 2 for the other side, so neighbouring messages with the same
// flag share a sender.
ChatMessage at(qint64 id, const QDateTime &when, bool mine = false)
{
    ChatMessage m;
    m.id = id;
    m.senderId = mine ? 1 : 2;
    m.mine = mine;
    m.at = when;
    m.body = QStringLiteral("m%1").arg(id);
    return m;
}

TEST(ChatThreadPort, RowsFoldAlbumsAndCarryTheirMarks)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    QList<ChatMessage> messages { at(1, now.addDays(-1)), at(2, now.addSecs(-600)), at(3, now.addSecs(-590)), at(4, now.addSecs(-580)),
        at(5, now.addSecs(-10), true) };
    // Indexes 1 and 2 are messages 2 and 3. The shared group key is what lets them fold into one
    // album row.
    for (int i : { 1, 2 }) {
        messages[i].hasImage = true;
        messages[i].canCapture = true; // walked through only when this client may show it
        messages[i].groupKey = QStringLiteral("k");
        messages[i].media = ChatMedia {};
        messages[i].media->id = 40 + i;
    }
    messages[1].media->refused = QStringLiteral("customer_chat_media_gone");
    messages[3].attachment = ChatAttachment {};
    messages[3].attachment->name = QStringLiteral("a.pdf");
    messages[3].attachment->bytes = 2048;
    Thread thread;
    // The last argument is a message id: the divider is expected on row 2, which holds message 4.
    thread.setMessages(messages, now, 4);
    const auto *rows = thread.rows();
    ASSERT_EQ(rows->rowCount(), 4);
    const auto role = [&](int row, int r) { return rows->data(rows->index(row), r); };
    EXPECT_EQ(role(0, ChatThreadRows::DayBreakRole).toString(), QStringLiteral("Yesterday"));
    EXPECT_EQ(role(1, ChatThreadRows::DayBreakRole).toString(), QStringLiteral("Today"));
    EXPECT_EQ(role(1, ChatThreadRows::KindRole).toString(), QStringLiteral("album"));
    EXPECT_EQ(role(1, ChatThreadRows::MessageIdsRole).toList(), (QVariantList { 2, 3 }));
    // Message 4 comes from the same sender ten seconds later, so the album does not end its run.
    EXPECT_EQ(role(1, ChatThreadRows::LastInRunRole).toBool(), false);
    EXPECT_EQ(role(2, ChatThreadRows::KindRole).toString(), QStringLiteral("file"));
    EXPECT_EQ(role(2, ChatThreadRows::DividerRole).toBool(), true);
    EXPECT_EQ(role(2, ChatThreadRows::FileSizeRole).toString().isEmpty(), false);
    EXPECT_EQ(role(3, ChatThreadRows::MineRole).toBool(), true);
    EXPECT_EQ(thread.refusedWordOf(2), QStringLiteral("customer_chat_media_gone"));
    EXPECT_TRUE(thread.hasMedia(3));
    EXPECT_FALSE(thread.hasMedia(4));
    // The walk covers the whole album whichever picture opens it, and message 3 is second in it,
    // hence index 1.
    const QVariantMap walk = thread.galleryFor(3);
    EXPECT_EQ(walk.value(QStringLiteral("ids")).toList(), (QVariantList { 2, 3 }));
    EXPECT_EQ(walk.value(QStringLiteral("startAt")).toInt(), 1);
    EXPECT_TRUE(thread.galleryFor(5).value(QStringLiteral("ids")).toList().isEmpty());
}

} // namespace
