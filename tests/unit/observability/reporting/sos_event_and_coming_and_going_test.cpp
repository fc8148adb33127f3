/*
 * Tests two paths by which events reach the server: SOS reports, and the opened, leaving,
 * signed-out and killed events of coming and going. Both store what could not be delivered and
 * send it later. An SOS report is stored without its credentials, which are added anew at each
 * send, while a coming-and-going event stays stored until the server names its key as accepted.
 * The tests set prefs, clock and server answers, run one call to its end, and then compare the
 * requests with what is left in the queue.
 */
#include "core/account_scope/account_scope_keys.h"
#include "core/account_scope/device_identity_keys.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/network/offline_payload_queue.h"
#include "core/permissions/location_sharing.h"
#include "core/permissions/platform_permissions.h"
#include "core/services/location/device_position.h"
#include "observability/reporting/client_audit_action_reporter.h"
#include "observability/reporting/coming_and_going.h"
#include "observability/reporting/customer_sos_event_reporter.h"
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include "report_server_fixture.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <coroutine>
#include <utility>
#include <vector>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

class SosEventReporterTest : public ReportingFixture
{
protected:
    void SetUp() override
    {
        ReportingFixture::SetUp();
        // The blanks around the id are deliberate: the expected hash is that of "device-7", so the
        // reporter has to trim before hashing.
        setSecure(DeviceIdentityKeys::customerDeviceId, QStringLiteral("  device-7 "));
    }
    // The default request id is padded with blanks to show where it is trimmed: the record carries
    // it as given, the idempotency key without them. The reason text has capitals, a blank and a
    // mark so that its clean-up can be seen.
    SosEventPayload payload(SosEventType type, QString requestId = QStringLiteral(" sos-1700000000000000 "))
    {
        return SosEventPayload { type, clock.nowUtc(), std::move(requestId), QStringLiteral("ch-dispatch"), QStringLiteral("granted"),
            QStringLiteral("SOS Priority!") };
    }
    QList<OfflinePayloadQueueItem> queued() { return OfflinePayloadQueue(prefs, std::make_shared<Cli001OfflinePayloadGuard>()).readAll(); }

    CustomerSosEventReporter reporter { http, prefs, clock };
};

// Holds every request until released, as a slow server would.
class HeldAnswers final : public HttpInterceptor
{
public:
    // An awaitable that always suspends and hands the coroutine to the list instead of arranging
    // for it to go on. The request then stands still until releaseAll resumes it.
    struct Wait
    {
        HeldAnswers &self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { self.held.push_back(handle); }
        void await_resume() const noexcept { }
    };
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        co_await Wait { *this };
        co_return HttpRequestStep::next(std::move(request));
    }
    void releaseAll()
    {
        // The list is emptied before anything is resumed. A resumed coroutine may send another
        // request and add to held, which would upset a loop running over the list itself.
        for (auto handle : std::exchange(held, {}))
            handle.resume();
    }
    // The handles do not own their coroutines; each may be resumed only while its coroutine is
    // still suspended and alive.
    std::vector<std::coroutine_handle<>> held;
};

// Destroys the reporter and its clock while a request is under way. The coroutine must notice this
// when it goes on, and must end with an error instead of using either of them.
TEST_F(SosEventReporterTest, LetGoWhileItsAnswerIsOnTheWayItStopsThereAndTouchesNothingItWasLent)
{
    auto gate = std::make_shared<HeldAnswers>();
    auto slowHttp = HttpClient::create({ QStringLiteral("https://ops.example.com/api/customer/v1") });
    // The gate goes in before the server, so a request is held before it gets its answer.
    slowHttp->addInterceptor(gate);
    slowHttp->addInterceptor(server);
    server->status = 503; // a refusal to queue: the road that reads the clock and the store afterwards
    // On the heap, unlike the fixture's clock, so that the test can end its life early. A late
    // read would then touch freed memory.
    auto lentClock = std::make_unique<VirtualClock>();
    auto owned = std::make_unique<CustomerSosEventReporter>(slowHttp, prefs, *lentClock);
    Shared<SosEventReportResult> filing = begin(owned->submit(payload(SosEventType::start)));
    // Without this wait the reporter could be gone before the request was sent, and the test would
    // miss the moment it is about.
    ASSERT_TRUE(waitUntil([&] { return !gate->held.empty(); }));

    // The reporter goes before the clock it was given by reference.
    owned.reset();
    lentClock.reset();
    gate->releaseAll();
    EXPECT_THROW(runUntilDone(filing), StateError);
    // A 503 normally queues the report. The empty queue shows that nothing was written to the
    // store after the reporter had gone.
    EXPECT_TRUE(queued().isEmpty());
}

