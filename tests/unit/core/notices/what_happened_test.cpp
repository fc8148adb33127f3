/*
 * Checks how account decisions are stored and how they are merged with news into one list. The
 * store reads and writes under a key scoped to the active account, so switching accounts changes
 * what the same store object returns. Merging trims texts, drops repeats and orders entries by
 * time, with undated ones last.
 */
#include "core/notices/what_happened.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/config/server_choice_keys.h"

#include "prefs_fixture.h"

using namespace zelmor;
using namespace zelmor::testing;

namespace {

AccountEvent decision(qint64 id, const QString &kind, const QString &said, const QString &why, std::optional<QDateTime> at)
{
    AccountEvent e;
    e.id = id;
    e.kind = kind;
    e.said = said;
    e.why = why;
    e.at = at;
    return e;
}

class WhatHappenedTest : public PrefsFixture
{
protected:
    void useAccount(const QString &id)
    {
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, QStringLiteral("srv-1"), id));
    }
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The server must be the same one that useAccount names, since the scope of the stored
        // data is made from both.
        setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
        useAccount(QStringLiteral("acc-1"));
    }
};

TEST_F(WhatHappenedTest, DecisionsStayWithTheirAccount)
{
    WhatHappenedStore store(prefs);
    QList<AccountEvent> many;
    for (int i = 1; i <= 130; ++i)
        many.append(decision(i, QStringLiteral("rank"), QStringLiteral("up"), {}, QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC)));
    runUntilDone(store.keep(many));
    runUntilDone(store.noteSeen(130));
    // The lower number comes second on purpose: the mark stays at 130, so a late call cannot make
    // seen decisions new again.
    runUntilDone(store.noteSeen(5));
    // Of 130 decisions handed over, the store holds on to 120.
    EXPECT_EQ(store.kept().size(), 120);
    EXPECT_EQ(store.kept().first().at, many.first().at);
    EXPECT_EQ(store.newestSeen(), 130);

    useAccount(QStringLiteral("acc-2"));
    EXPECT_TRUE(store.kept().isEmpty());
    EXPECT_EQ(store.newestSeen(), 0);
    useAccount(QStringLiteral("acc-1"));
    EXPECT_EQ(store.kept().size(), 120);

    // Text that does not parse and an object in place of an array both read as empty. In the last
    // row the bare number is skipped and the object kept.
    const QPair<QString, int> stored[]
        = { { QStringLiteral("{oops"), 0 }, { QStringLiteral("{\"a\":1}"), 0 }, { QStringLiteral("[1, {\"id\": \"x7\"}]"), 1 } };
    for (const auto &[text, count] : stored) {
        // Writes straight to the active account's key, bypassing the store, to plant text that
        // keep() would not produce.
        setString(WhatHappenedStore::keptKey + QStringLiteral("::") + CustomerAccountScope::databaseScopeId(prefs), text);
        EXPECT_EQ(store.kept().size(), count) << text.toStdString();
    }
    // An id that is not a number, here "x7", reads as 0 and does not discard the entry.
    EXPECT_EQ(store.kept().first().id, 0);
}

TEST_F(WhatHappenedTest, MergedListDropsRepeatsAndOrdersByTime)
{
    const QDateTime t = QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC);
    NoticeItemEntity news;
    news.uniqueId = QStringLiteral("n1");
    news.title = QStringLiteral("Hello");
    news.receivedAt = t;
    const auto list = oneList({ decision(1, QStringLiteral("Rank"), QStringLiteral(" said "), QStringLiteral("  "), t),
                                  decision(2, QStringLiteral("Rank"), QStringLiteral("said"), {}, t),
                                  decision(3, QStringLiteral("warning"), {}, QStringLiteral(" why "), std::nullopt),
                                  decision(4, QStringLiteral("warning"), {}, QStringLiteral("why"), std::nullopt),
                                  decision(5, QStringLiteral("team"), QStringLiteral("a"), QStringLiteral("b"), t.addSecs(60)) },
        { news });
    QStringList keys;
    for (const auto &e : list)
        keys << e.key;
    // Decision 2 is gone because, once trimmed, it matches decision 1 in kind, text and time.
    // Decisions 3 and 4 also match, but without a time both stay. At the same instant news comes
    // before a decision.
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("decision:5"), QStringLiteral("news:n1"), QStringLiteral("decision:1"), QStringLiteral("decision:3"),
            QStringLiteral("decision:4") }));
    // What was said and why are joined by a line break; a blank part is left out, as the next
    // bodies show.
    EXPECT_EQ(list[0].body, QStringLiteral("a\nb"));
    EXPECT_EQ(list[2].title, QStringLiteral("Your account changed"));
    EXPECT_EQ(list[2].body, QStringLiteral("said"));
    EXPECT_EQ(list[3].body, QStringLiteral("why"));
    EXPECT_EQ(warningSaid(QStringLiteral(" red ")), QStringLiteral("RED WARNING"));
    EXPECT_EQ(warningColour(QStringLiteral("black")), QColor(0x9A, 0xA0, 0xA6));
    // The colour lookup is case-sensitive, so "Red" finds nothing, whereas warningSaid trims and
    // capitalises its input.
    EXPECT_FALSE(warningColour(QStringLiteral("Red")).has_value());
}

} // namespace
