// The teammate finder screen: the picker and its preselection, the dial and its texts, the
// freshness notes, the compass notes, the server's notes, the refusal and the loss of the
// capability; every state pictured in every look.
#include "application/presentation/screens/members/teammate_finder_controller.h"
#include "application/presentation/screens/members/teammate_finder_dial.h"
#include "core/di/service_locator.h"
#include "core/map/device_location.h"
#include "core/permissions/app_permissions_controller.h"

#include "../../host_window.h"
#include "prefs_fixture.h"

#include <QBuffer>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QQmlProperty>

#include <deque>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// The own position: one fix in Utrecht played by the NMEA simulation source.
class StandingInUtrecht final : public DeviceLocationPlatform
{
public:
    // Never denied, so the location code goes on to ask for a source.
    QCoro::Task<bool> permissionDenied() override { co_return false; }
    QGeoPositionInfoSource *createSource() override
    {
        // Simulation mode plays the log by the times written in it, so the fix arrives after a
        // short while and not at once. The tests wait for it with positioned().
        auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
        // The source is the buffer's parent, so the log lives as long as the source that reads it.
        auto *log = new QBuffer(source);
        // 5205.4000 N is 52 degrees and 5.4 minutes, 52.09, and 00507.2000 E is 5 degrees and 7.2
        // minutes, 5.12. The sentences differ only in their time and checksum, so the position
        // stands still.
        log->setData("$GPRMC,120000.00,A,5205.4000,N,00507.2000,E,0.0,0.0,150126,,,A*5A\r\n"
                     "$GPRMC,120001.00,A,5205.4000,N,00507.2000,E,0.0,0.0,150126,,,A*5B\r\n"
                     "$GPRMC,120002.00,A,5205.4000,N,00507.2000,E,0.0,0.0,150126,,,A*58\r\n");
        log->open(QIODevice::ReadOnly);
        source->setDevice(log);
        return source;
    }
};

// Answers from a list the test fills; an empty list answers the last again.
class ListedTargets final : public FinderService
{
public:
    using FinderService::FinderService;
    // Functions and not plain lists, so that an answer can also throw in place of a refusal or a
    // broken reply.
    std::deque<std::function<FinderTargets()>> answers;
    std::function<FinderTargets()> last = [] { return FinderTargets {}; };
    int asked = 0;
    QCoro::Task<FinderTargets> targets() override
    {
        // Counted before the answer runs, so an ask that ends in an exception counts too.
        ++asked;
        if (!answers.empty()) {
            // Kept as the answer to repeat once the list is empty. That holds for a throwing one
            // as well, so a test that wants to recover must queue a good answer.
            last = answers.front();
            answers.pop_front();
        }
        co_return last();
    }
};

// Someone without a position gets no source either, whatever the argument says, so the default of
// gps does not reach a person nothing is known about.
FinderTarget person(qint64 id, const QString &name, std::optional<TargetPosition> at, std::optional<QString> source = QStringLiteral("gps"),
    std::optional<QString> scope = std::nullopt)
{
    return FinderTarget { id, name, scope, at, at ? source : std::nullopt };
}

// About 420 m north-east of the own position.
TargetPosition near(qint64 age, std::optional<double> accuracy = 8.0)
{
    // The age is in seconds and the accuracy in metres. The point lies 0.0027 degrees north and
    // 0.0044 east of 52.09, 5.12, roughly 300 m each way at this latitude.
    return TargetPosition { 52.0927, 5.1244, age, accuracy };
}

