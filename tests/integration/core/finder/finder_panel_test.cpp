// The finder's two requests against the simulated panel: the targets the user may be walked to,
// the refusal, and the upload of queued location observations in batches, as start-up runs it.
#include "application/presentation/screens/startup/app_startup.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/finder/finder_service.h"
#include "core/finder/observation_recorder.h"
#include "core/network/offline_payload_queue.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include "../chat/chat_panel.h"

namespace zelmor::testing {
namespace {

// The queue's own guard refuses location fields; these tests fill the queue the way an earlier
// build of the app did.
class AnyPayload final : public OfflinePayloadGuard
{
public:
    [[nodiscard]] bool isSafeRelativeEndpoint(const QString &) const override { return true; }
    void assertSafePayload(const QJsonValue &, const QString &) const override { }
};

class FinderPanel : public ChatPanel
{
protected:
    void SetUp() override
    {
        ChatPanel::SetUp();
        runUntilDone(CustomerAccountScope::setActiveAccountForServer(*prefs, CustomerAccountScope::activeServerId(*prefs), "operator"));
        account = CustomerAccountScope::activeAccountId(*prefs).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
        runUntilDone(PanelFixture::control("DELETE", "/finder/observations"));
        runUntilDone(PanelFixture::control("DELETE", "/finder/targets"));
    }
    // Straight into the stored list: one write, as a queue an earlier run filled.
    void enqueue(int count, int from = 0, bool withIds = true)
    {
        OfflinePayloadQueue queue(*prefs, std::make_shared<AnyPayload>(), {}, ObservationRecorder::queueCapacity);
        QStringList stored = prefs->getStringListValue(queue.storageKey());
        for (int i = from; i < from + count; ++i) {
            QJsonObject payload { { "lat", 52.0 }, { "lng", 4.0 } };
            if (withIds)
                payload.insert("observation_id", QStringLiteral("o-%1").arg(i));
            OfflinePayloadQueueItem item;
            item.id = QStringLiteral("q-%1-%2").arg(withIds).arg(i);
            item.kind = OfflinePayloadKind::locationObservation;
            item.endpointPath = QStringLiteral("/finder/observations");
            item.payload = payload;
            item.createdAt = clock.nowUtc();
            item.idempotencyKey = item.id;
            item.expiresAt = clock.nowUtc().addDays(1);
            item.activeAccountIdAtEnqueue = account;
            stored << QString::fromUtf8(QJsonDocument(item.toJson()).toJson(QJsonDocument::Compact));
        }
        runUntilDone(prefs->setStringList(queue.storageKey(), stored));
    }
    [[nodiscard]] int queued() const
    {
        OfflinePayloadQueue queue(*prefs, std::make_shared<AnyPayload>(), {}, ObservationRecorder::queueCapacity);
        return int(queue.pending(account, clock.nowUtc()).size());
    }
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
    int flush()
    {
        ObservationRecorder recorder(prefs, std::make_shared<Cli001OfflinePayloadGuard>(), clock);
        return runUntilDone(recorder.flush(account));
    }

    QString account;
};

TEST_F(FinderPanel, UnsettledObservationsLeadTheNextBatchAndRejectedOnesGoToo)
{
    enqueue(250);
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
    runUntilDone(PanelFixture::control("POST", "/finder/observations", { { "settle", "all" }, { "answer", "non-object" } }));
    EXPECT_EQ(flush(), 0);
    runUntilDone(PanelFixture::control("POST", "/finder/observations", { { "settle", "none" } }));
    EXPECT_EQ(flush(), 0);
    runUntilDone(
        PanelFixture::queueAnswer({ { "match", QJsonObject { { "path", "/api/customer/v1/finder/observations" } } }, { "status", 503 } }));
    EXPECT_EQ(flush(), 0);
    EXPECT_EQ(batches().size(), 2) << "the refused one never reached the settling";
    EXPECT_EQ(queued(), 10);
}

} // namespace
} // namespace zelmor::testing
