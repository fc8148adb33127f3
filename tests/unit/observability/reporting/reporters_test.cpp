/*
 * Runs the audit, error and presence reporters against an in-memory server and checks what each
 * one sends, stores and returns. A test sets the stored configuration and token, chooses the
 * status the server answers, runs one report to its end, and compares the result with the requests
 * in server->seen and the items in the offline queue. Reporters, policy and queue objects work on
 * the same prefs, so a queue opened by a test reads what a reporter stored. Rate windows, cadence
 * and key timestamps follow the fixture's clock, which the tests advance by hand. The abuse guard
 * is also tested on its own, with nothing but a clock.
 */
#include "core/account_scope/session_keys.h"
#include "observability/cli_002/cli_002_incident_observability_policy.h"
#include "observability/reporting/client_audit_action_reporter.h"
#include "observability/reporting/client_error_reporter_impl.h"
#include "observability/reporting/client_presence_availability_reporter.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include "report_server_fixture.h"

#include <QLoggingCategory>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Covers the gate that finds a report's endpoint and the audit reporter's way from one attempt to
// sent, queued or dropped.
class ReportDeliveryTest : public ReportingFixture
{
protected:
    // The base class is constructed before this member, so http, prefs and clock exist when the
    // reporter is built from them.
    ClientAuditActionReporter audit { http, prefs, clock };
    // Opens a new queue object over the same prefs on every call, so it shows what was really
    // stored and not what a reporter may hold in memory.
    QList<OfflinePayloadQueueItem> queued() { return OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>()).readAll(); }
};

// Breaks one precondition after another and reads the gate code that comes back. A reporter turns
// such a code into its own skip result, so the order of the checks decides which reason a caller
// sees.
TEST_F(ReportDeliveryTest, ResolutionChecksRunInOrder)
{
    Cli001ReportingPolicy policy(prefs);
    EXPECT_EQ(runUntilDone(policy.resolveReportEndpoint(QStringLiteral("presence"), true)).code, Cli001ReportingGateCode::ready);

    ReportConfig noTelemetry;
    // With telemetry off, presence asked with true is stopped, while audit_event asked with false
    // still passes. Audit records therefore do not depend on the telemetry switch.
    noTelemetry.telemetry = false;
    configure(noTelemetry);
    EXPECT_EQ(
        runUntilDone(policy.resolveReportEndpoint(QStringLiteral("presence"), true)).code, Cli001ReportingGateCode::telemetryDisabled);
    EXPECT_EQ(runUntilDone(policy.resolveReportEndpoint(QStringLiteral("audit_event"), false)).code, Cli001ReportingGateCode::ready);

    // The token is tested before the endpoint.
    ReportConfig noPresence;
    // The path and the token are missing at the same time, so the code returned shows which check
    // comes first. Putting the token back then uncovers the missing path.
    noPresence.presence.clear();
    configure(noPresence);
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    EXPECT_EQ(
        runUntilDone(policy.resolveReportEndpoint(QStringLiteral("presence"), true)).code, Cli001ReportingGateCode::sessionUnavailable);
    setSecure(SessionKeys::apiToken, QStringLiteral("tok"));
    EXPECT_EQ(
        runUntilDone(policy.resolveReportEndpoint(QStringLiteral("presence"), true)).code, Cli001ReportingGateCode::endpointUnavailable);

    // The token is in place again here, so the failure can only come from the stored
    // configuration, which no longer parses as JSON.
    setString(CustomerFeaturePolicySnapshot::configKey, QStringLiteral("{not json"));
    EXPECT_EQ(runUntilDone(policy.resolveReportEndpoint(QStringLiteral("audit_event"), false)).code,
        Cli001ReportingGateCode::bootstrapUnavailable);
}

