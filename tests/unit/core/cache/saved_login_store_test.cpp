/*
 * Checks two stores: saved logins, kept as one JSON value under a single key in the secure store,
 * and a screen cache limited by age and size. The login tests save and read through the store,
 * then look at the raw secure value or the preferences file to see what was really written. Some
 * plant a raw value first to see how damaged data is read. The cache test uses its own virtual
 * clock instead of the fixture.
 */
#include "core/cache/saved_login_store.h"
#include "core/cache/screen_cache.h"

#include "core/ptt/ptt_session_keys.h"
#include "prefs_fixture.h"

using namespace zelmor;
using zelmor::testing::runUntilDone;

class SavedLoginStoreTest : public zelmor::testing::PrefsFixture
{
protected:
    SavedLoginStore store { prefs };
};

TEST_F(SavedLoginStoreTest, SavesOnlyInTheSecureStoreAndReplacesTheSameDomain)
{
    runUntilDone(store.save(QStringLiteral("Radio.Example"), QStringLiteral("ann"), QStringLiteral("pw-1")));
    runUntilDone(store.save(QStringLiteral("b.example"), QStringLiteral("bob"), QStringLiteral("pw-2")));
    // Trimmed and lower-cased, this is the domain of the first save, so it replaces that login.
    // The replaced entry moves behind b.example, as the list below shows.
    runUntilDone(store.save(QStringLiteral(" radio.example "), QStringLiteral("ann"), QStringLiteral("pw-3")));

    EXPECT_EQ(runUntilDone(store.domains()), (QStringList { QStringLiteral("b.example"), QStringLiteral("radio.example") }));
    EXPECT_EQ(
        runUntilDone(store.forDomain(QStringLiteral("RADIO.example"))), std::make_pair(QStringLiteral("ann"), QStringLiteral("pw-3")));
    EXPECT_EQ(runUntilDone(store.forDomain(QStringLiteral("c.example"))), std::nullopt);
    // Nothing of it in the preferences file (written now by a plain preference, so it exists).
    setString(PttSessionKeys::displayName, QStringLiteral("Ann"));
    prefs.flush(); // saves happen in the background
    QFile file(dir.filePath(QStringLiteral("p.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Proves the file holds the flushed data; without it the missing "pw-" would mean nothing. The
    // match is case-sensitive, so the login name "ann" could not satisfy it.
    EXPECT_TRUE(written.contains("Ann"));
    EXPECT_FALSE(written.contains("pw-"));
    EXPECT_FALSE(prefs.containsKey(SavedLoginStore::storageKey));

    runUntilDone(store.forget(QStringLiteral("b.example")));
    runUntilDone(store.forget(QStringLiteral("radio.example")));
    EXPECT_EQ(secure(SavedLoginStore::storageKey), std::nullopt) << "the last forget removes the key";
}

TEST_F(SavedLoginStoreTest, DamagedEntriesAreSkippedAndStoredOrderKept)
{
    // The entry "bad" has a number as its password, where the others have strings. "z" stands
    // before "a" to tell stored order from sorted order.
    setSecure(SavedLoginStore::storageKey,
        QStringLiteral(R"({"z.example":{"u":"zed","p":"1"},"bad":{"u":"x","p":5},"a.example":{"u":"al","p":"2"}})"));
    EXPECT_EQ(runUntilDone(store.domains()), (QStringList { QStringLiteral("z.example"), QStringLiteral("a.example") }));
    runUntilDone(store.save(QStringLiteral("n.example"), QStringLiteral("nn"), QStringLiteral("3")));
    EXPECT_FALSE(secure(SavedLoginStore::storageKey)->contains(QStringLiteral("bad"))) << "a damaged entry goes at the next write";

    // Text that cannot be parsed reads as no logins instead of throwing.
    setSecure(SavedLoginStore::storageKey, QStringLiteral("not json"));
    EXPECT_TRUE(runUntilDone(store.domains()).isEmpty());
}

TEST_F(SavedLoginStoreTest, UpdatePasswordForHostMatchesHostFormsAndUsers)
{
    // Four separate entries on three hosts: port 8443 sets the second apart from the first, while
    // both forms of two.example are one host with two users.
    runUntilDone(store.save(QStringLiteral("https://radio.example/"), QStringLiteral("Ann"), QStringLiteral("old")));
    runUntilDone(store.save(QStringLiteral("radio.example:8443"), QStringLiteral("ann"), QStringLiteral("old")));
    runUntilDone(store.save(QStringLiteral("two.example"), QStringLiteral("a"), QStringLiteral("old")));
    runUntilDone(store.save(QStringLiteral("https://two.example"), QStringLiteral("b"), QStringLiteral("old")));

    EXPECT_EQ(
        runUntilDone(store.updatePasswordForHost(QStringLiteral("RADIO.EXAMPLE:443"), QStringLiteral("new"), QStringLiteral(" ANN "))), 1);
    EXPECT_EQ(runUntilDone(store.forDomain(QStringLiteral("https://radio.example/")))->second, QStringLiteral("new"));
    EXPECT_EQ(runUntilDone(store.forDomain(QStringLiteral("radio.example:8443")))->second, QStringLiteral("old"));
    EXPECT_EQ(runUntilDone(store.updatePasswordForHost(QStringLiteral("radio.example:8443"), QStringLiteral("new"))), 1)
        << "no user name: the one login of that host";
    EXPECT_EQ(runUntilDone(store.updatePasswordForHost(QStringLiteral("two.example"), QStringLiteral("new"))), 0)
        << "no user name and two logins: none";
    EXPECT_EQ(runUntilDone(store.updatePasswordForHost(QStringLiteral("radio.example"), QStringLiteral("new"), QStringLiteral("ann"))), 0)
        << "an unchanged password counts nothing";
    // An empty host matches no entry.
    EXPECT_EQ(runUntilDone(store.updatePasswordForHost(QStringLiteral(""), QStringLiteral("new"))), 0);
}

TEST(ScreenCache, ExpiresAfterItsTimeToLiveAndEvictsTheOldest)
{
    VirtualClock clock;
    ScreenCache<QVariantList> cache(1'800'000, 2, &clock);
    cache.write(QStringLiteral("private-conversations"), QVariantList { 1 });
    // The limit is inclusive: at exactly 1,800,000 ms the entry can still be read. One second
    // later the read finds none, and the entry is gone from the length too.
    clock.advance(1'800'000);
    EXPECT_EQ(cache.read(QStringLiteral("private-conversations")), QVariantList { 1 });
    clock.advance(1'000);
    EXPECT_EQ(cache.read(QStringLiteral("private-conversations")), std::nullopt);
    EXPECT_EQ(cache.length(), 0);

    cache.write(QStringLiteral("a"), {});
    // The 1 ms steps give each write its own time, so "a" is clearly the oldest when the third
    // write exceeds the capacity of 2.
    clock.advance(1);
    cache.write(QStringLiteral("b"), {});
    clock.advance(1);
    cache.write(QStringLiteral("c"), {});
    EXPECT_EQ(cache.length(), 2);
    EXPECT_EQ(cache.read(QStringLiteral("a")), std::nullopt);
    EXPECT_TRUE(cache.read(QStringLiteral("b")).has_value());
}
