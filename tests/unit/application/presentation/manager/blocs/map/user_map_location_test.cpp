/*
 * Tests reading the device's position, asking for permission and following movement, using a
 * recorded NMEA walk as the positioning hardware. UserMapLocation takes its decisions from stored
 * configuration, the refusal count, the permission gateway and the device platform, then sends
 * positions through MapBloc to a fake repository that records them. The device and permission
 * platforms are set globally, so the fixture installs them before a location is made and clears
 * them after it is gone. The last test runs the position stream alone, without the fixture.
 */
#include "application/presentation/manager/blocs/map/user_map_location.h"

#include "application/presentation/manager/blocs/map/map_bloc.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/permissions/app_permission_requester.h"
#include "core/policy/customer_feature_policy.h"
#include "core/services/audio/audio_player_helper.h"

#include "channel_session_fakes.h"
#include "fake_socket_repository.h"
#include "prefs_fixture.h"

#include <QBuffer>
#include <QNmeaPositionInfoSource>
#include <cmath>

using namespace zelmor;
using zelmor::testing::FakeSocketRepository;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;

namespace {

// A short walk north in Utrecht: the second fix is 9 m from the first, the third 60 m further.
const QByteArray walk = "$GPRMC,120000.00,A,5205.442,N,00507.284,E,0.0,0.0,150126,,,A*50\r\n"
                        "$GPRMC,120001.00,A,5205.447,N,00507.284,E,0.0,0.0,150126,,,A*54\r\n"
                        "$GPRMC,120002.00,A,5205.480,N,00507.284,E,0.0,0.0,150126,,,A*5C\r\n";

// Returns a source without a parent, so the caller has to take ownership. The buffer is a child of
// the source and is freed with it. Simulation mode replays the log at the pace of its timestamps,
// here one second apart, so tests using it take real time.
QGeoPositionInfoSource *nmeaWalk()
{
    auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
    auto *log = new QBuffer(source);
    // The data must be set before open(), since QBuffer ignores setData() while it is open.
    log->setData(walk);
    log->open(QIODevice::ReadOnly);
    source->setDevice(log);
    return source;
}

// The device: a switch, a permission and the recorded walk as its positions.
class WalkingDevice final : public DeviceLocationPlatform
{
public:
    bool on = true;
    bool denied = false;
    QCoro::Task<bool> isSwitchedOn() override { co_return bool(on); }
    QCoro::Task<bool> permissionDenied() override { co_return bool(denied); }
    // Each call makes a fresh source, so a later read or stream starts again at the first fix of
    // the walk.
    QGeoPositionInfoSource *createSource() override { return nmeaWalk(); }
};

class StatusPlatform final : public PermissionPlatform
{
public:
    explicit StatusPlatform(PermissionStatus status)
        : _status(status)
    { }
    bool captureDeviceOpens() override { return false; }
    PermissionStatus locationPermission() override { return _status; }

private:
    PermissionStatus _status;
};

class Gateway final : public PermissionGateway
{
public:
    PermissionStatus current = PermissionStatus::denied;
    PermissionStatus answer = PermissionStatus::granted;
    int prompts = 0;
    QCoro::Task<PermissionStatus> status(Permission) override { co_return PermissionStatus(current); }
    QCoro::Task<PermissionStatus> request(Permission) override
    {
        // Counts the system prompts, which lets the cases tell a request that was refused from one
        // that was never made.
        ++prompts;
        // The answer becomes the current status, so a later status() agrees with what the user
        // chose.
        current = answer;
        co_return PermissionStatus(answer);
    }
};

// Kept outside the prompts object because UserMapLocation takes ownership of that object, while
// the test still has to read the counts and choose the answer to the explanation.
struct Seen
{
    int explains = 0;
    int guidances = 0;
    int blocked = 0;
    int switchedOff = 0;
    bool explainAnswer = true;
};

class RecordingPrompts final : public LocationPrompts
{
public:
    explicit RecordingPrompts(Seen &seen)
        : _seen(seen)
    { }
    QCoro::Task<bool> explain() override
    {
        ++_seen.explains;
        co_return bool(_seen.explainAnswer);
    }
    QCoro::Task<> settingsGuidance() override
    {
        ++_seen.guidances;
        co_return;
    }
    void showBlocked() override { ++_seen.blocked; }
    void showSwitchedOff() override { ++_seen.switchedOff; }

private:
    Seen &_seen;
};

TEST(DeviceLocationTest, SettingsFollowTheDecisionThreshold)
{
    LocationTelemetryDecision decision;
    decision.distanceFilterM = 25;
    decision.accuracyM = 50;
    // The distance filter is carried over unchanged, while the accuracy in metres is mapped to a
    // level: 50 m gives medium and 150 m gives low.
    EXPECT_EQ(LocationSettings::fromDecision(decision), (LocationSettings { LocationAccuracy::medium, 25 }));
    decision.accuracyM = 150;
    EXPECT_EQ(LocationSettings::fromDecision(decision).accuracy, LocationAccuracy::low);
}

class UserMapLocationTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        AudioPlayerHelper::attachStore(shared);
        auto device = std::make_unique<WalkingDevice>();
        // The raw pointer is taken before ownership moves to DeviceLocation, so tests can still
        // flip the switch and the permission. It is valid until TearDown replaces the platform.
        this->device = device.get();
        DeviceLocation::setPlatform(std::move(device));
        service = std::make_shared<SocketService>(prefs, liveFeed, neighbours, clock, nullptr, true);
        repository = std::make_shared<FakeSocketRepository>(service);
        map = std::make_shared<MapBloc>(repository, std::make_shared<CustomerMapService>(shared), clock);
    }
    void TearDown() override
    {
        // The location shares the map and borrows the gateway and the counters, so it is released
        // first, and the platforms are cleared once nothing here uses them.
        location.reset();
        map.reset();
        DeviceLocation::setPlatform(nullptr);
        PlatformPermissions::setPlatform(nullptr);
        AudioPlayerHelper::attachStore(nullptr);
    }
    // The stored configuration allows the map and location sharing; telemetry as asked.
    void configure(bool telemetry)
    {
        // The placeholder receives the bare word true or false, so the telemetry switch is a JSON
        // boolean and not a string.
        const QString config = QStringLiteral(R"({"api_version": "customer-c0-v1",
            "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
            "telemetry_policy": {"enabled": %1, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
            "feature_flags": {"map": true, "location_sharing": true},
            "report_endpoints": {"incident": "/reports/incident", "audit_event": "/reports/audit-events",
                                 "presence": "/reports/presence", "sos_event": "/reports/sos-events"},
            "channel_sync_interval_seconds": 60,
            "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")
                                   .arg(telemetry ? QStringLiteral("true") : QStringLiteral("false"));
        setString(CustomerFeaturePolicySnapshot::configKey, config);
        // Both this time and the trust expiry are taken from the test clock, so the configuration
        // counts as fresh and trusted whatever the real date is.
        setString(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc()));
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
    }
    void makeLocation()
    {
        // Assigning replaces any earlier location, which gives each permission case a new one. The
        // gateway and seen are borrowed, so they must outlive it.
        location = std::make_unique<UserMapLocation>(shared, map, std::make_unique<RecordingPrompts>(seen), &gateway, clock);
    }
    // Keeps just the position messages, since the fake repository records other calls in the same
    // list.
    QStringList sent() const { return repository->calls.filter(QStringLiteral("location:")); }

    std::shared_ptr<SharedPrefsStorageService> shared { &prefs, [](auto *) {} };
    std::shared_ptr<zelmor::testing::RecordingLiveFeed> liveFeed = std::make_shared<zelmor::testing::RecordingLiveFeed>();
    std::shared_ptr<zelmor::testing::RecordingSocketNeighbours> neighbours = std::make_shared<zelmor::testing::RecordingSocketNeighbours>();
    std::shared_ptr<SocketService> service;
    std::shared_ptr<FakeSocketRepository> repository;
    std::shared_ptr<MapBloc> map;
    WalkingDevice *device = nullptr;
    Gateway gateway;
    Seen seen;
    std::unique_ptr<UserMapLocation> location;
};

