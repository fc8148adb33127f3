// The conversation cache, the drafts and the read positions on virtual time.
#include "core/account_scope/customer_account_scope.h"
#include "core/chat/chat_cache.h"
#include "core/chat/chat_drafts.h"
#include "core/ptt/ptt_session_keys.h"

#include "prefs_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

// Ids rise by one from `firstId`, oldest first: `messages(120)` holds 1 to 120.
QList<ChatMessage> messages(int count, qint64 firstId = 1)
{
    QList<ChatMessage> out;
    for (int i = 0; i < count; ++i) {
        ChatMessage m;
        m.id = firstId + i;
        m.body = QStringLiteral("message %1").arg(firstId + i);
        out << m;
    }
    return out;
}

// The key of such a conversation is "private:" and the id, which is how the tests below find its
// draft in the stored JSON.
ChatConversation privateWith(qint64 id)
{
    return ChatConversation { ChatScope::private_, QString::number(id) };
}

class ChatMemoryTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        // The deleter does nothing because the fixture owns `prefs`; the pointer only serves calls
        // that want shared ownership.
        shared = std::shared_ptr<SharedPrefsStorageService>(&prefs, [](auto *) {});
    }
    // An absent or unreadable value gives an empty object, so a size of 0 does not prove that the
    // key is gone. Tests that care about the key look at it directly.
    QJsonObject stored() const { return QJsonDocument::fromJson(string(ChatDrafts::storageKey).value_or(QString()).toUtf8()).object(); }
    // The debounce fired and its write landed.
    void saved()
    {
        clock.advance(ChatDrafts::saveAfterMs);
        // The clock fires the timer, and the event loop then gets a turn for the write it started.
        QCoreApplication::processEvents();
    }

    std::shared_ptr<SharedPrefsStorageService> shared;
    ChatCache cache { clock };
    ChatDrafts drafts { clock };
};

} // namespace

TEST_F(ChatMemoryTest, TheCacheKeepsTheNewest80ForSixHoursAndFortyEightConversations)
{
    cache.write(privateWith(1), messages(120));
    const auto kept = cache.read(privateWith(1));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), ChatCache::maxMessages);
    // Of 120 messages the newest 80 stay, so the first one kept is 120 - 80 + 1 = 41.
    EXPECT_EQ(kept->first().id, 41);
    EXPECT_EQ(kept->last().id, 120);

    // The limit is in seconds and the clock counts milliseconds.
    clock.advance(ChatCache::freshForSeconds * 1000);
    EXPECT_TRUE(cache.read(privateWith(1))) << "exactly six hours is still fresh";
    clock.advance(1000);
    EXPECT_FALSE(cache.read(privateWith(1))) << "a second later it is not";

    cache.write(privateWith(1), messages(3));
    for (qint64 id = 2; id <= ChatCache::maxConversations; ++id) {
        // A second between writes gives each conversation its own age. The whole loop takes less
        // than a minute, far below six hours, so what disappears next goes because of the count
        // and not its age.
        clock.advance(1000);
        cache.write(privateWith(id), messages(2));
    }
    EXPECT_EQ(cache.size(), ChatCache::maxConversations);
    clock.advance(1000);
    cache.write(privateWith(49), messages(2));
    EXPECT_EQ(cache.size(), ChatCache::maxConversations);
    EXPECT_FALSE(cache.read(privateWith(1))) << "the 49th conversation evicts the one written longest ago";
    EXPECT_TRUE(cache.read(privateWith(2)));
    EXPECT_TRUE(cache.read(privateWith(49)));
    cache.clear();
    EXPECT_EQ(cache.size(), 0);
}

