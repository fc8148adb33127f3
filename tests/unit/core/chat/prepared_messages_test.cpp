// Prepared messages: the operator's on virtual time with a server whose answers the test sets,
// the user's own, the switches, and the lists the bar shows.
#include "core/chat/prepared_messages.h"

#include "chat_store_fixture.h"

#include <QSignalSpy>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

using zelmor::testing::jsonObject;
using AnsweredPrepared = zelmor::testing::AnsweredList<OperatorPreparedMessages>;

// Holds the operator's texts on the virtual clock and the user's own texts apart from them, since
// each has its own source. The clock belongs to the base fixture and exists before these members
// are built.
class PreparedMessagesTest : public zelmor::testing::ChatStoreFixture
{
protected:
    // 200 ms of virtual time lets the prepared answer arrive, and the event loop then delivers
    // what is queued. A failed ASSERT leaves just this helper, so the calling test goes on.
    void refreshed()
    {
        auto done = zelmor::testing::begin(operatorTexts.refresh());
        clock.advance(200);
        QCoreApplication::processEvents();
        ASSERT_TRUE(done.isDone());
    }
    // The key is worked out on each call, so after a change of account it names the new account's
    // entry.
    QString scoped(const QString &key) const { return CustomerAccountScope::activeScopedKey(prefs, key); }

    AnsweredPrepared operatorTexts { clock };
    GlobalPreparedMessages mine;
};

} // namespace

TEST_F(PreparedMessagesTest, TheOperatorsAnswerIsReadAndStoredOnlyWhenItMoved)
{
    // Each bad shape has its own entry. Texts are trimmed, empty ones dropped and the number 7
    // becomes "7", while a bare string or an object without text is skipped. Among the groups,
    // "abc" and "0" are not usable ids and "4" holds no list, so 12 alone remains.
    operatorTexts.answer = jsonObject(R"({"revision":3,"messages":[{"text":" On my way "},{"text":""},{"text":7},"x",{"no":"text"}],
        "by_group":{"12":[{"text":"A"}],"abc":[{"text":"skipped"}],"0":[{"text":"skipped"}],"4":"not a list"}})");
    refreshed();
    EXPECT_EQ(operatorTexts.general(), (QStringList { QStringLiteral("On my way"), QStringLiteral("7") }));
    EXPECT_EQ(operatorTexts.byGroup().keys(), (QList<qint64> { 12 }));
    // A group's own texts come before the general ones, and a conversation without a group list
    // gets the general list alone.
    EXPECT_EQ(operatorTexts.forConversation(12), (QStringList { QStringLiteral("A"), QStringLiteral("On my way"), QStringLiteral("7") }));
    EXPECT_EQ(operatorTexts.forConversation(99), operatorTexts.general());
    EXPECT_EQ(operatorTexts.forConversation(std::nullopt), operatorTexts.general());
    EXPECT_EQ(operatorTexts.revision(), 3);
    EXPECT_EQ(prefs.getIntValue(scoped(PreparedMessagesKeys::revision)), 3);

    // The same revision and texts write nothing, but the group lists are still replaced.
    setString(scoped(PreparedMessagesKeys::operatorTexts), QStringLiteral("marker"));
    operatorTexts.answer = jsonObject(R"({"revision":3,"messages":[{"text":"On my way"},{"text":"7"}],"by_group":{"5":[{"text":"B"}]}})");
    QSignalSpy groups(&operatorTexts, &OperatorPreparedMessages::byGroupChanged);
    refreshed();
    EXPECT_EQ(string(scoped(PreparedMessagesKeys::operatorTexts)), QStringLiteral("marker"));
    EXPECT_EQ(groups.count(), 1);
    // Group 12 is gone: the group lists are replaced as a whole, not merged.
    EXPECT_EQ(operatorTexts.byGroup().keys(), (QList<qint64> { 5 }));

    // The revision falls from 3 to 0 and the text differs, so this answer is written and the
    // marker disappears.
    operatorTexts.answer = jsonObject(R"({"revision":"7","messages":[{"text":"Hold"}]})");
    refreshed();
    EXPECT_EQ(operatorTexts.revision(), 0) << "a revision sent as text counts as 0";
    EXPECT_EQ(string(scoped(PreparedMessagesKeys::operatorTexts)), QStringLiteral(R"(["Hold"])"));
}

