/*
 * Checks the preference and secure storage service against a real file in a temporary folder, with
 * a fake keyring on virtual time, and once against a real keyring. Plain values go into a view of
 * the file that services on the same path share, and reach the disk later, so the tests read the
 * file's text to tell saved from merely visible. Secure values pass through a cache in front of a
 * SecureKeyStore, and the fake's flags, counter and map show when the store was asked and what it
 * holds. Plain preferences need init() first; the secure calls are made without it.
 */
#include "core/storage_services/preference_file.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/storage_services/storage_errors.h"

#include "coro_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::begin;
using zelmor::testing::runUntilDone;

namespace {

// A keyring that answers after a virtual delay and can be told to refuse.
class FakeSecureKeyStore final : public SecureKeyStore
{
public:
    // The clock is kept by reference, so it has to outlive the store.
    explicit FakeSecureKeyStore(Clock &clock)
        : clock(clock)
    { }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // Counted before the delay, so a read that is refused or finds nothing counts too. The
        // cache tests rely on this number.
        ++reads;
        co_await clock.delay(latencyMs);
        // The flag is looked at after the delay, so what counts is its value when the answer is
        // due, not when the call was made.
        if (failReads)
            throw SecureStoreException(QStringLiteral("locked"));
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await clock.delay(latencyMs);
        if (failWrites)
            throw SecureStoreException(QStringLiteral("locked"));
        // The map changes after the delay and the refusal check, so a refused write leaves the
        // earlier value in place.
        values.insert(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await clock.delay(latencyMs);
        if (failRemovals)
            throw SecureStoreException(QStringLiteral("locked"));
        // Removing a key the map does not have does nothing, so such a removal succeeds.
        values.remove(key);
    }
    bool persistent() const override { return true; }

    Clock &clock;
    // Open to the tests, which look here for what was really stored and can put a value in behind
    // the service's back.
    QHash<QString, QString> values;
    int reads = 0;
    // Equal to one step of settle(), so a single store call ends on the first step. It also keeps
    // each call waiting long enough for another to overlap it.
    qint64 latencyMs = 5;
    bool failReads = false;
    bool failWrites = false;
    bool failRemovals = false;
};

class PrefsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto store = std::make_unique<FakeSecureKeyStore>(clock);
        // Taken before the store is moved into the service, which then owns it. The pointer
        // dangles once service is reset, so a test that resets it must not use fake afterwards.
        fake = store.get();
        service = std::make_unique<SharedPrefsStorageService>(std::move(store), path(), clock);
    }
    QString path() const { return dir.filePath(QStringLiteral("prefs.ini")); }

    // Runs a task to its end on virtual time.
    template <typename T> T settle(QCoro::Task<T> task)
    {
        // The task may already be done here, and then the loop does not move the clock at all.
        auto shared = begin(std::move(task));
        // At most 100 steps of 5 ms, so a task gets 500 ms of virtual time before the check below
        // fails. Small steps keep the clock from running far past the task's end, which matters to
        // tests that count retry delays afterwards.
        for (int i = 0; i < 100 && !shared.isDone(); ++i)
            clock.advance(5);
        EXPECT_TRUE(shared.isDone());
        // An exception the task ended with comes out of settle() here, which is how a refusal by
        // the fake reaches EXPECT_THROW.
        return shared.result();
    }

    // Members are destroyed in reverse order, so the service goes first, while the clock it refers
    // to and the folder it saves into still exist.
    QTemporaryDir dir;
    VirtualClock clock;
    FakeSecureKeyStore *fake = nullptr;
    std::unique_ptr<SharedPrefsStorageService> service;
};