// The start and the end of one SOS share the request id, so the event type has to be part of the
// key, or the server could take the end for a repeat of the start.
TEST_F(SosEventReporterTest, EachSendCarriesTheEnvelopeAndAKeyOfRequestAndEvent)
{
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::start))), SosEventReportResult::sent);
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::end))), SosEventReportResult::sent);
    const auto sent = server->to(QStringLiteral("/reports/sos-events"));
    ASSERT_EQ(sent.size(), 2);

    const QJsonObject start = body(sent[0]);
    EXPECT_EQ(start.value("schema_version").toString(), "customer_sos_event_v1");
    EXPECT_EQ(start.value("event_type").toString(), "sos_start");
    EXPECT_EQ(start.value("request_id").toString(), " sos-1700000000000000 ") << "sent as given";
    EXPECT_EQ(start.value("channel_id").toString(), "ch-dispatch");
    EXPECT_EQ(start.value("signaling_status").toString(), "granted");
    EXPECT_FALSE(start.value("reason_code").toString().isEmpty());
    EXPECT_FALSE(start.value("reason_code").toString().contains(' ')) << "a sanitised token";
    EXPECT_EQ(start.value("session_token").toString(), "tok-secret-123");
    // Computed from the trimmed id. The record carries only this hash with its "sha256:" prefix,
    // under device.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash("device-7", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(start.value("device").toObject().value("device_fingerprint_hash").toString(), "sha256:" + hash);
    EXPECT_TRUE(start.value("client_platform").toObject().contains("os_family"));
    EXPECT_TRUE(sent[0].extraFlag(QStringLiteral("zelmor_skip_retry")));
    // The server reads the members in the schema's order, the envelope after the record.
    EXPECT_EQ(wireKeys(sent[0]),
        QStringList({ "schema_version", "event_type", "occurred_at", "request_id", "channel_id", "endpoint_profile", "signaling_status",
            "reason_code", "client_platform", "session_token", "device" }));
    EXPECT_TRUE(wire(sent[0]).startsWith(R"({"schema_version":"customer_sos_event_v1","event_type":"sos_start",)")) << wire(sent[0]).data();

    // Built as trimmed request id, colon, event type. It holds no time, so sending the same event
    // again gives the same key.
    EXPECT_EQ(sent[0].headers.value("Idempotency-Key"), "sos-1700000000000000:sos_start");
    EXPECT_EQ(sent[1].headers.value("Idempotency-Key"), "sos-1700000000000000:sos_end");
}

// A missing device id only makes the envelope smaller, as an SOS should still get through, but
// without a token or a path nothing is sent.
TEST_F(SosEventReporterTest, WithoutDeviceOrTokenTheEnvelopeShrinksOrNothingGoes)
{
    runUntilDone(prefs.removeSecureKey(DeviceIdentityKeys::customerDeviceId));
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::start))), SosEventReportResult::sent);
    const QJsonObject record = body(server->seen.last());
    EXPECT_FALSE(record.contains("device"));
    EXPECT_TRUE(record.contains("client_platform"));

    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::start))), SosEventReportResult::skippedPolicyUnavailable);
    setSecure(SessionKeys::apiToken, QStringLiteral("tok"));
    ReportConfig noSos;
    noSos.sos.clear();
    configure(noSos);
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::start))), SosEventReportResult::skippedEndpointUnavailable);
    // Only the first submit reached the server; the two skipped ones stopped before a request was
    // made.
    EXPECT_EQ(server->seen.size(), 1);
}