TEST_F(UserMapLocationTest, ReadsTheNmeaLogAndAnswersAlreadyAskingWhileReading)
{
    // The read is started but not awaited, so it is still waiting for a fix when the second one
    // begins and is turned away.
    auto first = zelmor::testing::begin(DeviceLocation::read(LocationSettings {}));
    const auto second = runUntilDone(DeviceLocation::read(LocationSettings {}));
    EXPECT_EQ(second.first, LocationReadiness::alreadyAsking);
    const auto fix = runUntilDone(first);
    ASSERT_EQ(fix.first, LocationReadiness::ready);
    // NMEA packs degrees and minutes together: 5205.442 is 52 + 5.442 / 60 = 52.0907, and
    // 00507.284 is 5 + 7.284 / 60 = 5.1214.
    EXPECT_NEAR(fix.second->latitude, 52.0907, 0.001);
    EXPECT_NEAR(fix.second->longitude, 5.1214, 0.001);
    // The same device object is changed between reads, which also shows that a finished read no
    // longer blocks the next one.
    device->on = false;
    EXPECT_EQ(runUntilDone(DeviceLocation::read(LocationSettings {})).first, LocationReadiness::switchedOff);
    device->on = true;
    device->denied = true;
    EXPECT_EQ(runUntilDone(DeviceLocation::read(LocationSettings {})).first, LocationReadiness::notAllowed);
}