// A new channel is a new conversation: its messages, draft and divider are its own.
TEST_F(ChatMemoryTest, EachChannelIsItsOwnConversation)
{
    // `of` reads the active channel when it is called, so `dispatch` keeps its id after the switch
    // to "yard".
    setString(PttSessionKeys::activeChannelId, QStringLiteral("dispatch"));
    const auto dispatch = ChatConversation::of(prefs, ChatScope::channel);
    setString(PttSessionKeys::activeChannelId, QStringLiteral("yard"));
    const auto yard = ChatConversation::of(prefs, ChatScope::channel);
    EXPECT_EQ(dispatch.key(), QStringLiteral("channel:dispatch"));
    EXPECT_NE(dispatch, yard);
    cache.write(dispatch, messages(3));
    EXPECT_FALSE(cache.read(yard));
    // The team scope ignores the id passed in, whereas a group uses it. A channel conversation
    // with no active channel falls back to 0.
    EXPECT_EQ(ChatConversation::of(prefs, ChatScope::team, 5).key(), QStringLiteral("team:0"));
    EXPECT_EQ(ChatConversation::of(prefs, ChatScope::group, 7).key(), QStringLiteral("group:7"));
    runUntilDone(prefs.removeKey(PttSessionKeys::activeChannelId));
    EXPECT_EQ(ChatConversation::of(prefs, ChatScope::channel).key(), QStringLiteral("channel:0"));
}

