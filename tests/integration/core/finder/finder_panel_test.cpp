// The finder's two requests against the simulated panel: the targets the user may be walked to,
// the refusal, and the upload of queued location observations in batches, as start-up runs it.
#include "application/presentation/screens/startup/app_startup.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/finder/finder_service.h"
#include "core/finder/observation_recorder.h"
#include "core/network/offline_payload_queue.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include "../chat/chat_panel.h"

#include <functional>

namespace zelmor::testing {
namespace {

// The queue's own guard refuses location fields; these tests fill the queue the way an earlier
// build of the app did.
class AnyPayload final : public OfflinePayloadGuard
{
public:
    // Says yes to any path, and the payload check below returns without throwing, so a queue built
    // with this guard is never refused by it.
    [[nodiscard]] bool isSafeRelativeEndpoint(const QString &) const override { return true; }
    void assertSafePayload(const QJsonValue &, const QString &) const override { }
};

// Storage is filled and counted through AnyPayload, but flush() hands the recorder a
// Cli001OfflinePayloadGuard. The upload is therefore tried with the strict guard over entries that
// are already stored.
class FinderPanel : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        // An active account has to be set for the active server before its id can be read back.
        // Items are stamped with that id, and flush() and queued() ask for it.
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), "operator"));
        account = CustomerAccountScope::activeAccountId(*prefs).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        // The tests compare the number and content of batches exactly, so whatever an earlier test
        // left at the panel has to go first.
        runUntilDone(PanelFixture::control("DELETE", "/finder/observations"));
        runUntilDone(PanelFixture::control("DELETE", "/finder/targets"));
    }
    // Straight into the stored list: one write, as a queue an earlier run filled.
    void enqueue(int count, int from = 0, bool withIds = true, const std::function<void(OfflinePayloadQueueItem &)> &shape = {})
    {
        // This queue object is built only to learn the storage key. The items are appended to the
        // string list under that key, so repeated calls add up and keep their order.
        OfflinePayloadQueue queue(*prefs, std::make_shared<AnyPayload>(), {}, ObservationRecorder::queueCapacity);
        QStringList stored = prefs->getStringListValue(queue.storageKey());
        for (int i = from; i < from + count; ++i) {
            QJsonObject payload { { "lat", 52.0 }, { "lng", 4.0 } };
            if (withIds)
                payload.insert("observation_id", QStringLiteral("o-%1").arg(i));
            OfflinePayloadQueueItem item;
            // The flag is part of the item id, so a call with observation ids and one without can
            // use the same numbers without two items sharing an id.
            item.id = QStringLiteral("q-%1-%2").arg(withIds).arg(i);
            item.kind = OfflinePayloadKind::locationObservation;
            item.endpointPath = QStringLiteral("/finder/observations");
            item.payload = payload;
            item.createdAt = clock.nowUtc();
            item.idempotencyKey = item.id;
            // A day ahead of the test clock, so an item counts as live unless `shape` moves the
            // date.
            item.expiresAt = clock.nowUtc().addDays(1);
            item.activeAccountIdAtEnqueue = account;
            // Runs after all the defaults are set and before the item is turned into JSON, so a
            // test can override any field, such as the kind, the account or the expiry.
            if (shape)
                shape(item);
            stored << QString::fromUtf8(QJsonDocument(item.toJson()).toJson(QJsonDocument::Compact));
        }
        runUntilDone(prefs->setStringList(queue.storageKey(), stored));
    }
    // Opens a fresh queue over the same preferences on each call, so the count comes from what is
    // stored and not from an object that flush() used.
    [[nodiscard]] int queued() const
    {
        OfflinePayloadQueue queue(*prefs, std::make_shared<AnyPayload>(), {}, ObservationRecorder::queueCapacity);
        return int(queue.pending(account, clock.nowUtc()).size());
    }
    // One inner list for each batch the panel recorded, with the observation ids in the order they
    // were sent.
    static QList<QStringList> batches()
    {
        QList<QStringList> out;
        for (const QJsonValue &batch :
            runUntilDone(PanelFixture::control("GET", "/finder/observations")).toObject().value("batches").toArray()) {
            QStringList ids;
            for (const QJsonValue &id : batch.toArray())
                ids << id.toString();
            out << ids;
        }
        return out;
    }
    // Each call builds a new recorder, so a second flush starts from the stored list alone. The
    // result counts the observations that left the queue, including those dropped without being
    // sent.
    int flush()
    {
        ObservationRecorder recorder(prefs, std::make_shared<Cli001OfflinePayloadGuard>(), clock);
        return runUntilDone(recorder.flush(account));
    }

    QString account;
};