// What a new process would find: the file's own text, not this process's view of it.
QString fileText(const QString &path)
{
    // A file that cannot be opened gives the same empty text as an empty file, so a check that
    // something is absent needs one beside it that something is present.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST_F(PrefsTest, TypedReadsTreatOtherTypesAsMissingAndSurviveReopening)
{
    settle(service->init());
    // The text is "true" so that nothing but the stored type can tell it from a bool.
    settle(service->setStringValue(QStringLiteral("name"), QStringLiteral("true")));
    settle(service->setIntValue(QStringLiteral("count"), 42));
    settle(service->setBoolValue(QStringLiteral("flag"), true));
    settle(service->setDoubleValue(QStringLiteral("ratio"), 0.1));
    settle(service->setStringList(QStringLiteral("list"), { QStringLiteral("a"), QStringLiteral("b/c") }));
    // The key holds both "::" and "/". It must come back whole, and the part before the last slash
    // must not turn into a key of its own.
    settle(service->setStringValue(QStringLiteral("scoped::server/1::acc"), QStringLiteral("kept apart")));

    // Gone as at quit: the next service reads the typed values back from the file.
    service.reset();
    // A different secure store is used here, since plain preferences come from the file alone.
    SharedPrefsStorageService reopened(std::make_unique<InMemorySecureKeyStore>(), path(), clock);
    settle(reopened.init());
    for (auto *s : { &reopened }) {
        EXPECT_EQ(s->getStringValue(QStringLiteral("name")), QStringLiteral("true"));
        // Both defaults are tried. Converting the text would give true and fail this line, while a
        // fixed false would fail the next.
        EXPECT_FALSE(s->getBoolValue(QStringLiteral("name"))) << "a string is not a bool";
        EXPECT_TRUE(s->getBoolValue(QStringLiteral("name"), true)) << "default when mistyped";
        EXPECT_EQ(s->getStringValue(QStringLiteral("count")), std::nullopt) << "an int is not a string";
        EXPECT_EQ(s->getIntValue(QStringLiteral("count")), 42);
        EXPECT_TRUE(s->getBoolValue(QStringLiteral("flag")));
        EXPECT_DOUBLE_EQ(s->getDoubleValue(QStringLiteral("ratio")), 0.1);
        EXPECT_EQ(s->getStringListValue(QStringLiteral("list")), (QStringList { QStringLiteral("a"), QStringLiteral("b/c") }));
        EXPECT_TRUE(s->getStringListValue(QStringLiteral("missing")).isEmpty());
        EXPECT_EQ(s->getIntValue(QStringLiteral("missing"), 5), 5);
        EXPECT_EQ(s->getStringValue(QStringLiteral("scoped::server/1::acc")), QStringLiteral("kept apart"));
        EXPECT_EQ(s->getStringValue(QStringLiteral("scoped::server")), std::nullopt);
    }
    // The default of -1 differs from the stored 42, so getting it back shows that the key is gone.
    settle(reopened.removeKey(QStringLiteral("count")));
    EXPECT_EQ(reopened.getIntValue(QStringLiteral("count"), -1), -1);
}

TEST_F(PrefsTest, WritesAreSeenAtOnceAndAQuitRightAfterThemKeepsEveryOne)
{
    settle(service->init());
    // A second service on the file (a re-registration) reads what the first wrote before any save.
    auto other = std::make_unique<SharedPrefsStorageService>(std::make_unique<InMemorySecureKeyStore>(), path(), clock);
    settle(other->init());
    for (int i = 0; i < 5; ++i)
        settle(service->setIntValue(QStringLiteral("join_step_%1").arg(i), i));
    settle(service->setStringValue(QStringLiteral("gone"), QStringLiteral("x")));
    settle(other->removeKey(QStringLiteral("gone")));
    // Each service is asked about a change made through the other: a write by the first, then a
    // removal by the second.
    EXPECT_EQ(other->getIntValue(QStringLiteral("join_step_4"), -1), 4);
    EXPECT_FALSE(service->containsKey(QStringLiteral("gone")));

    // Quit with no event loop turn in between: the services go, as the locator lets them go.
    service.reset();
    other.reset();
    // Values carry a type mark in the file, and arg(i) fills both places in the pattern, so i = 4
    // looks for "join_step_4=i:4".
    const QString text = fileText(path());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(text.contains(QStringLiteral("join_step_%1=i:%1").arg(i))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("gone")));
}

TEST_F(PrefsTest, ABurstOfWritesIsSavedTogetherInTheBackground)
{
    settle(service->init());
    // Opening the path again gives the same file object the service writes through; a separate one
    // would not count the service's saves.
    const auto file = PreferenceFile::open(path());
    for (int i = 0; i < 50; ++i)
        settle(service->setStringValue(QStringLiteral("draft_%1").arg(i), QStringLiteral("text %1").arg(i)));
    EXPECT_EQ(file->savesStarted(), 1) << "the writes behind the first wait for one save together";
    // No quit: the saves follow one another on their own.
    EXPECT_TRUE(zelmor::testing::waitUntil([&] { return fileText(path()).contains(QStringLiteral("draft_49=s:text 49")); }));
    // Two saves for 50 writes: the first write started one, and the other 49 went out together in
    // the next.
    EXPECT_EQ(file->savesStarted(), 2);
}