// Credentials must not lie in the offline store, and the ones in force at the first attempt may be
// out of date by the replay. The envelope is therefore left out when storing and built again when
// sending.
TEST_F(SosEventReporterTest, QueuedWithoutCredentialsAndReplayedWithAFreshEnvelopeUnderTheSameKey)
{
    server->status = 503;
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::start))), SosEventReportResult::queued);
    ASSERT_EQ(queued().size(), 1);
    const OfflinePayloadQueueItem item = queued().first();
    EXPECT_EQ(item.kind, OfflinePayloadKind::sosEvent);
    // All three envelope members are missing from the stored item; what remains is the record and
    // its key.
    EXPECT_FALSE(item.payload.contains("session_token"));
    EXPECT_FALSE(item.payload.contains("device"));
    EXPECT_FALSE(item.payload.contains("client_platform"));
    EXPECT_EQ(item.idempotencyKey, "sos-1700000000000000:sos_start");

    // The token changed meanwhile: the replay carries the one in force now.
    setSecure(SessionKeys::apiToken, QStringLiteral("tok-renewed"));
    server->status = 202;
    EXPECT_EQ(runUntilDone(reporter.flushPending()), 1);
    EXPECT_TRUE(queued().isEmpty());
    const auto replayed = server->seen.last();
    EXPECT_EQ(body(replayed).value("session_token").toString(), "tok-renewed");
    EXPECT_TRUE(body(replayed).contains("device"));
    // first() is the failed first attempt, so this compares the replay with what the same reporter
    // sent directly.
    EXPECT_EQ(wireKeys(replayed), wireKeys(server->to(QStringLiteral("/reports/sos-events")).first())) << "replayed in the same order";
    EXPECT_EQ(replayed.headers.value("Idempotency-Key"), "sos-1700000000000000:sos_start");

    // 409 is a final refusal, so the report is dropped. The 500 below could be tried again but
    // finds the queue switched off. The last check covers both cases.
    server->status = 409;
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::end))), SosEventReportResult::skippedServerDenied);
    ReportConfig noQueue;
    noQueue.maxOfflineItems = 0;
    configure(noQueue);
    server->status = 500;
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::end))), SosEventReportResult::skippedQueueDisabled);
    EXPECT_TRUE(queued().isEmpty());
}

// Offline, every press queues an audit record besides the SOS report: with "max_offline_items" 3
// the later records must make way among themselves, never push the SOS report out.
TEST_F(SosEventReporterTest, AQueuedSosReportOutlivesLaterReportsOfOtherKinds)
{
    ReportConfig small;
    small.maxOfflineItems = 3;
    configure(small);
    server->status = 0;
    ClientAuditActionReporter audit(http, prefs, clock);
    // The SOS report goes in first and is the oldest item, so a queue that simply dropped the
    // oldest would lose it first.
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::start))), SosEventReportResult::queued);
    for (int press = 0; press < 4; ++press) {
        // Gives each audit record a time of its own, so their age is never in doubt.
        clock.advance(1000);
        EXPECT_EQ(runUntilDone(audit.record(ClientAuditActionCategory::sos, ClientAuditActionOutcome::queued)),
            ClientAuditActionReportResult::queued);
    }
    QList<OfflinePayloadKind> kinds;
    for (const auto &item : queued())
        kinds << item.kind;
    // Five items were offered for three places: the SOS report keeps its place, and the four audit
    // records share the other two.
    EXPECT_EQ(kinds,
        (QList<OfflinePayloadKind> { OfflinePayloadKind::sosEvent, OfflinePayloadKind::auditAction, OfflinePayloadKind::auditAction }));

    // A queue full of SOS reports keeps them: the newer SOS report drops the oldest, and a
    // record of another kind is the one left out.
    clock.advance(1000);
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::end))), SosEventReportResult::queued);
    // With this one the queue holds three SOS reports and no audit record. The next has only SOS
    // reports to displace, so the start of the first request goes.
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::start, QStringLiteral("sos-2")))), SosEventReportResult::queued);
    EXPECT_EQ(runUntilDone(reporter.submit(payload(SosEventType::end, QStringLiteral("sos-2")))), SosEventReportResult::queued);
    // The result still reads queued, although the keys below show that the record found no place
    // among the SOS reports.
    EXPECT_EQ(runUntilDone(audit.record(ClientAuditActionCategory::sos, ClientAuditActionOutcome::queued)),
        ClientAuditActionReportResult::queued);
    QStringList keys;
    for (const auto &item : queued())
        keys << item.idempotencyKey;
    EXPECT_EQ(keys, (QStringList { "sos-1700000000000000:sos_end", "sos-2:sos_start", "sos-2:sos_end" }));
}

// --- coming and going ------------------------------------------------------------------------

// Answers "/presence/events" with the keys the test lets through (all of them unless told).
class PresenceServer final : public HttpInterceptor
{
public:
    // Unset accepts every key and an empty set accepts none. In both cases the answer is a 200, so
    // a test can tell a delivered batch from accepted events.
    std::optional<QSet<QString>> accept;
    QList<QJsonObject> batches;

    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        const QJsonObject body = QJsonObject::fromVariantMap(request.data.toMap());
        // Recorded before the keys are checked, so batches also counts requests from which nothing
        // was accepted.
        batches.append(body);
        QVariantList keys;
        for (const QJsonValue &event : body.value("events").toArray()) {
            const QString key = event.toObject().value("event_key").toString();
            if (!accept || accept->contains(key))
                keys.append(key);
        }
        HttpResponse response;
        response.request = request;
        response.statusCode = 200;
        response.data = QVariantMap { { "data", QVariantMap { { "accepted", keys } } } };
        // Ends the request here with a finished answer, so nothing goes out to the network.
        co_return HttpRequestStep::resolve(response);
    }
};

