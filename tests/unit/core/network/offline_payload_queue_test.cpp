/*
 * Checks the queue that holds payloads in the settings store until they can be sent. An enqueue
 * first vets the account, endpoint and payload, then gives the item an id and an idempotency key
 * and writes it to a string list whose key depends on the signed-in account. Reading goes two
 * ways: pending() filters by account and expiry, while readAll() returns each entry that can be
 * parsed, expired ones included. Time comes from a virtual clock that the tests move by hand, so
 * ids and expiry can be checked to the millisecond.
 */
#include "core/account_scope/customer_account_scope.h"
#include "core/helper/errors/errors.h"
#include "core/network/offline_payload_queue.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include "coro_test.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

class OfflineQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs = std::make_unique<SharedPrefsStorageService>(
            std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("prefs.ini")), clock);
        runUntilDone(prefs->init());
    }

    // Passes no idempotency key, so the queue has to make one, and takes the time from the virtual
    // clock: two calls without an advance between them are queued at the same instant.
    OfflinePayloadQueueItem enqueue(OfflinePayloadQueue &queue, const QString &account, qint64 ttlMs = OfflinePayloadQueue::defaultTtlMs,
        QJsonObject payload = { { QStringLiteral("n"), 1 } })
    {
        return runUntilDone(queue.enqueue(
            account, clock.now(), QStringLiteral("/reports/client-actions"), OfflinePayloadKind::report, payload, std::nullopt, ttlMs));
    }

    // Returns the refusal's message, or an empty string when the item was accepted, so an
    // unexpected success fails the caller's comparison. Exceptions other than FormatError pass
    // through and fail the test.
    QString refusalOf(QCoro::Task<OfflinePayloadQueueItem> task)
    {
        try {
            runUntilDone(std::move(task));
            return {};
        } catch (const FormatError &e) {
            return e.message();
        }
    }

    QStringList ids(const QList<OfflinePayloadQueueItem> &items)
    {
        QStringList out;
        for (const auto &item : items)
            out << item.id;
        return out;
    }

    QTemporaryDir dir;
    VirtualClock clock;
    std::unique_ptr<SharedPrefsStorageService> prefs;
    std::shared_ptr<const OfflinePayloadGuard> guard = std::make_shared<Cli001OfflinePayloadGuard>();
};

} // namespace

TEST_F(OfflineQueueTest, keepsTheNewestItemsUpToItsCapacity)
{
    // With room for three, the fourth enqueue pushes out the item from i = 0; the expected list is
    // therefore the kept ids from index 1 on, oldest first.
    OfflinePayloadQueue queue(*prefs, guard, QString(), 3);
    QStringList kept;
    for (int i = 0; i < 4; ++i) {
        kept << enqueue(queue, QStringLiteral("7")).id;
        clock.advance(1);
    }
    EXPECT_EQ(ids(queue.pending(QStringLiteral("7"), clock.now())), kept.mid(1));

    // A capacity of zero is allowed: enqueue still returns a complete item with an id, but nothing
    // is stored.
    OfflinePayloadQueue none(*prefs, guard, QStringLiteral("nothing_kept"), 0);
    const auto item = enqueue(none, QStringLiteral("7"));
    EXPECT_FALSE(item.id.isEmpty());
    EXPECT_TRUE(none.readAll().isEmpty());
}