// Opens the finder over queued answers and the simulated position. A test queues its answers first
// and then calls open(), which returns after the first load. What depends on the own position also
// has to wait for positioned().
class TeammateFinderScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefs.registerInLocator();
        // Put in place before a window exists, so the screen never asks the real device for its
        // position.
        DeviceLocation::setPlatform(std::make_unique<StandingInUtrecht>());
        service = std::make_shared<ListedTargets>(prefs.service);
        sl().registerSingleton<FinderService>(service);
    }
    void TearDown() override
    {
        // The window goes first, which stops new work, then whatever is still running is waited
        // for. Only then may the platform be taken away, since that work could still use it.
        host = {};
        zt::waitForNothingUnderWay();
        DeviceLocation::setPlatform(nullptr);
    }
    void answer(QList<FinderTarget> list)
    {
        service->answers.push_back([list] { return FinderTargets { list }; });
    }
    // The target is pasted into the QML as an expression: "4" preselects user 4 and "undefined"
    // preselects nobody.
    void open(const QString &target = QStringLiteral("undefined"))
    {
        host = zt::hostWindow(QStringLiteral("TeammateFinderScreen { anchors.fill: parent; controller.target: %1 }").arg(target), 420, 820);
        ASSERT_NE(host.window, nullptr);
        ctl = host.window->findChild<TeammateFinderController *>();
        ASSERT_NE(ctl, nullptr);
        ASSERT_TRUE(zt::waitUntil([&] { return !ctl->loading(); }));
    }
    bool positioned() const
    {
        // Given up to five seconds, because the simulated log is played in its own time.
        return zt::waitUntil([&] { return ctl->reading().distance.has_value(); }, 5000);
    }
    QString text(const QString &name) const
    {
        QQuickItem *item = zt::findVisual(host.window->contentItem(), name);
        // A missing item reads as a text no screen shows, so it is not mistaken for an item that
        // is there but empty.
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
    }
    bool visible(const QString &name) const
    {
        QQuickItem *item = zt::findVisual(host.window->contentItem(), name);
        return item && item->isVisible();
    }
    void shoot(const QString &name)
    {
        QTest::qWait(50);
        zt::saveEveryLook(host.window, QStringLiteral("teammate-finder-") + name, [this](bool dark, const QString &language) {
            // Called for each look before its picture is taken, and the pause lets the new colours
            // and language be drawn.
            looks.set(dark, language);
            QTest::qWait(40);
        });
    }

    zt::TestPrefs prefs;
    zt::Looks looks;
    std::shared_ptr<ListedTargets> service;
    zt::Host host;
    // Belongs to the window in host. Once host is cleared the pointer is stale until the next
    // open() sets it.
    TeammateFinderController *ctl = nullptr;
};

TEST(TeammateFinderTables, DialSideDistrictRadiusAndFreshness)
{
    // The dial stops at 340, fits 260 into a width of 300, and with a height of 450 shrinks to 200
    // even though the width is 1000.
    EXPECT_DOUBLE_EQ(finderDialSide(400, 900), 340);
    EXPECT_DOUBLE_EQ(finderDialSide(300, 900), 260);
    EXPECT_DOUBLE_EQ(finderDialSide(1000, 450), 200);
    // Long distances lose their decimals, 12400 becoming 12 km, while 2500 keeps one and below a
    // kilometre whole metres are shown.
    EXPECT_EQ(finderDistrictRadius(12400), QStringLiteral("12 km"));
    EXPECT_EQ(finderDistrictRadius(2500), QStringLiteral("2.5 km"));
    EXPECT_EQ(finderDistrictRadius(740.4), QStringLiteral("740 m"));

    struct Case
    {
        qint64 age;
        std::optional<QString> source;
        const char *icon;
        double opacity;
    };
    // The arrow fades with age whatever the source, so all three at 7200 seconds get 0.45. The
    // icon follows the age for gps alone; seen_nearby and area bring icons of their own.
    for (const Case &c : { Case { 30, QStringLiteral("gps"), "live", 1.0 }, Case { 600, QStringLiteral("gps"), "recent", 0.8 },
             Case { 7200, QStringLiteral("gps"), "stale", 0.45 }, Case { 7200, QStringLiteral("seen_nearby"), "seenNearby", 0.45 },
             Case { 7200, QStringLiteral("area"), "district", 0.45 } }) {
        const FinderTarget target = person(1, QStringLiteral("Ana"), near(c.age, 2500), c.source);
        const FinderReading reading = FinderGuidance::read(std::nullopt, 52.09, 5.12, target.position);
        EXPECT_EQ(finderFreshness(target, reading).icon, QString::fromLatin1(c.icon)) << c.age;
        // Indexed by the number behind the trust value, so the order must be that of the
        // enumeration: 0 is nothing and 3 is live.
        static const char *names[] = { "nothing", "stale", "recent", "live" };
        EXPECT_DOUBLE_EQ(TeammateFinderDial::arrowOpacity(QString::fromLatin1(names[int(reading.trust)])), c.opacity) << c.age;
    }
    const FinderTarget nowhere = person(1, QStringLiteral("Ana"), std::nullopt);
    EXPECT_EQ(finderFreshness(nowhere, FinderGuidance::read(std::nullopt, 52, 5, std::nullopt)).text,
        QStringLiteral("Nothing has reached us about where Ana is."));
    EXPECT_EQ(finderFreshness(person(1, QStringLiteral("Ana"), near(7200), QStringLiteral("gps")),
                  FinderGuidance::read(std::nullopt, 52, 5, near(7200)))
                  .text,
        QStringLiteral("This is where Ana was 2 h ago — they may have moved since."));
}