TEST_F(FinderPanel, TargetsCarryThePositionThePanelHoldsAndA403IsNotAllowed)
{
    // The fractional age and the "area" source are chosen for the client's reading of them: 75.6
    // seconds must come out as 75, cut and not rounded to 76, and "area" must make isADistrict()
    // true.
    runUntilDone(PanelFixture::control("POST", "/finder/targets",
        { { "login", "field.agent" }, { "lat", 52.1 }, { "lng", 4.3 }, { "age_seconds", 75.6 }, { "accuracy_m", 2500 },
            { "source", "area" } }));
    FinderService service(prefs);
    const FinderTargets targets = runUntilDone(service.targets());
    // Looked up by user id, so the test does not depend on how many targets the panel lists or in
    // which order.
    const auto found
        = std::find_if(targets.targets.begin(), targets.targets.end(), [&](const FinderTarget &t) { return t.userId == fieldAgent; });
    ASSERT_NE(found, targets.targets.end());
    ASSERT_TRUE(found->position);
    EXPECT_EQ(found->position->ageSeconds, 75);
    EXPECT_EQ(found->position->accuracyMetres, 2500.0);
    EXPECT_TRUE(found->isADistrict());
    ASSERT_EQ(requestsTo("/finder/targets").size(), 1);
    // The log masks secrets: a token that was sent reads "***", and the panel let it in.
    const QJsonObject logged = requestsTo("/finder/targets").first();
    EXPECT_EQ(logged.value("body").toObject().value("session_token").toString(), QStringLiteral("***"));
    EXPECT_EQ(logged.value("status").toInt(), 200);

    // A queued answer serves one matching request. The 403 is used up by the call below it, which
    // lets the 500 queued afterwards reach the next call.
    runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/finder/targets" } } }, { "status", 403 } }));
    EXPECT_THROW(runUntilDone(service.targets()), FinderNotAllowed);
    runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/finder/targets" } } }, { "status", 500 } }));
    EXPECT_THROW(runUntilDone(service.targets()), HttpRequestError) << "other failures come through as they are";
}

TEST_F(FinderPanel, ObservationsGoInBatchesOf200InQueueOrder)
{
    // Two full batches and a remainder, 200 + 200 + 50, so the run has to go on after a full batch
    // and end after the short one.
    enqueue(450);
    EXPECT_EQ(flush(), 450);
    const auto sent = batches();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].size(), 200);
    EXPECT_EQ(sent[1].size(), 200);
    EXPECT_EQ(sent[2].size(), 50);
    // The first and last ids, o-0 and o-449, show that order holds across the batch borders as
    // well as within one batch.
    EXPECT_EQ(sent[0].first(), QStringLiteral("o-0"));
    EXPECT_EQ(sent[2].last(), QStringLiteral("o-449"));
    EXPECT_EQ(queued(), 0);
}

TEST_F(FinderPanel, UnsettledObservationsLeadTheNextBatchAndRejectedOnesGoToo)
{
    enqueue(250);
    // The first batch is o-0 to o-199, of which o-0 to o-149 are settled. The second is o-150 to
    // o-249, and its 100 entries fit within the limit of 150. The rejected o-3 leaves the queue
    // too, so it is part of the 250.
    runUntilDone(
        PanelFixture::control("POST", "/finder/observations", { { "settle", "first" }, { "n", 150 }, { "reject", QJsonArray { "o-3" } } }));
    // 150 of the first 200, then 150 of the 100 left: all of them.
    EXPECT_EQ(flush(), 250);
    const auto sent = batches();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].first(), QStringLiteral("o-150")) << "the unsettled 50 first";
    EXPECT_EQ(sent[1].size(), 100);
    EXPECT_EQ(queued(), 0);
}