TEST_F(PrefsTest, ARefusedSaveKeepsTheValuesAndTheNextSaveWritesThem)
{
    // With a plain file at this path, blocker/prefs.ini can be neither created nor opened, so each
    // save is refused until the blocker goes.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QFile(blocker).open(QIODevice::WriteOnly); // a file where the folder should be
    const QString blocked = blocker + QStringLiteral("/prefs.ini");
    {
        SharedPrefsStorageService refused(std::make_unique<InMemorySecureKeyStore>(), blocked, clock);
        settle(refused.init());
        settle(refused.setStringValue(QStringLiteral("first"), QStringLiteral("1"))); // no error reaches the caller
        // Forces the save while the path is still blocked. Left to the background, it might run
        // after the folder exists and never be refused.
        refused.flush();
        EXPECT_EQ(refused.getStringValue(QStringLiteral("first")), QStringLiteral("1"));

        // Puts a folder where the file stood, so the next save can succeed. That save has to carry
        // "first" as well as "second".
        ASSERT_TRUE(QFile::remove(blocker));
        ASSERT_TRUE(QDir().mkpath(blocker));
        settle(refused.setStringValue(QStringLiteral("second"), QStringLiteral("2")));
        refused.flush();
    }
    const QString text = fileText(blocked);
    EXPECT_TRUE(text.contains(QStringLiteral("first=s:1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("second=s:2"))) << text.toStdString();
}

TEST_F(PrefsTest, InitOnceAndNoPreferenceBeforeIt)
{
    EXPECT_THROW((void)service->getBoolValue(QStringLiteral("x")), StateError);
    EXPECT_THROW(settle(service->setBoolValue(QStringLiteral("x"), true)), StateError);
    settle(service->init());
    settle(service->setBoolValue(QStringLiteral("x"), true));
    // A second init() throws but must leave the first one's state usable, so the value set before
    // it is read again below.
    EXPECT_THROW(settle(service->init()), StateError);
    EXPECT_TRUE(service->getBoolValue(QStringLiteral("x"))) << "the first handle stays in use";
}

TEST_F(PrefsTest, SecureReadAsksTheStoreOnceAndRemembersAbsence)
{
    // The first read asks the store and finds nothing. That absence is cached like a value, so the
    // second read leaves the counter at 1.
    EXPECT_EQ(settle(service->getSecureStringValue(QStringLiteral("api_token"))), std::nullopt);
    EXPECT_EQ(settle(service->getSecureStringValue(QStringLiteral("api_token"))), std::nullopt);
    EXPECT_EQ(fake->reads, 1);

    settle(service->setSecureStringValue(QStringLiteral("api_token"), QStringLiteral("t1")));
    settle(service->removeSecureKey(QStringLiteral("api_token")));
    // Goes straight into the fake, past the service. Getting nullopt with the counter still at 1
    // shows that the removal left a remembered absence and that neither the write nor the removal
    // read the store.
    fake->values.insert(QStringLiteral("api_token"), QStringLiteral("written by another process"));
    EXPECT_EQ(settle(service->getSecureStringValue(QStringLiteral("api_token"))), std::nullopt);
    EXPECT_EQ(fake->reads, 1);
}

TEST_F(PrefsTest, ReadStartedWhileWriteIsUnderWaySeesTheNewValue)
{
    settle(service->setSecureStringValue(QStringLiteral("k"), QStringLiteral("old")));
    // begin() starts the write and returns while it waits out the fake's 5 ms, so the read on the
    // next line really overlaps it.
    auto write = begin(service->setSecureStringValue(QStringLiteral("k"), QStringLiteral("new")));
    auto read = begin(service->getSecureStringValue(QStringLiteral("k")));
    // Answering from the cache at once would give "old", so the read has to wait for the write
    // under way.
    EXPECT_FALSE(read.isDone());
    clock.advance(50);
    ASSERT_TRUE(write.isDone() && read.isDone());
    EXPECT_EQ(read.result(), QStringLiteral("new"));
}

TEST_F(PrefsTest, RefusedWriteLeavesTheCacheAsTheStoreHasIt)
{
    settle(service->setSecureStringValue(QStringLiteral("k"), QStringLiteral("old")));
    fake->failWrites = true;
    EXPECT_THROW(settle(service->setSecureStringValue(QStringLiteral("k"), QStringLiteral("new"))), SecureStoreException);
    // If the cache were changed before the store had accepted the value, this would answer "new"
    // while the store still held "old".
    EXPECT_EQ(settle(service->getSecureStringValue(QStringLiteral("k"))), QStringLiteral("old"));
    EXPECT_EQ(fake->values.value(QStringLiteral("k")), QStringLiteral("old"));
}

TEST_F(PrefsTest, RefusedRemovalIsReportedKeptVisibleAndRetriedUntilItSucceeds)
{
    settle(service->setSecureStringValue(QStringLiteral("api_refresh_token"), QStringLiteral("r1")));
    fake->failRemovals = true;
    EXPECT_THROW(settle(service->removeSecureKey(QStringLiteral("api_refresh_token"))), SecureStoreException);
    EXPECT_EQ(settle(service->getSecureStringValue(QStringLiteral("api_refresh_token"))), QStringLiteral("r1"))
        << "the token is still stored, so this process must not pretend otherwise";

    // The delay at index 0 follows the first refusal, and index 1 follows the failed first retry.
    // The extra 50 ms covers the fake's 5 ms, so the retry has ended as well as started when the
    // map is checked.
    clock.advance(SharedPrefsStorageService::removalRetryDelaysMs[0] + 50); // first retry fails too
    EXPECT_TRUE(fake->values.contains(QStringLiteral("api_refresh_token")));
    fake->failRemovals = false;
    clock.advance(SharedPrefsStorageService::removalRetryDelaysMs[1] + 50);
    EXPECT_FALSE(fake->values.contains(QStringLiteral("api_refresh_token")));
    EXPECT_EQ(settle(service->getSecureStringValue(QStringLiteral("api_refresh_token"))), std::nullopt);
}

TEST_F(PrefsTest, NewerWriteCancelsAPendingRemovalRetry)
{
    settle(service->setSecureStringValue(QStringLiteral("k"), QStringLiteral("old")));
    fake->failRemovals = true;
    EXPECT_THROW(settle(service->removeSecureKey(QStringLiteral("k"))), SecureStoreException);
    // Removals work again from here, so a retry left over from the refusal would really delete
    // "fresh" during the long advance below.
    fake->failRemovals = false;
    settle(service->setSecureStringValue(QStringLiteral("k"), QStringLiteral("fresh")));
    clock.advance(400'000);
    EXPECT_EQ(fake->values.value(QStringLiteral("k")), QStringLiteral("fresh"));
    EXPECT_EQ(settle(service->getSecureStringValue(QStringLiteral("k"))), QStringLiteral("fresh"));
}

// Against the real desktop keyring (scripts/test runs an unlocked gnome-keyring).
TEST(KeychainSecureKeyStore, WritesReadsAndRemovesThroughTheRealKeyring)
{
    // Skipped unless the variable is exactly "1", so that an ordinary run does not touch the
    // user's own keyring.
    if (qEnvironmentVariable("ZELMOR_TEST_KEYRING") != QLatin1String("1"))
        GTEST_SKIP() << "no test keyring in this environment";
    ASSERT_TRUE(runUntilDone(KeychainSecureKeyStore::available(QStringLiteral("zelmor-test"))));
    KeychainSecureKeyStore store(QStringLiteral("zelmor-test"));
    const QString key = QStringLiteral("api_token");
    // The check mark lies outside ASCII, so the round trip also covers the text's encoding.
    runUntilDone(store.write(key, QStringLiteral("sekret ✓")));
    EXPECT_EQ(runUntilDone(store.read(key)), QStringLiteral("sekret ✓"));

    // A fresh service (empty cache) finds the value the keyring kept.
    SharedPrefsStorageService service(std::make_unique<KeychainSecureKeyStore>(QStringLiteral("zelmor-test")));
    EXPECT_EQ(runUntilDone(service.getSecureStringValue(key)), QStringLiteral("sekret ✓"));
    // Removed through the service but read through the separate store, so the service's cache
    // cannot answer for the keyring.
    runUntilDone(service.removeSecureKey(key));
    EXPECT_EQ(runUntilDone(store.read(key)), std::nullopt);
    runUntilDone(store.remove(key)); // removing what is gone is not an error
}