// Runs the whole permission decision as a table. With no earlier refusal the explanation comes
// before the system prompt, after one refusal the prompt comes directly, and after two the user is
// guided to the settings. The switched-off device and disabled telemetry end the flow before any
// of these, as their zero counts show.
TEST_F(UserMapLocationTest, PermissionFlow)
{
    struct Case
    {
        const char *name;
        bool telemetry;
        qint64 refusals;
        // What the gateway reports before asking; the next field is what it reports once the
        // prompt has been answered.
        PermissionStatus gatewayNow;
        PermissionStatus gatewayAnswer;
        bool explainAnswer;
        PermissionStatus platform; // the while-in-use status after the requester
        bool switchedOn;
        // expected
        int explains, prompts, guidances, blocked, switchedOff;
        // Covers two results at once: a position was sent, and the location keeps listening
        // afterwards.
        bool sends;
    };
    using S = PermissionStatus;
    const QList<Case> cases {
        { "first time, allowed", true, 0, S::denied, S::granted, true, S::granted, true, 1, 1, 0, 0, 0, true },
        { "first time, not now", true, 0, S::denied, S::granted, false, S::granted, true, 1, 0, 0, 0, 0, false },
        { "already granted", true, 0, S::granted, S::granted, true, S::granted, true, 0, 0, 0, 0, 0, true },
        { "refused before: no sheet", true, 1, S::denied, S::granted, true, S::granted, true, 0, 1, 0, 0, 0, true },
        { "refused twice: settings", true, 2, S::denied, S::granted, true, S::granted, true, 0, 0, 1, 0, 0, false },
        { "denied for good: settings", true, 1, S::permanentlyDenied, S::granted, true, S::granted, true, 0, 0, 1, 0, 0, false },
        { "limited: refused silently", true, 0, S::limited, S::limited, true, S::limited, true, 0, 0, 0, 0, 0, false },
        { "granted, platform denies", true, 0, S::granted, S::granted, true, S::denied, true, 0, 0, 0, 1, 0, false },
        { "switched off", true, 0, S::denied, S::granted, true, S::granted, false, 0, 0, 0, 0, 1, false },
        { "telemetry off: nothing", false, 0, S::denied, S::granted, true, S::granted, true, 0, 0, 0, 0, 0, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.telemetry);
        // Stored through the preferences, because that is where the flow finds how often the user
        // has refused.
        runUntilDone(prefs.setIntValue(AppPermissionRequester::refusalsKey, c.refusals));
        gateway = Gateway {};
        gateway.current = c.gatewayNow;
        gateway.answer = c.gatewayAnswer;
        // Assigned in place, so the reference held by the recording prompts stays valid while the
        // counts return to zero.
        seen = Seen {};
        seen.explainAnswer = c.explainAnswer;
        device->on = c.switchedOn;
        PlatformPermissions::setPlatform(std::make_unique<StatusPlatform>(c.platform));
        // Cleared so that a position sent in an earlier case cannot make this one look successful.
        repository->calls.clear();
        makeLocation();
        runUntilDone(location->checkLocationPermission());
        // Positions go out as events through the map bloc, so the sent list is complete only once
        // the bloc has worked them off.
        ASSERT_TRUE(waitUntil([&] { return map->isIdle(); }));
        EXPECT_EQ(seen.explains, c.explains);
        EXPECT_EQ(gateway.prompts, c.prompts);
        EXPECT_EQ(seen.guidances, c.guidances);
        EXPECT_EQ(seen.blocked, c.blocked);
        EXPECT_EQ(seen.switchedOff, c.switchedOff);
        EXPECT_EQ(!sent().isEmpty(), c.sends) << sent().join(u' ').toStdString();
        EXPECT_EQ(location->isListening(), c.sends);
    }
}