TEST_F(FinderPanel, NothingSettledOrAnUnreadableAnswerEndsTheRun)
{
    enqueue(10);
    // The panel records this batch, but its answer is not a JSON object. The client cannot tell
    // what was settled, so it keeps all ten and reports 0.
    runUntilDone(PanelFixture::control("POST", "/finder/observations", { { "settle", "all" }, { "answer", "non-object" } }));
    EXPECT_EQ(flush(), 0);
    // A readable answer that settles nothing must end the run as well. Sending on would only offer
    // the same ten again without end.
    runUntilDone(PanelFixture::control("POST", "/finder/observations", { { "settle", "none" } }));
    EXPECT_EQ(flush(), 0);
    runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/finder/observations" } } }, { "status", 503 } }));
    EXPECT_EQ(flush(), 0);
    EXPECT_EQ(batches().size(), 2) << "the refused one never reached the settling";
    EXPECT_EQ(queued(), 10);
}

// Only this account's observations that have not expired are sent, and with none there is no request.
TEST_F(FinderPanel, OnlyThisAccountsUnexpiredObservationsAreSent)
{
    EXPECT_EQ(flush(), 0);
    // Three pairs, each failing one condition: the wrong kind, another account, and an expiry one
    // second in the past. The number ranges 0, 10 and 20 keep their ids apart.
    enqueue(2, 0, true, [](OfflinePayloadQueueItem &item) { item.kind = OfflinePayloadKind::report; });
    enqueue(2, 10, true, [](OfflinePayloadQueueItem &item) { item.activeAccountIdAtEnqueue = QStringLiteral("someone-else"); });
    enqueue(2, 20, true, [this](OfflinePayloadQueueItem &item) { item.expiresAt = clock.nowUtc().addSecs(-1); });
    EXPECT_EQ(flush(), 0);
    EXPECT_TRUE(batches().isEmpty());
    // A single valid item behind the six unfit ones shows that they are passed over and do not
    // stop the run.
    enqueue(1, 30);
    EXPECT_EQ(flush(), 1);
    EXPECT_EQ(batches(), QList<QStringList> { QStringList { QStringLiteral("o-30") } });
}

// Observations without an id could never be settled: they go, and are counted, so the ones
// behind them are sent.
TEST_F(FinderPanel, ObservationsWithoutAnIdAreDroppedAndDoNotBlockTheRest)
{
    // Exactly one batch worth of items without an id. If they stayed, they would fill the first
    // batch on every run and o-200 to o-204 would never be reached.
    enqueue(200, 0, false);
    enqueue(5, 200);
    // 200 dropped plus 5 sent. The panel sees just the five, in one batch.
    EXPECT_EQ(flush(), 205);
    const auto sent = batches();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].size(), 5);
    EXPECT_EQ(queued(), 0);
}

TEST_F(FinderPanel, TheStartUpStepUploadsAndLogsInsteadOfFailing)
{
    enqueue(3);
    runUntilDone(AppStartup::uploadQueuedObservations(prefs, account, clock));
    EXPECT_EQ(queued(), 0);
    // Without a queue that loads the step still ends: a broken stored list is logged.
    runUntilDone(
        prefs->setStringValue(OfflinePayloadQueue(*prefs, std::make_shared<AnyPayload>()).storageKey(), QStringLiteral("{broken")));
    // There is no expectation after this call: the test passes if the step finishes without
    // throwing on a stored value that is not a list.
    runUntilDone(AppStartup::uploadQueuedObservations(prefs, account, clock));
}

} // namespace
} // namespace zelmor::testing