TEST_F(ChatMemoryTest, DraftsAreSavedAfterQuietAndBlankRemoves)
{
    drafts.write(privateWith(1), QStringLiteral("typed before the load"));
    // This is well past the 400 ms delay, so a save would have happened if one were allowed before
    // the load.
    clock.advance(1000);
    EXPECT_FALSE(string(ChatDrafts::storageKey)) << "nothing is saved before the first load";
    runUntilDone(drafts.load(shared));
    EXPECT_EQ(drafts.read(privateWith(1)), QStringLiteral("typed before the load"));

    drafts.write(privateWith(2), QStringLiteral("  keep my spaces "));
    clock.advance(ChatDrafts::saveAfterMs - 1);
    drafts.write(privateWith(2), QStringLiteral("  keep my spaces  "));
    // Two waits of 399 ms add up to 798, yet nothing is saved, because the second write started
    // the delay again.
    clock.advance(ChatDrafts::saveAfterMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(string(ChatDrafts::storageKey)) << "every change restarts the 400 ms";
    saved();
    // Two entries are expected: the draft typed before the load is saved along with the new one.
    ASSERT_TRUE(waitUntil([&] { return stored().size() == 2; }));
    EXPECT_EQ(stored().value(QStringLiteral("private:2")).toObject().value(QStringLiteral("text")).toString(),
        QStringLiteral("  keep my spaces  "));

    drafts.write(privateWith(2), QStringLiteral("   "));
    EXPECT_EQ(drafts.read(privateWith(2)), QString());
    drafts.write(privateWith(1), QString());
    saved();
    EXPECT_TRUE(waitUntil([&] { return !string(ChatDrafts::storageKey); })) << "the last draft gone removes the key";
}

TEST_F(ChatMemoryTest, StoredDraftsAreReadSoftlyAndOnlyFreshOnesKept)
{
    struct Case
    {
        const char *what;
        QString stored;
        int drafts;
    };
    // The two dates lie on either side of the age limit, 13 days being kept and 15 dropped.
    const QString fresh = clock.now().addDays(-13).toString(Qt::ISODate);
    const QString stale = clock.now().addDays(-15).toString(Qt::ISODate);
    const Case cases[] = {
        { "not JSON", QStringLiteral("{broken"), 0 },
        { "not an object", QStringLiteral("[1,2]"), 0 },
        { "a fresh, a stale, a blank, an undated and a non-object",
            QStringLiteral(R"({"private:1":{"text":"hi","at":"%1"},"private:2":{"text":"old","at":"%2"},)"
                           R"("private:3":{"text":"  ","at":"%1"},"private:4":{"text":"when?","at":"soon"},"private:5":"hi"})")
                .arg(fresh, stale),
            1 },
    };
    for (const Case &c : cases) {
        setString(ChatDrafts::storageKey, c.stored);
        // A new object for each case, so that only what was stored can count. In the mixed case
        // only "private:1" survives: the others are too old, blank, without a readable date or not
        // an object.
        ChatDrafts loaded(clock);
        runUntilDone(loaded.load(shared));
        EXPECT_EQ(loaded.size(), c.drafts) << c.what;
        // The next save overwrites what could not be read.
        loaded.write(privateWith(9), QStringLiteral("new"));
        clock.advance(ChatDrafts::saveAfterMs);
        ASSERT_TRUE(waitUntil([&] { return stored().contains(QStringLiteral("private:9")); })) << c.what;
        // The save writes the whole set anew, so the mixed case ends with 1 + 1 = 2 entries and
        // the dropped ones are gone from storage too.
        EXPECT_EQ(stored().size(), c.drafts + 1) << c.what;
        EXPECT_FALSE(stored().contains(QStringLiteral("private:2"))) << c.what;
    }
}

TEST_F(ChatMemoryTest, FiftyNewestDraftsAndClearAllForgetsThem)
{
    runUntilDone(drafts.load(shared));
    for (qint64 id = 1; id <= 51; ++id) {
        drafts.write(privateWith(id), QStringLiteral("draft %1").arg(id));
        // The 10 ms step makes it clear which draft is oldest. It is also shorter than the save
        // delay, which each write restarts, so nothing is saved until the loop is over.
        clock.advance(10);
    }
    EXPECT_EQ(drafts.size(), ChatDrafts::maxDrafts);
    EXPECT_EQ(drafts.read(privateWith(1)), QString()) << "the oldest went";
    EXPECT_EQ(drafts.read(privateWith(51)), QStringLiteral("draft 51"));
    clock.advance(ChatDrafts::saveAfterMs);
    ASSERT_TRUE(waitUntil([&] { return stored().size() == ChatDrafts::maxDrafts; }));

    // This write leaves a save waiting when `clearAll` runs. The full delay passes afterwards, so
    // a timer that was not stopped would bring the drafts back.
    drafts.write(privateWith(60), QStringLiteral("pending"));
    runUntilDone(drafts.clearAll());
    clock.advance(ChatDrafts::saveAfterMs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(string(ChatDrafts::storageKey)) << "a pending save does not bring them back";
    EXPECT_FALSE(drafts.isLoaded());
    runUntilDone(drafts.load(shared));
    EXPECT_EQ(drafts.size(), 0);
}

TEST_F(ChatMemoryTest, ReadPositionsOnlyRiseAndBelongToTheAccount)
{
    const auto group = ChatConversation { ChatScope::group, QStringLiteral("7") };
    struct Step
    {
        qint64 write;
        qint64 after;
    };
    // Lower, zero and negative values leave the position at 120; only 121 moves it.
    const Step steps[] = { { 120, 120 }, { 90, 120 }, { 0, 120 }, { -5, 120 }, { 121, 121 } };
    for (const Step &s : steps) {
        runUntilDone(ChatOpenedUpTo::write(shared, group, s.write));
        EXPECT_EQ(ChatOpenedUpTo::read(prefs, group), s.after) << "after writing " << s.write;
    }
    EXPECT_EQ(prefs.getIntValue(QStringLiteral("chat_opened_up_to_group_7")), 121) << "nobody signed in: the plain key";

    // The account becomes part of the key, as the "::b" ending below shows, so the 121 stored
    // under the plain key is not found and the position reads 0.
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(prefs, CustomerAccountScope::activeServerId(prefs), QStringLiteral("b")));
    EXPECT_EQ(ChatOpenedUpTo::read(prefs, group), 0) << "another account has its own positions";
    runUntilDone(ChatOpenedUpTo::write(shared, group, 5));
    EXPECT_EQ(ChatOpenedUpTo::read(prefs, group), 5);
    EXPECT_TRUE(ChatOpenedUpTo::keyOf(prefs, group).endsWith(QStringLiteral("::b")));
}
