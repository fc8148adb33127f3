// The chats list's rows take a new answer as its changes: the rows end in the answer's order
// with its fields, every row that stays keeps its index object (so the list keeps its tile),
// and only what changed is reported.
#include "application/presentation/screens/chat/conversation_rows.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Every field not set here keeps its default, so two rows built with the same id and text are
// alike. The default "hello" is also the text the table test expects for each row that nobody
// wrote in again.
PrivateConversation row(qint64 id, const QString &last = QStringLiteral("hello"))
{
    PrivateConversation c;
    c.userId = id;
    c.displayName = QStringLiteral("Person %1").arg(id);
    c.lastMessage = last;
    return c;
}

// The order and any repeats of ids are kept, which is how the case { 2, 1, 2 } hands the model one
// person twice. An id in saidAgain that is not in ids has no effect.
QList<PrivateConversation> rows(const QList<qint64> &ids, const QList<qint64> &saidAgain = {})
{
    QList<PrivateConversation> out;
    for (qint64 id : ids)
        out << row(id, saidAgain.contains(id) ? QStringLiteral("said again") : QStringLiteral("hello"));
    return out;
}

// Reads through data() and a role, as a view would, so it shows the order the model presents and
// not what it was given.
QList<qint64> idsOf(const ConversationRows &model)
{
    QList<qint64> out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i), ConversationRows::userIdRole).toLongLong();
    return out;
}

// The four numbers count signals, not rows: filling an empty list with { 1, 2, 3 } is one insert
// because the rows form one run, while { 1, 2 } to { 1, 7, 2, 8 } needs two. The ids in before
// must be distinct, because the test pairs the i-th held index with the i-th of them.
struct Case
{
    const char *name;
    QList<qint64> before;
    QList<qint64> after;
    QList<qint64> saidAgain; // rows whose last message changed
    int inserts;
    int removes;
    // The fewest moves that reach the order. Turning { 1, 2, 3, 4 } round takes three, as one row
    // can stay while the others go round it; taking 1 down past 2, 3 and 4 is one move, not three
    // moves up.
    int moves;
    int changes;
};

} // namespace

