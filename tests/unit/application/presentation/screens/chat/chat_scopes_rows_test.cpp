// The chats tab's group rows (order, titles, subtitles, gates), the readable role, the private
// list's order and the people's order, the screen cache's copy of the private rows, and the gate
// of a request to open a person's conversation.
#include "application/presentation/screens/chat/chat_scopes_screen.h"
#include "application/presentation/screens/chat/private_conversations.h"
#include "core/notifications/app_notifications.h"

#include "prefs_fixture.h"
#include "recording_socket_holder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zelmor;

namespace {

// A capability missing from the JSON counts as granted here: "{}" yields rows that can be both
// read and written, so a test names only what it takes away.
AppPermissions perms(const char *json)
{
    return AppPermissions::fromJsonText(QString::fromLatin1(json));
}

GroupChat group(qint64 id, const char *name, qint64 people, bool mayWrite = true)
{
    GroupChat g;
    g.id = id;
    g.name = QString::fromLatin1(name);
    g.people = people;
    g.mayWrite = mayWrite;
    return g;
}

NamedChat named(const char *name, const char *saying, const char *colour = "")
{
    NamedChat c;
    c.name = QString::fromUtf8(name);
    c.saying = QString::fromUtf8(saying);
    c.colour = QString::fromLatin1(colour);
    return c;
}

// Flattens each row into "scope|title|subtitle|gates", so one comparison covers order, words and
// rights, and a failure prints readable lines. A row that can be read but not written ends in
// "r-".
QStringList described(const QList<GroupChatRow> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << chatScopeWord(r.scope) + QLatin1Char('|') + r.title + QLatin1Char('|') + r.subtitle + QLatin1Char('|')
                + (r.canRead ? QLatin1Char('r') : QLatin1Char('-')) + (r.canSend ? QLatin1Char('w') : QLatin1Char('-'));
    return out;
}

struct RowsCase
{
    const char *name;
    GroupChatSources sources;
    QStringList expected;
};

TEST(ChatTabRows, OrderTitlesSubtitlesAndGates)
{
    const auto all = perms("{}");
    // The channel comes first, then the groups in the order given, then team and branch. The
    // team's saying becomes its subtitle, but the branch's does not, hence "ignored". Blank names
    // and sayings fall back to general words. Turning off chat_send_text takes writing from
    // channel, team and branch rows, while a named group follows its own mayWrite. Off a channel
    // the channel row goes, even though a channel name is supplied.
    const QList<RowsCase> cases {
        { "everything on a channel with two groups",
            { all, true, QStringLiteral("Dispatch"), { group(1, "Night shift", 1), group(2, "Drivers", 0) }, named("North", "We plan"),
                named("HQ", "ignored") },
            { "channel|Channel chat|Everyone on Dispatch|rw", "group|Night shift|1 person|rw", "group|Drivers|0 people|rw",
                "team|North|We plan|rw", "branch|HQ|Everyone on this branch|rw" } },
        { "on a channel whose names are blank", { all, true, QString(), {}, std::nullopt, std::nullopt },
            { "channel|Channel chat|Everyone on this channel|rw", "team|Team chat|Everyone on your team|rw",
                "branch|Branch chat|Everyone on this branch|rw" } },
        { "off a channel, blank team name and saying, read-only group",
            { all, false, QStringLiteral("Dispatch"), { group(3, "Board", 12, false) }, named("   ", "  "), std::nullopt },
            { "group|Board|You can read this one|r-", "team|Team chat|Everyone on your team|rw",
                "branch|Branch chat|Everyone on this branch|rw" } },
        { "no team chat capability, no text sending",
            { perms(R"({"chat_team": false, "chat_send_text": false})"), true, QStringLiteral("D"), { group(4, "G", 2) },
                named("North", ""), std::nullopt },
            { "channel|Channel chat|Everyone on D|r-", "group|G|2 people|rw", "branch|Branch chat|Everyone on this branch|r-" } },
        { "only the chat tab: named groups stay, the rest go",
            { perms(R"({"chat_channel": false, "chat_team": false, "chat_branch": false})"), true, QString(), { group(5, "G", 1) },
                std::nullopt, std::nullopt },
            { "group|G|1 person|rw" } },
        { "a team name is shown untrimmed", { all, false, QString(), {}, named(" North ", ""), std::nullopt },
            { "team| North |Everyone on your team|rw", "branch|Branch chat|Everyone on this branch|rw" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(groupChatRows(c.sources)), c.expected);
    }
    // Checks fields that the flattened text leaves out. The rows are channel, group, team and
    // branch, so index 1 is the group and index 2 the team. A colour word is passed on as it came,
    // even one that names no colour.
    const auto rows = groupChatRows({ all, true, QString(), { group(7, "G", 1) }, named("T", "", "nonsense"), std::nullopt });
    EXPECT_TRUE(rows.at(0).live);
    EXPECT_FALSE(rows.at(1).live);
    EXPECT_EQ(rows.at(1).groupId, 7);
    EXPECT_EQ(rows.at(2).colourWord, QStringLiteral("nonsense"));
}

TEST(ChatTabRows, PrettyRole)
{
    // Underscores become blanks, the ends are trimmed and only the first letter is raised; the
    // rest keeps its case, so "tEAM_lead" gives "TEAM lead". A role with nothing in it reads
    // "Member". The last row shows that raising also works outside ASCII.
    const QList<QPair<QString, QString>> cases {
        { QStringLiteral("field_agent"), QStringLiteral("Field agent") },
        { QStringLiteral("_dispatcher_"), QStringLiteral("Dispatcher") },
        { QStringLiteral("   "), QStringLiteral("Member") },
        { QString(), QStringLiteral("Member") },
        { QStringLiteral("tEAM_lead"), QStringLiteral("TEAM lead") },
        { QStringLiteral("ärzt"), QStringLiteral("Ärzt") },
    };
    for (const auto &[role, expected] : cases)
        EXPECT_EQ(prettyRole(role), expected) << role.toStdString();
}

// Times are counted back from one fixed noon in UTC, so a larger minutesAgo is an older message
// and the result does not depend on the day or zone of the run. Without a value the row has no
// time at all.
PrivateConversation conversation(qint64 id, bool pinned, std::optional<int> minutesAgo)
{
    PrivateConversation c;
    c.userId = id;
    c.pinned = pinned;
    if (minutesAgo)
        c.lastMessageAt = QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC).addSecs(-60 * *minutesAgo);
    return c;
}

QList<qint64> idsOf(const QList<PrivateConversation> &list)
{
    QList<qint64> out;
    for (const auto &c : list)
        out << c.userId;
    return out;
}

TEST(PrivateListOrder, PinnedFirstThenNewestAndTimelessRowsKeepTheirPlace)
{
    // The pinned rows are 5 and 3, at 2 and 50 minutes, and they lead although 2 is newer than
    // both. Then come 2 and 1, at 1 and 5 minutes, and 4, which has no time, ends last.
    QList<PrivateConversation> rows { conversation(1, false, 5), conversation(2, false, 1), conversation(3, true, 50),
        conversation(4, false, std::nullopt), conversation(5, true, 2) };
    sortConversations(rows);
    EXPECT_EQ(idsOf(rows), (QList<qint64> { 5, 3, 2, 1, 4 }));

    QList<PeerCard> people;
    for (const auto &[id, name] : QList<QPair<qint64, QString>> { { 10, "zoe" }, { 11, "Adam" }, { 2, "Yan" }, { 12, "bea" } }) {
        PeerCard p;
        p.userId = id;
        p.displayName = name;
        people << p;
    }
    // The conversations decide who counts as listed. Yan has id 2, which is among the rows, and so
    // leads; by name alone that entry would stand third, after Adam and bea.
    sortPeople(people, rows);
    QStringList names;
    for (const auto &p : people)
        names << p.displayName;
    EXPECT_EQ(names, (QStringList { "Yan", "Adam", "bea", "zoe" })) << "a listed person first, then by name regardless of case";
}

TEST(PrivateListOrder, AReloadIsTheSameOnlyWhenEveryFieldOfEveryRowIs)
{
    PrivateConversation base = conversation(9, false, 3);
    // Given a value so that the edits below can both change it and remove it. The time of the last
    // message is set by the 3 above, and the edit that moves it needs it to be there.
    base.lastSeen = QStringLiteral("2026-03-07T11:00:00Z");
    EXPECT_TRUE(sameConversations({ base, conversation(2, false, 1) }, { base, conversation(2, false, 1) }));
    EXPECT_TRUE(sameConversations({}, {}));
    // Each entry changes a single field, so a comparison that forgets one fails under that field's
    // name. A field added to PrivateConversation needs an entry here, or leaving it out of the
    // comparison would go unnoticed. Moving the time by one millisecond shows that it is compared
    // in full and not by the minute.
    const std::pair<const char *, std::function<void(PrivateConversation &)>> edits[] = {
        { "userId", [](PrivateConversation &c) { c.userId = 10; } },
        { "displayName", [](PrivateConversation &c) { c.displayName = QStringLiteral("Nadia"); } },
        { "handle", [](PrivateConversation &c) { c.handle = QStringLiteral("nadia"); } },
        { "hasAvatar", [](PrivateConversation &c) { c.hasAvatar = true; } },
        { "lastMessage", [](PrivateConversation &c) { c.lastMessage = QStringLiteral("on my way"); } },
        { "lastMessageAt", [](PrivateConversation &c) { c.lastMessageAt = c.lastMessageAt->addMSecs(1); } },
        { "no lastMessageAt", [](PrivateConversation &c) { c.lastMessageAt.reset(); } },
        { "lastMessageFromMe", [](PrivateConversation &c) { c.lastMessageFromMe = true; } },
        { "lastMessageHasImage", [](PrivateConversation &c) { c.lastMessageHasImage = true; } },
        { "lastMessageRead", [](PrivateConversation &c) { c.lastMessageRead = true; } },
        { "unread", [](PrivateConversation &c) { c.unread = 4; } },
        { "online", [](PrivateConversation &c) { c.online = true; } },
        { "lastSeen", [](PrivateConversation &c) { c.lastSeen = QStringLiteral("2026-03-07T11:00:01Z"); } },
        { "no lastSeen", [](PrivateConversation &c) { c.lastSeen.reset(); } },
        { "pinned", [](PrivateConversation &c) { c.pinned = true; } },
    };
    for (const auto &[field, edit] : edits) {
        // A fresh copy for every edit: were they to pile up, an earlier difference would hide a
        // field that is not compared.
        PrivateConversation changed = base;
        edit(changed);
        EXPECT_FALSE(sameConversations({ base }, { changed })) << field;
    }
    EXPECT_FALSE(sameConversations({ base, conversation(2, false, 1) }, { conversation(2, false, 1), base })) << "another order";
    EXPECT_FALSE(sameConversations({ base }, { base, base })) << "a row more";
}

TEST(PrivateListOrder, TheCacheKeepsEveryField)
{
    // The fields are filled with values that stand out, so one lost on the way into the cache or
    // back would come out different.
    PrivateConversation c = conversation(9, true, 3);
    c.displayName = QStringLiteral("Nadia");
    c.handle = QStringLiteral("nadia");
    c.hasAvatar = true;
    c.lastMessage = QStringLiteral("on my way");
    c.lastMessageFromMe = true;
    c.lastMessageHasImage = true;
    c.lastMessageRead = true;
    c.unread = 4;
    c.online = true;
    c.lastSeen = QStringLiteral("2026-03-07T11:00:00Z");
    // value(0) gives a default conversation when the list is empty, so a failed round trip shows
    // as failed checks and not as an index out of range.
    const auto back = conversationsFromCache(conversationsToCache({ c })).value(0);
    EXPECT_EQ(back.userId, 9);
    EXPECT_EQ(back.displayName, c.displayName);
    EXPECT_EQ(back.handle, c.handle);
    EXPECT_TRUE(back.hasAvatar && back.pinned && back.lastMessageFromMe && back.lastMessageHasImage && back.lastMessageRead && back.online);
    EXPECT_EQ(back.lastMessage, c.lastMessage);
    EXPECT_EQ(back.lastMessageAt, c.lastMessageAt);
    EXPECT_EQ(back.unread, 4);
    EXPECT_EQ(back.lastSeen, c.lastSeen);
}

} // namespace