// Sends one audit record per status and checks both the result and the stored queue. Statuses that
// may pass with time (0, 408, 425, 429 and the 5xx ones) keep the record; the other 4xx ones drop
// it, as sending it again would get the same refusal.
TEST_F(ReportDeliveryTest, StatusDecidesBetweenQueueAndDrop)
{
    struct Case
    {
        // 0 stands for a request that got no answer, as when offline.
        int status;
        ClientAuditActionReportResult expected;
    };
    const Case cases[] = {
        { 202, ClientAuditActionReportResult::sent },
        { 0, ClientAuditActionReportResult::queued },
        { 408, ClientAuditActionReportResult::queued },
        { 425, ClientAuditActionReportResult::queued },
        { 429, ClientAuditActionReportResult::queued },
        { 500, ClientAuditActionReportResult::queued },
        { 503, ClientAuditActionReportResult::queued },
        { 599, ClientAuditActionReportResult::queued },
        { 400, ClientAuditActionReportResult::skippedServerDenied },
        { 401, ClientAuditActionReportResult::skippedServerDenied },
        { 404, ClientAuditActionReportResult::skippedServerDenied },
        { 409, ClientAuditActionReportResult::skippedServerDenied },
        { 422, ClientAuditActionReportResult::skippedServerDenied },
    };
    // A running total, since the queue is not emptied between cases. It climbs to 7 over the seven
    // transient statuses and must stay at 7 through the five denials, so a denied record that
    // slipped into the queue would show at once.
    int expectQueued = 0;
    for (const Case &c : cases) {
        server->status = c.status;
        EXPECT_EQ(runUntilDone(audit.record(ClientAuditActionCategory::login, ClientAuditActionOutcome::succeeded)), c.expected)
            << "status " << c.status;
        if (c.expected == ClientAuditActionReportResult::queued)
            ++expectQueued;
        EXPECT_EQ(queued().size(), expectQueued) << "status " << c.status;
        // One attempt only: the client's retry layer is told to leave reports alone.
        EXPECT_TRUE(server->seen.last().extraFlag(QStringLiteral("zelmor_skip_retry")));
    }

    ReportConfig noQueue;
    // A capacity of 0 switches the queue off. The same 503 that queued a record above now gives
    // skippedQueueDisabled, so the caller learns that the record is lost.
    noQueue.maxOfflineItems = 0;
    configure(noQueue);
    server->status = 503;
    EXPECT_EQ(runUntilDone(audit.record(ClientAuditActionCategory::logout, ClientAuditActionOutcome::requested)),
        ClientAuditActionReportResult::skippedQueueDisabled);
}