TEST_F(PreparedMessagesTest, FreshForFiveMinutesAndAFailureKeepsEverything)
{
    operatorTexts.answer = jsonObject(R"({"revision":1,"messages":[{"text":"A"}]})");
    refreshed();
    // Stops 300 ms short of the limit after the refresh, so ensureFresh must not ask. The next 300
    // ms use up the rest.
    clock.advance(OperatorPreparedMessages::freshForMs - 300);
    runUntilDone(operatorTexts.ensureFresh());
    EXPECT_EQ(operatorTexts.requests, 1);
    clock.advance(300);
    // An empty answer stands for a failed request.
    operatorTexts.answer.reset();
    auto stale = zelmor::testing::begin(operatorTexts.ensureFresh());
    auto dropped = zelmor::testing::begin(operatorTexts.refresh());
    // It finishes without any clock movement and adds no request, so the count below is 2 and not
    // 3.
    EXPECT_TRUE(dropped.isDone()) << "a refresh asked for while one runs is dropped";
    clock.advance(200);
    EXPECT_TRUE(stale.isDone());
    EXPECT_EQ(operatorTexts.requests, 2);
    EXPECT_EQ(operatorTexts.general(), QStringList { QStringLiteral("A") });
    auto again = zelmor::testing::begin(operatorTexts.ensureFresh());
    clock.advance(200);
    EXPECT_EQ(operatorTexts.requests, 3) << "a failed refresh leaves it stale";
}

TEST_F(PreparedMessagesTest, LiveChangesRefreshAndAccountsKeepTheirOwnTexts)
{
    // A stored list is read more strictly than the server's answer: the number 5 is dropped here,
    // not turned into text, and the blank string goes too.
    setString(scoped(PreparedMessagesKeys::operatorTexts), QStringLiteral(R"(["Stored", 5, "  "])"));
    operatorTexts.start();
    // The stored texts are available before the clock moves, so the bar need not wait for the
    // server.
    EXPECT_EQ(operatorTexts.general(), QStringList { QStringLiteral("Stored") });
    clock.advance(200);
    feed->publish(LiveStateChange { LiveStateAction::groupChatsMoved, {}, std::nullopt });
    // The one request comes from starting. A change to group chats must not add another, while a
    // change to prepared messages does.
    EXPECT_EQ(operatorTexts.requests, 1);
    feed->publish(LiveStateChange { LiveStateAction::preparedMessagesMoved, {}, std::nullopt });
    EXPECT_EQ(operatorTexts.requests, 2);
    clock.advance(200);

    operatorTexts.answer = jsonObject(R"({"revision":2,"messages":[{"text":"A's text"}],"by_group":{"3":[{"text":"A's group"}]}})");
    refreshed();
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, CustomerAccountScope::activeServerId(prefs), QStringLiteral("b")));
    // With no answer for the new account, anything still shown after takeAccount could only be
    // left over from the previous one.
    operatorTexts.answer.reset();
    operatorTexts.takeAccount();
    clock.advance(200);
    EXPECT_TRUE(operatorTexts.general().isEmpty()) << "B sees nothing of A";
    EXPECT_TRUE(operatorTexts.byGroup().isEmpty());
    EXPECT_EQ(operatorTexts.revision(), 0);

    runUntilDone(operatorTexts.forget());
    EXPECT_EQ(string(scoped(PreparedMessagesKeys::operatorTexts)), QString());
}