namespace {

// The toasts here are the process-wide ones, which outlive a test, so the fixture must both
// prepare them and leave them empty.
class PersonRequestGate : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The process-wide toasts keep the clock they were first made with: the real one.
        Clock::setInstance(nullptr);
        // Creates the toasts if nothing has yet, so it has to stand between the two clock changes.
        // Made after the second one, they would hold on to a clock that ends with this test.
        AppNotifications::instance();
        Clock::setInstance(&clock);
        AppNotifications::instance().setOverlay(std::make_unique<zelmor::testing::PresentToastOverlay>());
        AppNotifications::instance().clear();
    }
    void TearDown() override
    {
        // Clears while the overlay is still attached and only then removes it, so the next test
        // finds neither toasts nor this overlay.
        AppNotifications::instance().clear();
        AppNotifications::instance().setOverlay(nullptr);
    }
    // Lends prefs without owning it; the fixture keeps the object and destroys it.
    std::shared_ptr<SharedPrefsStorageService> shared { &prefs, [](SharedPrefsStorageService *) {} };
};

// Writing to a person needs private chat; sending text is not asked, the page decides that.
TEST_F(PersonRequestGate, PrivateChatOffRefusesWithTheWarning)
{
    // The second and fourth rows set the two permissions against each other, and the result
    // follows chat_private both times.
    const struct
    {
        const char *perms;
        bool opens;
    } cases[] = {
        { R"({})", true },
        { R"({"chat_private": true, "chat_send_text": false})", true },
        { R"({"chat_private": false})", false },
        { R"({"chat_private": false, "chat_send_text": true})", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.perms);
        AppNotifications::instance().clear();
        // Written before the controller is made, so the permission is in place whenever it is
        // read. The controller is new in each round, so its request count starts again.
        setString(AppPermissions::prefsKey, QString::fromLatin1(c.perms));
        ChatScopesScreenController tab({ shared, &clock, [](QVariantMap) {} });
        tab.messagePrivately(12, QStringLiteral("Ana"));
        // One press makes exactly one request. A refusal leaves both the count and the request
        // untouched, so the warning is the only thing that comes of it.
        EXPECT_EQ(tab.peerRequestCount(), c.opens ? 1 : 0);
        EXPECT_EQ(tab.peerRequest().has_value(), c.opens);
        EXPECT_EQ(zelmor::testing::toastTexts(AppNotifications::instance()),
            c.opens ? QStringList() : QStringList { QStringLiteral("Private chat is turned off for your account.") });
    }
}

} // namespace