class FixedPosition final : public DevicePositionSource
{
public:
    // The accuracy of 7.6 is not a whole number, so that its rounding to 8 in the event can be
    // checked.
    QCoro::Task<std::optional<DevicePosition>> lastKnown() override { co_return DevicePosition { 52.5, 13.4, 7.6 }; }
};

class LocationGranted final : public PermissionPlatform
{
public:
    bool captureDeviceOpens() override { return false; }
    PermissionStatus locationPermission() override { return PermissionStatus::granted; }
};

// Has an HTTP client of its own, so that coming and going talks to the presence server and not to
// the report server of the base class.
class ComingAndGoingTest : public ReportingFixture
{
protected:
    void SetUp() override
    {
        ReportingFixture::SetUp();
        presenceHttp->addInterceptor(presence);
        setString(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc()));
    }
    void TearDown() override
    {
        // Both are set for the whole process, so they are taken back here; otherwise the next test
        // would find a granted permission or a fixed position.
        PlatformPermissions::setPlatform(nullptr);
        DevicePositionSource::setInstance(nullptr);
        ReportingFixture::TearDown();
    }
    // Positions allowed: the features on, telemetry on and the permission granted.
    void allowPositions()
    {
        ReportConfig config;
        config.featureFlags = QJsonObject { { "map", true }, { "location_sharing", true } };
        configure(config);
        // The configuration's signalling address is read against the verified server.
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        // A year ahead, far beyond the few seconds by which these tests move the clock.
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        PlatformPermissions::setPlatform(std::make_unique<LocationGranted>());
    }
    // Reads the queue under the reporter's own storage key and with its capacity. That key depends
    // on the active account, so a test that signs out must fetch it beforehand and pass it in.
    QList<OfflinePayloadQueueItem> waiting(const QString &key = {})
    {
        return OfflinePayloadQueue(
            prefs, std::make_shared<Cli001OfflinePayloadGuard>(), key.isEmpty() ? coming.storageKey() : key, ComingAndGoing::queueCapacity)
            .readAll();
    }
    // Needs at least one batch with an event in it; last() must not be called on an empty list.
    QJsonObject lastEvent() { return presence->batches.last().value("events").toArray().last().toObject(); }

    // These three are declared in the order they need each other: coming is built from
    // presenceHttp, so it has to come last.
    std::shared_ptr<PresenceServer> presence = std::make_shared<PresenceServer>();
    std::shared_ptr<HttpClient> presenceHttp = HttpClient::create({ QStringLiteral("https://ops.example.com/api/customer/v1") });
    ComingAndGoing coming { prefs, clock, presenceHttp };
};

TEST_F(ComingAndGoingTest, EventsLeaveTheQueueOnlyWhenTheServerTookTheirKeys)
{
    // The server answers but accepts no key, so every event noted from here on stays in the queue.
    // A 200 alone must not remove anything.
    presence->accept = QSet<QString> {};
    runUntilDone(coming.noteOpened());
    runUntilDone(coming.noteOpened());
    EXPECT_EQ(waiting().size(), 1) << "one key per second";
    const QJsonObject opened = waiting().first().payload;
    EXPECT_EQ(opened.value("kind").toString(), "opened");
    EXPECT_TRUE(opened.value("event_key").toString().endsWith(":opened:" + QString::number(clock.nowUtc().toSecsSinceEpoch())));
    // JSON numbers are read as doubles, which hold a time in milliseconds exactly, so the cast
    // back loses nothing.
    EXPECT_EQ(qint64(opened.value("happened_at").toDouble()), clock.nowUtc().toMSecsSinceEpoch());
    EXPECT_EQ(presence->batches.last().value("session_token").toString(), "tok-secret-123");
    EXPECT_TRUE(presence->batches.last().value("events").isArray());

    // Event keys end in whole seconds, so the clock is moved on to keep the next event clearly
    // apart.
    clock.advance(2000);
    runUntilDone(coming.noteLeaving());
    clock.advance(2000);
    runUntilDone(coming.noteSignedOut());
    ASSERT_EQ(waiting().size(), 3);
    const QString signedOutKey = waiting().last().idempotencyKey;
    // Accepts the first two of the three waiting events. The send then returns 2, and the
    // signed-out event stays for the next time.
    presence->accept = QSet<QString> { waiting()[0].idempotencyKey, waiting()[1].idempotencyKey };
    EXPECT_EQ(runUntilDone(coming.sendWhatIsWaiting()), 2);
    ASSERT_EQ(waiting().size(), 1);
    EXPECT_EQ(waiting().first().idempotencyKey, signedOutKey);

    // Signed out for good: nothing is noted.
    const QString key = coming.storageKey();
    // The storage key was taken just before, because it cannot be worked out once the account is
    // gone.
    runUntilDone(prefs.removeKey(AccountScopeKeys::activeAccountId));
    clock.advance(2000);
    runUntilDone(coming.noteOpened());
    EXPECT_EQ(waiting(key).size(), 1);
    // One batch for the two openings in the same second, one each for leaving and signing out, and
    // one for the explicit send.
    EXPECT_EQ(presence->batches.size(), 4) << "nothing sent either";
}