// Two payloads queued in the same instant must stay two: a shared id would make one remove drop
// both, and a shared idempotency key would make the server take the second for a replay.
TEST_F(OfflineQueueTest, itemsQueuedInTheSameInstantStayApart)
{
    OfflinePayloadQueue queue(*prefs, guard);
    const auto first = enqueue(queue, QStringLiteral("7"));
    const auto second = enqueue(queue, QStringLiteral("7"));
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.idempotencyKey, second.idempotencyKey);
    // The id starts with the enqueue time in microseconds (milliseconds times 1000) and the kind.
    // Both items share that prefix here, so what keeps them apart must come after it; hence
    // startsWith and not an exact match.
    EXPECT_TRUE(first.id.startsWith(QString::number(clock.now().toMSecsSinceEpoch() * 1000) + QStringLiteral("-report")));
    EXPECT_TRUE(first.idempotencyKey.startsWith(QStringLiteral("report-")));

    runUntilDone(queue.remove(first.id));
    EXPECT_EQ(ids(queue.pending(QStringLiteral("7"), clock.now())), QStringList { second.id });

    runUntilDone(queue.markAttempted(second.id));
    runUntilDone(queue.markAttempted(second.id));
    // value(0) yields a default item when the list is empty, so a lost item shows as a failed
    // comparison and not as an access out of range.
    EXPECT_EQ(queue.pending(QStringLiteral("7"), clock.now()).value(0).attempts, 2);

    // A key given by the caller is trimmed and otherwise used as it is, without the kind prefix
    // that generated keys carry.
    const auto keyed = runUntilDone(queue.enqueue(
        QStringLiteral("7"), clock.now(), QStringLiteral("/a"), OfflinePayloadKind::sosEvent, QJsonObject(), QStringLiteral("  sos-42 ")));
    EXPECT_EQ(keyed.idempotencyKey, QStringLiteral("sos-42"));
}