// Two equal actions at the same instant must get different idempotency keys, and a replay must
// reuse the key of the first attempt. With a new key on replay, a server could not tell a repeated
// record from a new one.
TEST_F(ReportDeliveryTest, AuditKeysStayDistinctInOneMicrosecondAndSurviveReplay)
{
    // The key carries the action's own microseconds, not a millisecond time times 1000.
    clock.advanceUs(250);
    // A 503 gives both halves of the test at once: the request is seen with its key, and the
    // record is stored for the replay below.
    server->status = 503;
    EXPECT_EQ(
        runUntilDone(audit.record(ClientAuditActionCategory::login, ClientAuditActionOutcome::succeeded, QStringLiteral("Hello World!"))),
        ClientAuditActionReportResult::queued);
    // Same category, outcome and clock reading as the first record, because the clock is not
    // advanced in between. Only the part of the key after the prefix can tell the two apart.
    EXPECT_EQ(runUntilDone(audit.record(ClientAuditActionCategory::login, ClientAuditActionOutcome::succeeded, QStringLiteral("   "))),
        ClientAuditActionReportResult::queued);
    ASSERT_EQ(server->seen.size(), 2);
    // Makes sure the clock really has a part below the millisecond. Without it, a key built from
    // milliseconds times 1000 would end in 000 just like the true value, and the prefix check
    // would prove nothing.
    ASSERT_EQ(clock.nowUtcUs() % 1000, 250);
    const QString prefix = QStringLiteral("login:succeeded:%1:").arg(clock.nowUtcUs());
    const QString first = server->seen[0].headers.value(QStringLiteral("Idempotency-Key"));
    const QString second = server->seen[1].headers.value(QStringLiteral("Idempotency-Key"));
    EXPECT_TRUE(first.startsWith(prefix)) << first.toStdString();
    EXPECT_TRUE(second.startsWith(prefix)) << second.toStdString();
    EXPECT_NE(first, second);
    // The trigger is turned into a token: "Hello World!" becomes hello_world, and a text of blanks
    // alone becomes unspecified instead of an empty value.
    EXPECT_EQ(body(server->seen[0]).value(QStringLiteral("trigger")).toString(), QStringLiteral("hello_world"));
    EXPECT_EQ(body(server->seen[1]).value(QStringLiteral("trigger")).toString(), QStringLiteral("unspecified"));
    // The order is compared through wireKeys because a QJsonObject keeps its keys sorted, so the
    // object from body() cannot show the order in which they were sent.
    const QStringList auditOrder { "schema_version", "event_type", "action_category", "action_outcome", "occurred_at", "endpoint_profile",
        "platform_class", "trigger" };
    EXPECT_EQ(wireKeys(server->seen[0]), auditOrder);

    // Replay carries each record's own first key; an item stored for an older path stays put.
    runUntilDone(
        OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>())
            .enqueue(QStringLiteral("acc-1"), clock.nowUtc(), QStringLiteral("/reports/old-audit"), OfflinePayloadKind::auditAction,
                QJsonObject { { QStringLiteral("schema_version"), QStringLiteral("client_audit_action_v1") } },
                QStringLiteral("login:failed:1")));
    server->status = 202;
    // Emptied so that indexes 0 and 1 below are the replayed requests and not the first attempts.
    server->seen.clear();
    // Three items wait, but only the two stored for the current audit path go out and are counted.
    EXPECT_EQ(runUntilDone(audit.flushPending()), 2);
    ASSERT_EQ(server->seen.size(), 2);
    EXPECT_EQ(server->seen[0].headers.value(QStringLiteral("Idempotency-Key")), first);
    EXPECT_EQ(server->seen[1].headers.value(QStringLiteral("Idempotency-Key")), second);
    EXPECT_EQ(wireKeys(server->seen[0]), auditOrder) << "a stored record goes out in the same order";
    ASSERT_EQ(queued().size(), 1);
    EXPECT_EQ(queued().first().endpointPath, QStringLiteral("/reports/old-audit"));
    // Zero attempts shows that the item for the other path was passed over, not tried and put
    // back.
    EXPECT_EQ(queued().first().attempts, 0);
}

TEST_F(ReportDeliveryTest, AuditWithoutSessionSendsAndQueuesNothing)
{
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    // If a request did go out, this 503 would put the record in the queue. The empty queue below
    // therefore shows that the reporter stopped before sending.
    server->status = 503;
    EXPECT_EQ(runUntilDone(audit.record(ClientAuditActionCategory::sos, ClientAuditActionOutcome::denied)),
        ClientAuditActionReportResult::skippedSessionUnavailable);
    EXPECT_TRUE(server->seen.isEmpty());
    EXPECT_TRUE(queued().isEmpty());
}

// The error reporter writes to two endpoints: the incident itself and an audit record about its
// upload. The helpers below keep the two apart.
class ErrorReporterTest : public ReportingFixture
{
protected:
    // Must stay above reporter: members are initialised in the order they are declared, and
    // reporter is built from this pointer.
    std::shared_ptr<ClientAuditActionReporter> audit = std::make_shared<ClientAuditActionReporter>(http, prefs, clock);
    ClientErrorReporterImpl reporter { http, prefs, audit, clock };