// Times at which the app was swept away are left in prefs as a comma-separated list and turned
// into events at the next opening.
TEST_F(ComingAndGoingTest, SweptAwayTimesBecomeKilledEventsOnce)
{
    // Of the three entries only the last is a usable time: 0 and a word are passed over without
    // spoiling the rest.
    setString(ComingAndGoing::sweptAwayKey, QStringLiteral("0, soon ,1700000000123"));
    presence->accept = QSet<QString> {};
    runUntilDone(coming.noteOpened());
    QStringList kinds;
    for (const auto &item : waiting())
        kinds << item.payload.value("kind").toString();
    EXPECT_EQ(kinds, (QStringList { "killed", "opened" }));
    // The killed event keeps the time it happened, not the time it was noted, and stands before
    // the opening that found it.
    EXPECT_EQ(qint64(waiting().first().payload.value("happened_at").toDouble()), 1700000000123);
    // Removed once read, or the next opening would report the same end again.
    EXPECT_FALSE(prefs.containsKey(ComingAndGoing::sweptAwayKey));
}

// A stored place is not enough: the features, telemetry, the verified server and the permission
// must all allow it at the moment the event is noted.
TEST_F(ComingAndGoingTest, APlaceGoesWithAnEventOnlyWhileTheLocationPolicyAllowsPositions)
{
    runUntilDone(coming.theyAreAt(48.1, 11.6));
    const auto place = ComingAndGoing::lastKnownPlace(prefs);
    ASSERT_TRUE(place.latitude && place.at);
    EXPECT_EQ(*place.at, clock.nowUtc());

    // The desktop has no permission to give: no place, though one is stored.
    runUntilDone(coming.noteOpened());
    EXPECT_FALSE(lastEvent().contains("lat"));
    EXPECT_FALSE(lastEvent().contains("lng"));

    allowPositions();
    // Checks the preparation itself, so a policy that still refuses shows up here and not as a
    // missing place further down.
    ASSERT_EQ(
        channelLocationDecision(prefs, runUntilDone(currentLocationPermissionState()), false, clock.now()).reason, "location_allowed");
    clock.advance(2000);
    runUntilDone(coming.noteLeaving());
    // No position source is set, so the place stored by theyAreAt is used. It came without an
    // accuracy, so that member is left out and not sent as zero.
    EXPECT_DOUBLE_EQ(lastEvent().value("lat").toDouble(), 48.1);
    EXPECT_DOUBLE_EQ(lastEvent().value("lng").toDouble(), 11.6);
    EXPECT_FALSE(lastEvent().contains("accuracy_m"));

    // A position from the device takes precedence over the stored one: 52.5 is sent although 48.1
    // is still stored.
    DevicePositionSource::setInstance(std::make_unique<FixedPosition>());
    clock.advance(2000);
    runUntilDone(coming.noteSignedOut());
    EXPECT_DOUBLE_EQ(lastEvent().value("lat").toDouble(), 52.5);
    EXPECT_EQ(lastEvent().value("accuracy_m").toInt(), 8);

    // 0,0 is no place at all.
    DevicePositionSource::setInstance(nullptr);
    // Storing 0,0 also clears the place kept before. With the device source gone as well, the next
    // event has nothing to carry, even though the policy allows it.
    runUntilDone(coming.theyAreAt(0.0, 0.0));
    const auto none = ComingAndGoing::lastKnownPlace(prefs);
    EXPECT_FALSE(none.at || none.latitude || none.longitude);
    clock.advance(2000);
    runUntilDone(coming.noteOpened());
    EXPECT_FALSE(lastEvent().contains("lat"));
}

} // namespace