TEST_F(UserMapLocationTest, TheStreamFollowsTheWalkPastTheDistanceFilter)
{
    configure(true);
    gateway.current = PermissionStatus::granted;
    PlatformPermissions::setPlatform(std::make_unique<StatusPlatform>(PermissionStatus::granted));
    makeLocation();
    QList<double> cameraLatitudes;
    // Records camera moves with a negative zoom and leaves out those that set a zoom level, so the
    // list holds the moves that follow the walk.
    QObject::connect(location.get(), &UserMapLocation::moveCamera, location.get(), [&](double latitude, double, double zoom) {
        if (zoom < 0)
            cameraLatitudes << latitude;
    });
    runUntilDone(location->checkLocationPermission());
    ASSERT_TRUE(location->isListening());
    // The camera follows the walk to its last fix; the 9 m step stays under the 25 m filter.
    ASSERT_TRUE(waitUntil([&] { return !cameraLatitudes.isEmpty() && std::abs(cameraLatitudes.last() - 52.0913) < 0.0002; }, 10000));
    // The second fix lies at 52 + 5.447 / 60 = 52.09078. The first, at 52.0907, is 0.00008 away,
    // so a margin of 0.00005 catches the filtered fix without rejecting the first one.
    for (double latitude : cameraLatitudes)
        EXPECT_GT(std::abs(latitude - 52.09078), 0.00005) << "the 9 m step moved the camera";
    ASSERT_TRUE(waitUntil([&] { return map->isIdle(); }));
    EXPECT_GE(sent().size(), 2) << "the first read and the stream's fix";
    // The own position must have moved on with the stream to the third fix, 52 + 5.480 / 60 =
    // 52.0913, and not stay at the first read.
    EXPECT_NEAR(location->ownPosition()->latitude, 52.0913, 0.0005);
}

} // namespace

// A source may deliver its first fix as soon as it starts: the stream's maker, connecting right
// after making it, still gets it; the 9 m step stays under the filter and the 60 m one passes.
TEST(DevicePositionStreamTest, TheFirstFixReachesWhoConnectsRightAfterTheStreamIsMade)
{
    QObject owner;
    // The owner is the stream's parent and deletes it at the end of the test. With a 20 m filter
    // the first fix passes, the 9 m step is held back and the third fix is far enough away.
    auto *stream = new DevicePositionStream(nmeaWalk(), LocationSettings { LocationAccuracy::medium, 20 }, &owner);
    QList<double> latitudes;
    QObject::connect(stream, &DevicePositionStream::position, &owner, [&](double latitude, double) { latitudes.append(latitude); });
    ASSERT_TRUE(waitUntil([&] { return latitudes.size() == 2; }, 5000)) << latitudes.size();
    // The tolerance of a millionth of a degree is about 0.1 m, far below the 9 m step, so the
    // second fix could not pass for either of the two expected ones.
    EXPECT_NEAR(latitudes.at(0), 52 + 5.442 / 60, 1e-6);
    EXPECT_NEAR(latitudes.at(1), 52 + 5.480 / 60, 1e-6);
}
