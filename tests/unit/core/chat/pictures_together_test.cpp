/*
 * Checks how neighbouring picture messages become one chat entry, how an entry's pictures are
 * arranged in rows, and which pictures a viewer can step through. Messages are built by one helper
 * as offsets from a fixed time, then altered field by field to break a single folding rule.
 * Folding results are reduced to lists of ids, so each expectation shows the grouping directly.
 * The last test covers the keys that mark pictures as sent together.
 */
#include "core/chat/pictures_together.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

const QDateTime t0(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Builds a message that can fold by default: it has an image, a time and the same sender. `second`
// counts from t0, and an empty `key` stands for a message sent without a group key.
ChatMessage picture(qint64 id, int second, QString body = {}, QString key = {}, qint64 sender = 5)
{
    ChatMessage m;
    m.id = id;
    m.senderId = sender;
    m.hasImage = true;
    m.at = t0.addSecs(second);
    m.body = std::move(body);
    m.groupKey = std::move(key);
    return m;
}

// Keeps just the ids, in order, so a wrong split or a wrong order shows up in the failure text.
QList<QList<qint64>> fold(const QList<ChatMessage> &messages)
{
    QList<QList<qint64>> out;
    for (const ChatEntry &entry : foldSendsTogether(messages)) {
        QList<qint64> ids;
        for (const auto &m : entry.messages)
            ids << m.id;
        out << ids;
    }
    return out;
}

TEST(PicturesTogether, FoldingRules)
{
    QList<ChatMessage> eleven;
    // The pictures are 5 s apart and span 50 s in all, so time cannot split them and the limit of
    // ten must.
    for (int i = 1; i <= 11; ++i)
        eleven << picture(i, i * 5);
    ChatMessage text = picture(3, 10);
    text.hasImage = false;
    ChatMessage reply = picture(3, 10);
    reply.replyTo = QuotedMessage {};
    ChatMessage deleted = picture(2, 5);
    deleted.deleted = true;
    ChatMessage video = picture(2, 5);
    video.hasImage = false;
    // An attachment of kind video is enough to fold, even though hasImage is false.
    video.attachment = ChatAttachment {};
    video.attachment->kind = ChatAttachmentKind::video;
    ChatMessage timeless = picture(2, 5);
    timeless.at.reset();

    const struct
    {
        const char *name;
        QList<ChatMessage> messages;
        QList<QList<qint64>> entries;
    } rows[] = {
        { "ten in a minute fold; the eleventh starts anew", eleven, { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, { 11 } } },
        { "one key folds 5 minutes apart and with two captions",
            { picture(1, 0, QStringLiteral("a"), QStringLiteral("k")), picture(2, 300, QStringLiteral("b"), QStringLiteral("k")) },
            { { 1, 2 } } },
        { "different keys never fold", { picture(1, 0, {}, QStringLiteral("k")), picture(2, 1, {}, QStringLiteral("j")) },
            { { 1 }, { 2 } } },
        { "a keyless picture beside a keyed one", { picture(1, 0), picture(2, 1, {}, QStringLiteral("k")) }, { { 1 }, { 2 } } },
        { "two captions without keys", { picture(1, 0, QStringLiteral("a")), picture(2, 10, QStringLiteral("b")) }, { { 1 }, { 2 } } },
        { "one caption without keys", { picture(1, 0, QStringLiteral("a")), picture(2, 10) }, { { 1, 2 } } },
        { "a deleted picture splits a burst", { picture(1, 0), deleted, picture(3, 10) }, { { 1 }, { 2 }, { 3 } } },
        { "a text never folds", { picture(1, 0), text }, { { 1 }, { 3 } } },
        { "a reply never folds", { picture(1, 0), reply }, { { 1 }, { 3 } } },
        { "a video folds with a picture", { picture(1, 0), video }, { { 1, 2 } } },
        { "pictures without a time stay single", { picture(1, 0), timeless }, { { 1 }, { 2 } } },
        { "60 s apart still folds, 61 s does not", { picture(1, 0), picture(2, 60), picture(3, 121) }, { { 1, 2 }, { 3 } } },
        { "other senders do not fold", { picture(1, 0), picture(2, 1, {}, {}, 6) }, { { 1 }, { 2 } } },
    };
    for (const auto &row : rows)
        EXPECT_EQ(fold(row.messages), row.entries) << row.name;

    // The caption may sit on a later picture of the entry, and its spaces are kept as sent.
    const auto entries = foldSendsTogether({ picture(1, 0), picture(2, 10, QStringLiteral("  late caption ")) });
    EXPECT_EQ(entries.first().caption(), QStringLiteral("  late caption "));
}

TEST(PicturesTogether, AlbumRows)
{
    // Indexed by the number of pictures, with positions in the entry as values. From two pictures
    // up, just the album of three has a row with a single picture. Seven gives 3 + 2 + 2 and ten
    // gives 3 + 3 + 2 + 2.
    const QList<QList<QList<int>>> expected {
        {},
        { { 0 } },
        { { 0, 1 } },
        { { 0 }, { 1, 2 } },
        { { 0, 1 }, { 2, 3 } },
        { { 0, 1 }, { 2, 3, 4 } },
        { { 0, 1, 2 }, { 3, 4, 5 } },
        { { 0, 1, 2 }, { 3, 4 }, { 5, 6 } },
        { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 7 } },
        { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 7, 8 } },
        { { 0, 1, 2 }, { 3, 4, 5 }, { 6, 7 }, { 8, 9 } },
    };
    for (int n = 0; n <= 10; ++n)
        EXPECT_EQ(albumRows(n), expected[n]) << n;
    // Counts above ten are laid out as ten, and negative ones give no rows.
    EXPECT_EQ(albumRows(14), expected[10]);
    EXPECT_TRUE(albumRows(-2).isEmpty());
}

TEST(PicturesTogether, PicturesToWalk)
{
    ChatMessage timed = picture(2, 0);
    timed.isTimed = true;
    ChatMessage expired = picture(3, 0);
    expired.photoExpired = true;
    ChatMessage gone = picture(4, 0);
    gone.deleted = true;
    ChatMessage text = picture(5, 0);
    text.hasImage = false;
    // Timed, expired and deleted pictures and plain texts are left out first by their own fields.
    // Picture 7 has none of these marks and goes because the predicate refuses it.
    const auto walk = picturesToWalk(
        { picture(1, 0), timed, expired, gone, text, picture(6, 0), picture(7, 0) }, [](const ChatMessage &m) { return m.id != 7; });
    QList<qint64> ids;
    for (const auto &m : walk)
        ids << m.id;
    EXPECT_EQ(ids, (QList<qint64> { 1, 6 }));
    // The result is a position in the walk, not in the conversation: picture 6 is second among {
    // 1, 6 }. An id that is not in the walk gives -1.
    EXPECT_EQ(walkStartsAt(walk, 6), 1);
    EXPECT_EQ(walkStartsAt(walk, 2), -1);
}

TEST(PicturesTogether, SendKeysDiffer)
{
    const QString a = newSendKey(1'700'000'000'000'000);
    EXPECT_TRUE(a.startsWith(QStringLiteral("s") + QString::number(1'700'000'000'000'000LL, 36) + QLatin1Char('-')));
    QSet<QString> keys;
    // The same time goes in on each call, so the keys can differ just by the part after the dash.
    // The set drops duplicates, and a few chance repeats among 50 are tolerated.
    for (int i = 0; i < 50; ++i)
        keys.insert(newSendKey(1));
    EXPECT_GT(keys.size(), 45);
}

} // namespace