TEST_F(PreparedMessagesTest, SanitizeCleansAndCutsWholeCharacters)
{
    // This character takes two UTF-16 units, which is what QString counts.
    const QString emoji = QStringLiteral("\U0001F600");
    const struct
    {
        const char *what;
        QString in;
        QString out;
    } cases[] = {
        { "runs of white space", QStringLiteral("  copy \n\t that  "), QStringLiteral("copy that") },
        { "a single letter", QStringLiteral(" a "), QString() },
        { "200 letters", QString(200, QLatin1Char('x')), QString(160, QLatin1Char('x')) },
        { "a character across the cut", QString(159, QLatin1Char('x')) + emoji + QStringLiteral("yy"), QString(159, QLatin1Char('x')) },
        { "a character that fits", QString(158, QLatin1Char('x')) + emoji + QStringLiteral("yy"), QString(158, QLatin1Char('x')) + emoji },
        { "spaces before the cut", QString(150, QLatin1Char('x')) + QStringLiteral(" ") + QString(20, QLatin1Char('y')),
            QString(150, QLatin1Char('x')) + QStringLiteral(" ") + QString(9, QLatin1Char('y')) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(GlobalPreparedMessages::sanitize(c.in), c.out) << c.what;
}

TEST_F(PreparedMessagesTest, TheUsersOwnTextsAreFiveDistinctAndStored)
{
    // Stored text that is not valid JSON loads as an empty list and must not block later
    // additions.
    setString(PreparedMessagesKeys::global, QStringLiteral("{not a list"));
    mine.load();
    EXPECT_TRUE(mine.texts().isEmpty());
    for (const char *text : { "one", "two", "three" })
        runUntilDone(mine.add(QString::fromUtf8(text)));
    runUntilDone(mine.add(QStringLiteral("TWO")));
    EXPECT_EQ(mine.texts().size(), 3) << "the same text in other letters is not added";
    // A target beyond the end means the last place, so "one" moves behind "three".
    runUntilDone(mine.reorder(0, 9));
    EXPECT_EQ(mine.texts(), (QStringList { QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("one") }));
    runUntilDone(mine.add(QStringLiteral("four")));
    runUntilDone(mine.add(QStringLiteral("five")));
    runUntilDone(mine.add(QStringLiteral("six")));
    EXPECT_EQ(mine.texts().size(), 5);
    EXPECT_FALSE(mine.texts().contains(QStringLiteral("six"))) << "a sixth text is dropped";
    // There is no index 7 among five texts, so nothing happens. Index 0 then removes "two".
    runUntilDone(mine.removeAt(7));
    runUntilDone(mine.removeAt(0));
    EXPECT_EQ(mine.texts().first(), QStringLiteral("three"));
    // A second object reads from storage, which shows that the changes were saved and not just
    // held in memory.
    GlobalPreparedMessages reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.texts(), mine.texts());
}

TEST_F(PreparedMessagesTest, AStoredListIsListedAsASaveWouldKeepIt)
{
    // Loading applies the same rules as adding: "  One  " is trimmed, "one" repeats it, "x" is too
    // short and 7 is not a string. "Six" would be the sixth text, so it is cut.
    setString(PreparedMessagesKeys::global, QStringLiteral(R"(["  One  ", "one", "x", 7, "Two", "Three", "Four", "Five", "Six"])"));
    mine.load();
    EXPECT_EQ(mine.texts(), (QStringList { "One", "Two", "Three", "Four", "Five" }));
}

TEST_F(PreparedMessagesTest, SwitchesAreStoredAndPublished)
{
    PreparedMessagesSettings settings;
    settings.load();
    EXPECT_EQ(settings.choices(), PreparedMessagesChoices {});
    QSignalSpy changed(&settings, &PreparedMessagesSettings::changed);
    runUntilDone(settings.setInPrivate(false));
    runUntilDone(settings.setMineToo(false));
    EXPECT_EQ(changed.count(), 2);
    PreparedMessagesSettings reloaded;
    reloaded.load();
    // The two values set above come back as false, and the two switches left alone stay true.
    EXPECT_EQ(reloaded.choices(), (PreparedMessagesChoices { true, false, true, false }));
}

TEST(PreparedMessageLists, MergeSearchAndSplit)
{
    // forConversation for group 12 (A) with the general list A, B: A, A, B; the merge offers A, B.
    const QStringList forGroup = { QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B") };
    // The repeated A is merged, " b " adds nothing beside the operator's B, and the empty text is
    // dropped. Operator texts come first and keep their mark, which is how the two sources stay
    // distinguishable.
    const auto merged = mergePreparedMessages(forGroup, true, { QStringLiteral(" b "), QStringLiteral("Mine"), QStringLiteral("") });
    EXPECT_EQ(merged,
        (QList<PreparedMessage> { { QStringLiteral("A"), true }, { QStringLiteral("B"), true }, { QStringLiteral("Mine"), false } }));
    // With the switch off the user's list is left out, so A and B remain.
    EXPECT_EQ(mergePreparedMessages(forGroup, false, { QStringLiteral("Mine") }).size(), 2);
    EXPECT_EQ(merged.first().toString(), QStringLiteral("PreparedMessage(A, operator: true)"));
    // The query is trimmed and compared without regard to case. A blank one filters nothing.
    EXPECT_EQ(searchPreparedMessages(merged, QStringLiteral("  mI ")), (QList<PreparedMessage> { { QStringLiteral("Mine"), false } }));
    EXPECT_EQ(searchPreparedMessages(merged, QStringLiteral("  ")), merged);

    QList<PreparedMessage> seven;
    for (int i = 0; i < 7; ++i)
        seven << PreparedMessage { QString::number(i), true };
    // The bar takes the first six and the rest holds what is left over, so three merged texts
    // leave it empty.
    const auto [bar, rest] = splitPreparedMessages(seven);
    EXPECT_EQ(bar.size(), 6);
    EXPECT_EQ(rest.size(), 1);
    EXPECT_TRUE(splitPreparedMessages(merged).second.isEmpty());
}