TEST(ConversationRows, AnAnswerIsAppliedAsItsChanges)
{
    // The mixed case, traced: 4 is gone (one remove), 10 is new (one insert), 6 goes to the front
    // and 2 and 3 swap (two moves), and 6 and 3 have new words (two changes).
    const Case cases[] = {
        { "first answer", {}, { 1, 2, 3 }, {}, 1, 0, 0, 0 },
        { "the same answer", { 1, 2, 3 }, { 1, 2, 3 }, {}, 0, 0, 0, 0 },
        { "a message moves a row up", { 1, 2, 3, 4, 5 }, { 4, 1, 2, 3, 5 }, { 4 }, 0, 0, 1, 1 },
        { "an unpinned row goes down", { 1, 2, 3, 4, 5 }, { 2, 3, 4, 1, 5 }, {}, 0, 0, 1, 0 },
        { "only an unread count changes", { 1, 2, 3 }, { 1, 2, 3 }, { 2 }, 0, 0, 0, 1 },
        { "a row in the middle is deleted", { 1, 2, 3, 4 }, { 1, 2, 4 }, {}, 0, 1, 0, 0 },
        { "two runs are deleted", { 1, 2, 3, 4, 5, 6 }, { 1, 4, 6 }, {}, 0, 2, 0, 0 },
        { "everything is gone", { 1, 2, 3 }, {}, {}, 0, 1, 0, 0 },
        { "a new person writes while another leaves", { 1, 2, 3 }, { 9, 1, 3 }, {}, 1, 1, 0, 0 },
        { "new rows between kept ones", { 1, 2 }, { 1, 7, 2, 8 }, {}, 2, 0, 0, 0 },
        { "the order turns round", { 1, 2, 3, 4 }, { 4, 3, 2, 1 }, {}, 0, 0, 3, 0 },
        { "moves, inserts, removes and changes at once", { 1, 2, 3, 4, 5, 6 }, { 6, 10, 1, 3, 2, 5 }, { 6, 3 }, 1, 1, 2, 2 },
        { "a person listed twice shows once", { 1 }, { 2, 1, 2 }, {}, 1, 0, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No picture address function is given here, yet the whole conversation map is read below,
        // so the model has to manage without one.
        ConversationRows model({});
        // Checks the model's own consistency at its signals and ends the run at the first breach.
        // It has to exist before the first apply to watch that one too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.apply(rows(c.before));
        // Persistent indexes follow a row through proper move, insert and remove notices. Removing
        // a row and inserting it again would leave its index invalid, even with the right ids on
        // show.
        std::vector<QPersistentModelIndex> held;
        for (int i = 0; i < model.rowCount(); ++i)
            held.emplace_back(model.index(i));

        // The spies start after the first apply, so they count only what the second one reports.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        model.apply(rows(c.after, c.saidAgain));

        // A repeated id counts at its first place: { 2, 1, 2 } becomes { 2, 1 }.
        QList<qint64> expected;
        for (qint64 id : c.after) {
            if (!expected.contains(id))
                expected << id;
        }
        EXPECT_EQ(idsOf(model), expected);
        for (int i = 0; i < model.rowCount(); ++i) {
            const qint64 id = expected.at(i);
            const QVariantMap shown = model.data(model.index(i), ConversationRows::conversationRole).toMap();
            EXPECT_EQ(shown.value(QStringLiteral("userId")).toLongLong(), id);
            EXPECT_EQ(shown.value(QStringLiteral("lastMessage")).toString(),
                c.saidAgain.contains(id) ? QStringLiteral("said again") : QStringLiteral("hello"));
        }
        // A row that stays is the same row to the view, wherever it went.
        for (int i = 0; i < int(held.size()); ++i) {
            const qint64 id = c.before.at(i);
            if (!expected.contains(id)) {
                // A row that left must have been reported as removed, or its index would still
                // point at somebody else's row.
                EXPECT_FALSE(held[i].isValid()) << id;
                continue;
            }
            // An invalid index has no row to compare, so this stops the whole test and the later
            // cases do not run.
            ASSERT_TRUE(held[i].isValid()) << id;
            EXPECT_EQ(held[i].row(), expected.indexOf(id)) << id;
        }
        EXPECT_EQ(inserted.size(), c.inserts);
        EXPECT_EQ(removed.size(), c.removes);
        EXPECT_EQ(moved.size(), c.moves);
        EXPECT_EQ(changed.size(), c.changes);
        for (const auto &args : changed) {
            // The row number is the one at the time of the signal but is looked up in the final
            // order, so changes have to be reported once the rows are in their final places.
            const int at = args.at(0).toModelIndex().row();
            EXPECT_TRUE(c.saidAgain.contains(expected.at(at))) << "row " << at << " reported though unchanged";
        }
        // A reset or a layout change would also end in the right order, but without telling the
        // view which rows stayed.
        EXPECT_EQ(reset.size(), 0);
        EXPECT_EQ(layout.size(), 0);
    }
}

TEST(ConversationRows, TheRowCarriesEveryFieldATileShowsAndThePictureAddress)
{
    // The function is told whether there is a picture and decides the address itself: person 5
    // gets "picture:5", and a person without one gets an empty string.
    ConversationRows model([](qint64 userId, bool hasAvatar) { return hasAvatar ? QStringLiteral("picture:%1").arg(userId) : QString(); });
    PrivateConversation c = row(5, QStringLiteral("see you"));
    c.handle = QStringLiteral("five");
    c.hasAvatar = true;
    c.lastMessageAt = QDateTime(QDate(2026, 3, 1), QTime(8, 30), Qt::UTC);
    c.lastMessageFromMe = true;
    c.lastMessageHasImage = true;
    c.lastMessageRead = true;
    c.unread = 4;
    c.online = true;
    c.pinned = true;
    // A row with nothing optional set, to show that missing values stay missing and do not come
    // from the full row beside it.
    PrivateConversation plain = row(6);
    model.apply({ c, plain });
    const QVariantMap shown = model.data(model.index(0), ConversationRows::conversationRole).toMap();
    EXPECT_EQ(shown.value("displayName").toString(), QStringLiteral("Person 5"));
    EXPECT_EQ(shown.value("handle").toString(), QStringLiteral("five"));
    EXPECT_EQ(shown.value("lastMessage").toString(), QStringLiteral("see you"));
    // Compared in UTC, so the model may hand out the same moment in another time zone.
    EXPECT_EQ(shown.value("lastMessageAt").toDateTime().toUTC(), *c.lastMessageAt);
    EXPECT_TRUE(shown.value("lastMessageFromMe").toBool());
    EXPECT_TRUE(shown.value("lastMessageHasImage").toBool());
    EXPECT_TRUE(shown.value("lastMessageRead").toBool());
    EXPECT_EQ(shown.value("unread").toLongLong(), 4);
    EXPECT_TRUE(shown.value("online").toBool());
    EXPECT_TRUE(shown.value("pinned").toBool());
    EXPECT_EQ(shown.value("avatarUrl").toString(), QStringLiteral("picture:5"));
    const QVariantMap other = model.data(model.index(1), ConversationRows::conversationRole).toMap();
    // No last message time gives an invalid value, which a tile can tell from a real date.
    EXPECT_FALSE(other.value("lastMessageAt").isValid());
    EXPECT_EQ(other.value("avatarUrl").toString(), QString());
    EXPECT_FALSE(other.value("pinned").toBool());
}