    // Wraps the message in a StateError and waits for the report to finish. Calls with the default
    // message and stack describe the same error, so they count as repeats for the rate limit; pass
    // another message to avoid that. The source is given as "Run Zone" so that a test can see it
    // normalised to run_zone.
    ClientErrorReportResult capture(
        bool fatal, const QString &message = QStringLiteral("boom"), QStringList stack = { QStringLiteral("#0 main") })
    {
        return runUntilDone(reporter.captureError(std::make_exception_ptr(StateError(message)), stack, fatal, QStringLiteral("Run Zone")));
    }
    // Filtered by path, since the audit records of the uploads reach the same server and would
    // spoil a plain count.
    QList<HttpRequestOptions> incidents() const { return server->to(QStringLiteral("/reports/incident")); }
    QList<HttpRequestOptions> audits() const { return server->to(QStringLiteral("/reports/audit-events")); }
};

// Feeds secrets in through both the message and the stack and checks that only classes, counts and
// fingerprints leave the client.
TEST_F(ErrorReporterTest, RecordCarriesFingerprintsAndNoText)
{
    QStringList stack;
    // 150 frames, more than the 100 the record will count, and each with a password in its text.
    for (int i = 0; i < 150; ++i)
        stack << QStringLiteral("#%1 frame password=hunter2").arg(i);
    EXPECT_EQ(capture(true, QStringLiteral("token=abc secret for alice@example.com"), stack), ClientErrorReportResult::sent);
    ASSERT_EQ(incidents().size(), 1);
    const QJsonObject record = body(incidents().first());
    EXPECT_EQ(record.value(QStringLiteral("schema_version")).toString(), QStringLiteral("client_error_report_v1"));
    EXPECT_EQ(record.value(QStringLiteral("severity")).toString(), QStringLiteral("fatal"));
    EXPECT_EQ(record.value(QStringLiteral("source")).toString(), QStringLiteral("run_zone"));
    EXPECT_EQ(record.value(QStringLiteral("error_class")).toString(), QStringLiteral("state"));
    // The count stops at 100 although 150 frames were given.
    EXPECT_EQ(record.value(QStringLiteral("stack_frame_count")).toInt(), 100);
    // The fingerprint is taken over all 150 lines joined by newlines, not over the first 100.
    // Cutting the stack before hashing would change it.
    EXPECT_EQ(record.value(QStringLiteral("stack_fingerprint")).toString(), fnv1aFingerprint(stack.join(QLatin1Char('\n'))));
    EXPECT_EQ(wireKeys(incidents().first()),
        QStringList({ "schema_version", "captured_at", "report_type", "severity", "source", "error_class", "error_fingerprint",
            "stack_fingerprint", "stack_frame_count", "endpoint_profile", "platform", "app_version" }));
    const QString sent = QString::fromUtf8(QJsonDocument(record).toJson());
    for (const char *secret : { "hunter2", "abc", "alice", "boom", "secret" })
        EXPECT_FALSE(sent.contains(QLatin1String(secret))) << secret;
    EXPECT_NO_THROW(Cli001SensitiveDataGuard::assertSafePayload(record));
    // The upload itself is audited.
    waitUntil([&] { return audits().size() == 1; }, 2000);
    // The audit upload runs on after captureError has returned, hence the wait above. The size is
    // asserted again because the result of that wait is not used, and first() needs an element.
    ASSERT_EQ(audits().size(), 1);
    EXPECT_EQ(body(audits().first()).value(QStringLiteral("action_category")).toString(), QStringLiteral("report_upload"));
    EXPECT_EQ(body(audits().first()).value(QStringLiteral("report_type")).toString(), QStringLiteral("client_error"));

    // Blank and empty frames are not counted, so a list of two such entries gives 0. A null
    // exception pointer must also still yield a record.
    EXPECT_EQ(
        reporter.buildRecord(nullptr, { QStringLiteral("  "), {} }, false, {}, {}, {}).value(QStringLiteral("stack_frame_count")).toInt(),
        0);
}