TEST_F(TeammateFinderScreenTest, APreselectedLivePersonGetsTheDialTheArrowAndTheTrueBearing)
{
    // The person to be preselected stands second, so a screen that simply took the first would
    // fail.
    answer({ person(3, QStringLiteral("Bram"), near(600), QStringLiteral("gps"), QStringLiteral("Team B")),
        person(4, QStringLiteral("Anna Dekker"), near(30)) });
    open(QStringLiteral("4"));
    ASSERT_TRUE(positioned());
    EXPECT_EQ(ctl->chosen()->userId, 4);
    EXPECT_EQ(ctl->targets().at(0).toMap().value("label").toString(), QStringLiteral("Bram  ·  Team B"));
    EXPECT_EQ(ctl->targets().at(1).toMap().value("label").toString(), QStringLiteral("Anna Dekker")) << "no scope, the name alone";
    EXPECT_EQ(ctl->trust(), QStringLiteral("live"));
    EXPECT_TRUE(ctl->hasArrow());
    EXPECT_TRUE(text(QStringLiteral("finderBearing")).endsWith(QStringLiteral("°  true")));
    // The distance is optional and may be read here because positioned() has passed. 8.0 is the
    // accuracy near() gives by default.
    EXPECT_EQ(text(QStringLiteral("finderDistance")), FinderGuidance::distanceLabel(*ctl->reading().distance, 8.0));
    EXPECT_TRUE(visible(QStringLiteral("finderNoCompass"))) << "no heading has arrived";
    // The window is 420 by 820, where the dial has reached its largest side.
    EXPECT_EQ(QQmlProperty::read(zt::findVisual(host.window->contentItem(), QStringLiteral("finderDial")), "width").toDouble(), 340);
    shoot(QStringLiteral("live"));

    // The compass turns the rose; a disturbed field says so and keeps turning it.
    ctl->headingArrived(HeadingReading { 90, false });
    // The rose turns against the heading, so that its north stays on the real north: facing 90 it
    // stands at -90.
    EXPECT_DOUBLE_EQ(ctl->roseRotation(), -90);
    EXPECT_TRUE(visible(QStringLiteral("finderCompassDisturbed")));
    EXPECT_FALSE(visible(QStringLiteral("finderNoCompass")));
    // The arrow is relative to the way the device faces. With a bearing of about 45 and a heading
    // of 90 it points about 45 degrees to the left.
    EXPECT_NEAR(ctl->arrowAngle(), normaliseDegrees(*ctl->reading().bearing - 90), 1e-9);
    shoot(QStringLiteral("compass-disturbed"));

    // choose() takes the place in the list and not the user id. Place 0 is Bram, whose 600 seconds
    // make him recent.
    ctl->choose(0);
    EXPECT_EQ(ctl->trust(), QStringLiteral("recent"));
    EXPECT_EQ(text(QStringLiteral("finderFreshness")).isEmpty(), false);
    shoot(QStringLiteral("recent"));
}