TEST_F(OfflineQueueTest, pendingIsPerAccountAndHidesExpiredItems)
{
    OfflinePayloadQueue queue(*prefs, guard);
    // The account is trimmed before it is stored, so " 7 " is found again under "7". The lifetime
    // of 900,000 ms is 15 minutes, short enough to step over below.
    const auto mine = enqueue(queue, QStringLiteral(" 7 "), 900'000);
    enqueue(queue, QStringLiteral("8"));
    EXPECT_EQ(mine.activeAccountIdAtEnqueue, QStringLiteral("7"));

    EXPECT_EQ(ids(queue.pending(QStringLiteral("7"), clock.now())), QStringList { mine.id });
    // A blank account owns nothing (it used to be answered every account's items).
    EXPECT_TRUE(queue.pending(QStringLiteral("  "), clock.now()).isEmpty());

    // The expiry instant itself is already outside the lifetime: at 899,999 ms the item is
    // pending, and one millisecond later it is hidden.
    clock.advance(900'000 - 1);
    EXPECT_EQ(queue.pending(QStringLiteral("7"), clock.now()).size(), 1);
    clock.advance(1);
    EXPECT_TRUE(queue.pending(QStringLiteral("7"), clock.now()).isEmpty()) << "expired at the exact instant";
    // The two are the expired item of account 7 and the one of account 8, as readAll() does not
    // filter by account either.
    EXPECT_EQ(queue.readAll().size(), 2) << "expired items are hidden, not purged";
}

TEST_F(OfflineQueueTest, refusesUnsafeEndpointsPayloadsAndBlankAccounts)
{
    OfflinePayloadQueue queue(*prefs, guard);
    const QDateTime now = clock.now();
    // Each path breaks the rule in its own way: no leading slash, a double slash that URL
    // resolution would read as a host, a step up to the parent, and an encoded slash.
    for (const char *path : { "reports", "//evil/x", "/a/../b", "/a%2Fb" })
        EXPECT_EQ(refusalOf(queue.enqueue(QStringLiteral("7"), now, QString::fromLatin1(path), OfflinePayloadKind::report, {})),
            QStringLiteral("Offline queue endpoint must be relative."))
            << path;
    // The message gives the field's dotted path starting at "payload", so the offending key can be
    // found without its value being shown.
    EXPECT_EQ(refusalOf(queue.enqueue(QStringLiteral("7"), now, QStringLiteral("/a"), OfflinePayloadKind::report,
                  QJsonObject { { QStringLiteral("token"), QStringLiteral("t") } })),
        QStringLiteral("Offline queue payload contains a sensitive field: payload.token"));
    EXPECT_EQ(refusalOf(queue.enqueue(QStringLiteral("  "), now, QStringLiteral("/a"), OfflinePayloadKind::report, {})),
        QStringLiteral("Offline queue requires an active account."));
    EXPECT_TRUE(queue.readAll().isEmpty());
}

TEST_F(OfflineQueueTest, readsStoredItemsLeniently)
{
    OfflinePayloadQueue queue(*prefs, guard, QStringLiteral("stored"));
    // The template is itself irregular: its kind is unknown and its payload is an array where an
    // object is expected. Each variant adds just an attempts field before the closing brace.
    const auto item = [](const char *extra) {
        return QStringLiteral(
            R"({"id":"1-report","kind":"whoKnows","endpoint_path":"/a","payload":[1],"created_at":"2026-01-15T12:00:00Z",)"
            R"("idempotency_key":"k","expires_at":"2030-01-01T00:00:00Z","active_account_id_at_enqueue":"7"%1})")
            .arg(QString::fromLatin1(extra));
    };
    // Five entries go in and three come out: the text that is not JSON is skipped, and so is the
    // object that lacks most of its fields.
    runUntilDone(prefs->setStringList(QStringLiteral("stored"),
        { item(R"(,"attempts":"3")"), item(R"(,"attempts":true)"), item(R"(,"attempts":2.9)"), QStringLiteral("not json"),
            QStringLiteral(R"({"id":"x","endpoint_path":"/a"})") }));
    const auto items = queue.readAll();
    ASSERT_EQ(items.size(), 3);
    // Attempts are read by what the value can yield: the text "3" gives 3, true gives 0, and 2.9
    // is cut to 2.
    EXPECT_EQ(items[0].attempts, 3);
    EXPECT_EQ(items[1].attempts, 0);
    EXPECT_EQ(items[2].attempts, 2);
    EXPECT_EQ(items[0].kind, OfflinePayloadKind::report);
    EXPECT_TRUE(items[0].payload.isEmpty());

    // The damaged entries vanish at the next write.
    runUntilDone(queue.markAttempted(QStringLiteral("none")));
    // No item has the id "none", yet the call still rewrites the list, which takes it from five
    // entries to three.
    EXPECT_EQ(prefs->getStringListValue(QStringLiteral("stored")).size(), 3);

    const auto reloaded = OfflinePayloadQueueItem::fromJson(items[0].toJson());
    EXPECT_EQ(reloaded, items[0]);
}

TEST_F(OfflineQueueTest, theDefaultKeyFollowsTheActiveScope)
{
    OfflinePayloadQueue queue(*prefs, guard);
    // The literal names pin the stored key: a rename would strand queued payloads of earlier runs.
    EXPECT_EQ(queue.storageKey(), QStringLiteral("customer_offline_payload_queue_v1::legacy_single_account"));
    enqueue(queue, QStringLiteral("7"));
    const QString server = CustomerAccountScope::activeServerId(*prefs);
    runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, server, QStringLiteral("7")));
    const QString scope = CustomerAccountScope::scopeId(server, QStringLiteral("7"));
    // The same queue object now answers another key, so the key is worked out at each use and not
    // fixed at construction.
    EXPECT_EQ(queue.storageKey(), QStringLiteral("customer_offline_payload_queue_v1::") + scope);
    EXPECT_TRUE(queue.readAll().isEmpty()) << "the signed-in account reads its own list";
    enqueue(queue, QStringLiteral("7"));
    EXPECT_EQ(prefs->getStringListValue(QStringLiteral("customer_offline_payload_queue_v1::") + scope).size(), 1);
    // Signing in does not move or merge lists: the item queued before it stays alone under the old
    // key.
    EXPECT_EQ(prefs->getStringListValue(QStringLiteral("customer_offline_payload_queue_v1::legacy_single_account")).size(), 1);
}