// Other tests compute their expected fingerprints with the same function and would not notice a
// changed algorithm; these fixed values would. Empty input gives the 32-bit start value 811c9dc5
// unchanged.
TEST_F(ErrorReporterTest, FingerprintIsStandardFnv1a)
{
    EXPECT_EQ(fnv1aFingerprint(QString()), QStringLiteral("811c9dc5"));
    EXPECT_EQ(fnv1aFingerprint(QStringLiteral("a")), QStringLiteral("e40c292c"));
    EXPECT_EQ(fnv1aFingerprint(QStringLiteral("foobar")), QStringLiteral("bf9cf968"));
}

// A non-fatal error may go out once per window and a fatal one twice. The refused attempts return
// without waiting, so the clock only moves where the test moves it.
TEST_F(ErrorReporterTest, RepeatsAreLimitedPerBucketOnVirtualTime)
{
    EXPECT_EQ(capture(false), ClientErrorReportResult::sent);
    EXPECT_EQ(capture(false), ClientErrorReportResult::skippedRateLimited);
    // Another error is another bucket.
    EXPECT_EQ(capture(false, QStringLiteral("other")), ClientErrorReportResult::sent);
    clock.advance(60'000); // the sample interval of 60 s is the window
    // The first report was made exactly 60 000 ms ago and no longer counts, so the end of the
    // window is already open again.
    EXPECT_EQ(capture(false), ClientErrorReportResult::sent);

    // The message and stack are those of the non-fatal report just sent, yet two fatal ones still
    // pass before the third is refused. An ordinary report does not use up the allowance of a
    // fatal one.
    EXPECT_EQ(capture(true), ClientErrorReportResult::sent);
    EXPECT_EQ(capture(true), ClientErrorReportResult::sent);
    EXPECT_EQ(capture(true), ClientErrorReportResult::skippedRateLimited);
}

// The window is the sample interval in milliseconds but not below 30 000: an interval of 10 s
// gives 30 000, and one of 120 s gives 120 000.
TEST_F(ErrorReporterTest, WindowFollowsTheSampleIntervalWithAFloor)
{
    ReportConfig config;
    config.sampleIntervalSeconds = 10;
    EXPECT_EQ(Cli002IncidentObservabilityPolicy::evaluate(
                  CustomerBootstrapConfigModel::fromCache(QJsonDocument::fromJson(config.json().toUtf8()).object().toVariantMap()))
                  .windowMs,
        30'000);
    config.sampleIntervalSeconds = 120;
    EXPECT_EQ(Cli002IncidentObservabilityPolicy::evaluate(
                  CustomerBootstrapConfigModel::fromCache(QJsonDocument::fromJson(config.json().toUtf8()).object().toVariantMap()))
                  .windowMs,
        120'000);
    // Without any configuration the policy still answers, with a reason the caller can act on,
    // instead of failing.
    EXPECT_EQ(Cli002IncidentObservabilityPolicy::evaluate(std::nullopt).reason, QStringLiteral("policy_unavailable"));
}

// The guard must not grow without end, so it keeps at most 256 buckets and gives up the one that
// was used least recently.
TEST(Cli002ObservabilityAbuseGuardTest, EvictsTheBucketTouchedLongestAgo)
{
    VirtualClock clock;
    Cli002ObservabilityAbuseGuard guard(clock);
    // Fills the guard to its limit. Bucket n is touched at n ms, so each has an age of its own,
    // and the clock stands at 256 ms afterwards. The limit of 1 means that a second attempt in any
    // bucket is refused.
    for (int i = 0; i < 256; ++i) {
        EXPECT_TRUE(guard.recordAttempt(QString::number(i), 1, 600'000).allowed);
        clock.advance(1);
    }
    // Touch bucket 0 again (refused, but touched): bucket 1 is now the oldest.
    EXPECT_FALSE(guard.recordAttempt(QStringLiteral("0"), 1, 600'000).allowed);
    // This would be bucket 257. Bucket 0 was last touched at 256 ms and bucket 1 at 1 ms, so
    // bucket 1 makes way.
    EXPECT_TRUE(guard.recordAttempt(QStringLiteral("new"), 1, 600'000).allowed);
    EXPECT_EQ(guard.bucketCount(), 256);
    EXPECT_TRUE(guard.hasBucket(QStringLiteral("0")));
    EXPECT_FALSE(guard.hasBucket(QStringLiteral("1")));
    // After the window every bucket empties and goes.
    clock.advance(600'000);
    // The latest touches were at 256 ms, exactly one window ago, so even they have run out. All
    // old buckets are removed, and only the one made by this attempt remains.
    EXPECT_TRUE(guard.recordAttempt(QStringLiteral("0"), 1, 600'000).allowed);
    EXPECT_EQ(guard.bucketCount(), 1);
}

// The policy is asked before the guard. Otherwise reports that could never be sent would use up
// the allowance, and the first real one after signing in would be refused.
TEST_F(ErrorReporterTest, WithoutSessionTheGuardIsNotAsked)
{
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    EXPECT_EQ(capture(false), ClientErrorReportResult::skippedPolicyUnavailable);
    EXPECT_EQ(reporter.abuseGuard().bucketCount(), 0);
    EXPECT_TRUE(server->seen.isEmpty());

    // The token is restored so that the next skip comes from the telemetry switch alone. The same
    // error is captured again each time and is never called rate limited, which confirms that the
    // skips cost nothing.
    setSecure(SessionKeys::apiToken, QStringLiteral("tok"));
    ReportConfig off;
    off.telemetry = false;
    configure(off);
    EXPECT_EQ(capture(false), ClientErrorReportResult::skippedPolicyDisabled);
    // A new ReportConfig starts from the defaults, so telemetry is on again and only the incident
    // path is missing.
    ReportConfig noIncident;
    noIncident.incident.clear();
    configure(noIncident);
    EXPECT_EQ(capture(false), ClientErrorReportResult::skippedEndpointUnavailable);
}

// Follows one error from a 503 into the queue and out again, with a denied error in between that
// must leave no trace there.
TEST_F(ErrorReporterTest, QueuesTransientFailuresAndReplaysThem)
{
    // Only the incident path fails, so the audit record about it is still answered normally and
    // does not join the queue.
    server->statusByPath.insert(QStringLiteral("/reports/incident"), 503);
    EXPECT_EQ(capture(false), ClientErrorReportResult::queued);
    waitUntil([&] { return audits().size() == 1; }, 2000);
    ASSERT_EQ(audits().size(), 1);
    EXPECT_EQ(body(audits().first()).value(QStringLiteral("action_outcome")).toString(), QStringLiteral("queued"));

    server->statusByPath.insert(QStringLiteral("/reports/incident"), 409);
    // A different message puts this error in another bucket; a repeat of the first would be rate
    // limited before it reached the server.
    EXPECT_EQ(capture(false, QStringLiteral("denied")), ClientErrorReportResult::skippedServerDenied);

    server->statusByPath.remove(QStringLiteral("/reports/incident"));
    EXPECT_EQ(runUntilDone(reporter.flushPending()), 1);
    // The three requests are the 503, the 409 and the replay of the first. The denied error was
    // not stored, so it is not sent again.
    EXPECT_EQ(incidents().size(), 3);
    EXPECT_TRUE(OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>()).readAll().isEmpty());
}

TEST_F(ErrorReporterTest, FullQueueOffMeansNoQueueAndNoAudit)
{
    ReportConfig noQueue;
    noQueue.maxOfflineItems = 0;
    configure(noQueue);
    server->statusByPath.insert(QStringLiteral("/reports/incident"), 503);
    EXPECT_EQ(capture(false), ClientErrorReportResult::skippedQueueDisabled);
    // There is no event to wait for when nothing should happen, so a short real pause gives a
    // stray audit record time to arrive.
    QTest::qWait(50);
    EXPECT_TRUE(audits().isEmpty());
}

// One guarded report at a time: a call made while another runs is dropped and not kept for later,
// which stops a failing report from setting off a chain of further ones.
TEST_F(ErrorReporterTest, ASecondGuardedReportWhileOneRunsIsDropped)
{
    server->status = 0;
    int started = 0;
    // Counts the start before it suspends, so started tells how many bodies were entered, whether
    // or not they have finished.
    auto slow = [&]() -> QCoro::Task<> {
        ++started;
        co_await clock.delay(1000);
    };
    ClientErrorReporter::safely(slow);
    ClientErrorReporter::safely(slow);
    EXPECT_EQ(started, 1);
    // Ends the first body's delay. Only then is the way free, so the third call starts a second
    // body.
    clock.advance(1000);
    ClientErrorReporter::safely(slow);
    EXPECT_EQ(started, 2);
    // Lets the last body finish while the locals it refers to still exist.
    clock.advance(1000);
}

// A category of the client's own, named under "zelmor.", which the installed handler must leave
// out. Such lines describe errors that are already reported elsewhere, so taking them up would
// report them twice.
Q_LOGGING_CATEGORY(lcOwnTest, "zelmor.test")

TEST_F(ErrorReporterTest, FrameworkErrorsAreReportedOnceInstalledButNotTheClientsOwnLogLines)
{
    reporter.installGlobalHandlers();
    reporter.installGlobalHandlers(); // once only
    qCCritical(lcOwnTest) << "the zone logs this and reports it itself";
    QTest::qWait(50);
    EXPECT_TRUE(incidents().isEmpty());
    // A plain qCritical belongs to Qt's category "default". The record carries the fingerprint of
    // that name as library_code, and the text of the message is not checked because the record has
    // no member for it.
    qCritical() << "QQmlComponent: broken binding";
    ASSERT_TRUE(waitUntil([&] { return incidents().size() == 1; }, 2000));
    const QJsonObject record = body(incidents().first());
    EXPECT_EQ(record.value(QStringLiteral("source")).toString(), QStringLiteral("qt_framework"));
    EXPECT_EQ(record.value(QStringLiteral("error_class")).toString(), QStringLiteral("qt"));
    EXPECT_EQ(record.value(QStringLiteral("severity")).toString(), QStringLiteral("error"));
    EXPECT_EQ(record.value(QStringLiteral("library_code")).toString(), fnv1aFingerprint(QStringLiteral("default")));
}

// Presence differs from the other reports in that only the latest state matters, so sending is
// thinned out and the queue holds one state at most.
class PresenceReporterTest : public ReportingFixture
{
protected:
    ClientPresenceAvailabilityReporter reporter { http, prefs, clock };

    // Takes the time from the clock at the call, so build a new snapshot after each advance. The
    // foreground flag also picks the lifecycle text, resumed or paused, which keeps the two
    // consistent.
    ClientPresenceSnapshot snapshot(
        ClientAvailabilityState state, bool foreground, const QString &reason = QStringLiteral("app_lifecycle_resumed"))
    {
        return { clock.nowUtc(), state, foreground ? QStringLiteral("resumed") : QStringLiteral("paused"), foreground,
            QStringLiteral("windows"), ClientConnectivityQuality::online, reason };
    }
    QList<HttpRequestOptions> sent() const { return server->to(QStringLiteral("/reports/presence")); }
};

// Walks through the times 0, 10, 30, 230, 530 and 830 s with two sample intervals. A changed state
// goes at once; an unchanged one has to wait.
TEST_F(PresenceReporterTest, CadenceGuardHoldsBackUnchangedStates)
{
    ReportConfig fast;
    fast.sampleIntervalSeconds = 30;
    configure(fast);
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::available, true))), PresenceReportResult::sent);
    EXPECT_EQ(wireKeys(sent().first()),
        QStringList({ "schema_version", "captured_at", "event_type", "availability", "app_lifecycle", "foreground", "endpoint_profile",
            "platform_class", "network_quality", "reason_code" }));
    // At 10 s of a 30 s interval the state is the same and only the reason differs, which does not
    // count as a change.
    clock.advance(10'000);
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::available, true, QStringLiteral("other")))),
        PresenceReportResult::skippedCadenceGuardrail);
    clock.advance(20'000);
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::available, true))), PresenceReportResult::sent);

    // No time has passed since the last report, but the state has changed, so it goes out.
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::background, false))), PresenceReportResult::sent);
    // 200 s is far more than the 30 s interval, yet the unchanged background state is still held
    // back: it has a longer minimum of its own.
    clock.advance(200'000);
    EXPECT_EQ(
        runUntilDone(reporter.report(snapshot(ClientAvailabilityState::background, false))), PresenceReportResult::skippedCadenceGuardrail);
    // Forced snapshots (start-up, closing) always go.
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::background, false), true)), PresenceReportResult::sent);

    ReportConfig slow;
    // An interval above that minimum applies to the background too: 300 s after the forced
    // snapshot is too early, 600 s is enough.
    slow.sampleIntervalSeconds = 600;
    configure(slow);
    clock.advance(300'000);
    EXPECT_EQ(
        runUntilDone(reporter.report(snapshot(ClientAvailabilityState::background, false))), PresenceReportResult::skippedCadenceGuardrail);
    clock.advance(300'000);
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::background, false))), PresenceReportResult::sent);
}