TEST_F(TeammateFinderScreenTest, StaleDistrictAndNothingKnown)
{
    // One person for each case: an old gps fix, an area of 12400 m seen 600 seconds ago, and
    // somebody without a position.
    answer({ person(5, QStringLiteral("Cor"), near(7200)), person(6, QStringLiteral("Dirk"), near(600, 12400), QStringLiteral("area")),
        person(7, QStringLiteral("Eva"), std::nullopt) });
    open(QStringLiteral("99"));
    ASSERT_TRUE(positioned());
    EXPECT_EQ(ctl->chosen()->userId, 5) << "an id not listed chooses the first";
    // Falling back to the first person is silent. The note about somebody lost is for a person who
    // had been chosen and then left.
    EXPECT_TRUE(ctl->note().isEmpty());
    EXPECT_EQ(ctl->trust(), QStringLiteral("stale"));
    shoot(QStringLiteral("stale"));
    ctl->choose(1);
    // An area has no exact point, so the distance is marked as approximate.
    EXPECT_TRUE(ctl->distanceText().startsWith(QStringLiteral("~")));
    EXPECT_TRUE(ctl->freshnessText().contains(QStringLiteral("within about 12 km of the middle, 10 min ago.")));
    shoot(QStringLiteral("district"));
    ctl->choose(2);
    EXPECT_EQ(ctl->distanceText(), QStringLiteral("—"));
    EXPECT_FALSE(ctl->hasArrow());
    EXPECT_EQ(ctl->freshnessText(), QStringLiteral("Nothing has reached us about where Eva is."));
    shoot(QStringLiteral("nothing"));
}

TEST_F(TeammateFinderScreenTest, RefreshesKeepWhatWasKnownAndNameWhoLeft)
{
    answer({ person(3, QStringLiteral("Bram"), near(30)), person(4, QStringLiteral("Anna"), near(30)) });
    // The second load gets a reply that cannot be read, which the screen reports in the same way
    // as a server out of reach.
    service->answers.push_back([]() -> FinderTargets { throw FormatError(QStringLiteral("\"targets\" is not a list")); });
    answer({ person(4, QStringLiteral("Anna"), near(30)) });
    open();
    EXPECT_EQ(ctl->chosen()->userId, 3);
    // Bram is chosen outright, so his leaving later concerns a choice the user made.
    ctl->choose(0);
    zt::runUntilDone(ctl->load());
    EXPECT_EQ(ctl->note(), QStringLiteral("Could not reach the server. Showing what was last known."));
    EXPECT_EQ(ctl->targets().size(), 2) << "the last list stays";
    EXPECT_TRUE(visible(QStringLiteral("finderNote")));
    shoot(QStringLiteral("unreachable"));
    zt::runUntilDone(ctl->load());
    // The third answer lists Anna alone. The note names Bram from the earlier list, as the new one
    // no longer knows him, and the choice passes to Anna.
    EXPECT_EQ(ctl->note(), QStringLiteral("You can no longer be walked to Bram."));
    EXPECT_EQ(ctl->chosen()->userId, 4);
}

TEST_F(TeammateFinderScreenTest, NobodyRefusedAndTheCapabilityGone)
{
    // Nothing is queued, so the service gives its initial answer, an empty list.
    open();
    EXPECT_TRUE(visible(QStringLiteral("finderNobody")));
    shoot(QStringLiteral("nobody"));
    host = {};

    service->answers.push_back([]() -> FinderTargets { throw FinderNotAllowed(); });
    open();
    EXPECT_TRUE(ctl->notAllowed());
    EXPECT_TRUE(visible(QStringLiteral("finderNotAllowed")));
    shoot(QStringLiteral("not-allowed"));
    // Taken after the refusal. The number must not rise during the wait, as the screen has no
    // reason to go on asking.
    const int asked = service->asked;
    QTest::qWait(50);
    EXPECT_EQ(service->asked, asked);
    host = {};

    // Needed after the refusal, which the service would otherwise repeat to the new window.
    answer({ person(3, QStringLiteral("Bram"), near(30)) });
    open();
    ASSERT_FALSE(ctl->notAllowed());
    // The operator takes the finder away: the capability controller's notification ends it.
    zt::runUntilDone(
        prefs.service->setStringValue(QStringLiteral("app_permissions"), QStringLiteral(R"({"location_find_teammate": false})")));
    ctl->capabilitiesChanged();
    EXPECT_TRUE(ctl->notAllowed());
    // The people are dropped along with the right to see them, and not just covered by the notice.
    EXPECT_TRUE(ctl->targets().isEmpty());
}

} // namespace