// An old presence state is worthless once a newer one exists, so a replay must send the newest and
// discard the others.
TEST_F(PresenceReporterTest, KeepsOnlyTheNewestQueuedState)
{
    server->status = 503;
    // Forced, so that the cadence guard cannot interfere with what is queued.
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::available, true), true)), PresenceReportResult::queued);
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::away, false), true)), PresenceReportResult::queued);
    EXPECT_EQ(OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>()).readAll().size(), 1);
    // Two older items that another run left behind.
    for (const char *state : { "available", "away" })
        runUntilDone(OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>())
                         .enqueue(QStringLiteral("acc-1"), clock.nowUtc().addSecs(-10), QStringLiteral("/reports/presence"),
                             OfflinePayloadKind::presence, QJsonObject { { QStringLiteral("availability"), QLatin1String(state) } }));
    // Put in last and no older than any other item, so this is the state the replay has to pick.
    // Writing to the queue directly gets round the replacing that report() does.
    runUntilDone(OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>())
                     .enqueue(QStringLiteral("acc-1"), clock.nowUtc(), QStringLiteral("/reports/presence"), OfflinePayloadKind::presence,
                         QJsonObject { { QStringLiteral("availability"), QStringLiteral("offline") } }));
    server->status = 202;
    server->seen.clear();
    EXPECT_EQ(runUntilDone(reporter.flushPending()), 1);
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(body(sent().first()).value(QStringLiteral("availability")).toString(), QStringLiteral("offline"));
    // The older states are gone without having been sent; left in place, they would overwrite the
    // newer state at the next flush.
    EXPECT_TRUE(OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>()).readAll().isEmpty());
}

// Forcing a snapshot gets past the cadence guard but not past the telemetry switch.
TEST_F(PresenceReporterTest, TelemetryOffSendsAndQueuesNothing)
{
    ReportConfig off;
    off.telemetry = false;
    configure(off);
    server->status = 503;
    EXPECT_EQ(runUntilDone(reporter.report(snapshot(ClientAvailabilityState::offline, false), true)),
        PresenceReportResult::skippedPolicyDisabled);
    EXPECT_TRUE(server->seen.isEmpty());
    EXPECT_TRUE(OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>()).readAll().isEmpty());
}

} // namespace
