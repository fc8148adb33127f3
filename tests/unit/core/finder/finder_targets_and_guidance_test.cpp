/*
 * Follows the finder from the server's answer to the words on screen. readFinderTargets turns the
 * JSON into targets, FinderGuidance combines a target's position with the user's own position and
 * heading into a reading and labels, and HeadingSource works out that heading from gravity and the
 * magnetic field and emits it as a signal. Missing values are mostly tolerated, while many values
 * of the wrong type throw FormatError. The tables concentrate on the values where an outcome
 * changes.
 */
#include "core/finder/finder_guidance.h"
#include "core/finder/finder_service.h"
#include "core/sensors/heading_source.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using namespace zelmor;

namespace {

// Text that does not parse becomes an invalid QVariant without any error, so a typing mistake in a
// body shows up only through the checks that follow.
QVariant json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).toVariant();
}

TEST(FinderTargetsReading, ReadsTargetsWithTheirRules)
{
    // Three of the seven entries survive: id 0, the entry without an id, the bare number and the
    // bare text are skipped without failing the rest. Fractions are cut off, not rounded, so id
    // 7.9 reads as 7 and an age of 12.9 as 12.
    const FinderTargets read = readFinderTargets(json(R"({"data": {"may_track": true, "beacon": null, "targets": [
        {"user_id": 7.9, "name": "Ana", "scope": "Team A", "position": {"lat": 52.1, "lng": 5.2, "age_seconds": 12.9, "accuracy_m": 8, "source": "gps", "observed_by": 2}},
        {"user_id": 8, "name": "   ", "position": {"lat": "52.1", "lng": 5.2, "source": "area"}},
        {"user_id": 9, "name": "Bo"},
        {"user_id": 0, "name": "Zero"},
        {"name": "No id"},
        3, "text"]}})"));
    ASSERT_EQ(read.targets.size(), 3);
    const FinderTarget &ana = read.targets[0];
    EXPECT_EQ(ana.userId, 7);
    EXPECT_EQ(ana.scope, QStringLiteral("Team A"));
    ASSERT_TRUE(ana.position);
    EXPECT_EQ(ana.position->ageSeconds, 12);
    EXPECT_EQ(ana.position->accuracyMetres, 8.0);
    const FinderTarget &blank = read.targets[1];
    EXPECT_EQ(blank.name, QStringLiteral("Unknown"));
    EXPECT_FALSE(blank.position) << "a lat held as text is no position";
    // The source is kept on the target even though the position that carried it was rejected, and
    // "area" is what makes this a district.
    EXPECT_TRUE(blank.isADistrict());
    EXPECT_FALSE(read.targets[2].position);
    EXPECT_FALSE(read.targets[2].source);

    // A list where an object is expected reads as no targets, not as an error.
    EXPECT_TRUE(readFinderTargets(json(R"({"data": [1, 2]})")).targets.isEmpty());
    EXPECT_TRUE(readFinderTargets(json(R"({"data": {"targets": []}})")).targets.isEmpty()) << "no beacon is accepted";
    // An accuracy that was not sent stays unset; 0 would claim a perfect fix.
    EXPECT_FALSE(readFinderTargets(json(R"({"data": {"targets": [{"user_id": 1, "position": {"lat": 1, "lng": 2}}]}})"))
                     .targets[0]
                     .position->accuracyMetres);
}

// Each body breaks one field. The line between skipping and throwing is fine: a missing user_id
// drops the entry, but one held as text throws, and a latitude held as text only loses the
// position, while an accuracy held as text throws.
TEST(FinderTargetsReading, WrongTypesAreAFormatError)
{
    for (const char *body : { R"({"data": {"targets": {"a": 1}}})", R"({"data": {"targets": [{"user_id": "7"}]}})",
             R"({"data": {"targets": [{"user_id": 7, "name": 5}]}})", R"({"data": {"targets": [{"user_id": 7, "scope": []}]}})",
             R"({"data": {"targets": [{"user_id": 7, "position": {"lat": 1, "lng": 2, "source": 1}}]}})",
             R"({"data": {"targets": [{"user_id": 7, "position": {"lat": 1, "lng": 2, "accuracy_m": "8"}}]}})",
             R"({"data": {"targets": [{"user_id": 7, "position": {"lat": 1, "lng": 2, "observed_by": "x"}}]}})",
             R"({"data": {"targets": [], "beacon": {"peers": {}}}})", R"({"data": {"targets": [], "beacon": {"mine": [1]}}})",
             R"({"data": {"targets": [], "beacon": {"rotates_in_seconds": "60"}}})" }) {
        EXPECT_THROW(readFinderTargets(json(body)), FormatError) << body;
    }
}

TEST(FinderGuidanceTables, BearingsDistancesAndNormalising)
{
    struct Case
    {
        double lat2;
        double lng2;
        double bearing;
    };
    // From the origin, one degree in each compass direction gives an exact bearing. The last case,
    // a target at the user's own spot, must give 0 rather than something undefined.
    for (const Case c : { Case { 1, 0, 0 }, Case { 0, 1, 90 }, Case { -1, 0, 180 }, Case { 0, -1, 270 }, Case { 0, 0, 0 } })
        EXPECT_NEAR(bearingDegrees(0, 0, c.lat2, c.lng2), c.bearing, 1e-9) << c.lat2 << "," << c.lng2;
    // One degree of latitude is about 6 371 000 × π / 180 = 111 195 m; the 50 m leave room for a
    // slightly different earth radius.
    EXPECT_NEAR(distanceMetres(10, 20, 11, 20), 111'195, 50);
    // Results lie from 0 up to but not including 360: −30 gains a turn to become 330, and 720
    // loses two to become 0.
    EXPECT_DOUBLE_EQ(normaliseDegrees(-30), 330);
    EXPECT_DOUBLE_EQ(normaliseDegrees(720), 0);
}

TEST(FinderGuidanceTables, ReadingTrustAndRelativeBearing)
{
    // Keeps the place and accuracy fixed, so that age alone decides the trust in the table below.
    const auto at = [](qint64 age) { return TargetPosition { 0.001, 0.0, age, 5.0 }; };
    struct Case
    {
        qint64 age;
        FinderTrust trust;
    };
    // Both limits belong to the fresher side: 60 s is still live and 900 s still recent.
    for (const Case c : { Case { 60, FinderTrust::live }, Case { 61, FinderTrust::recent }, Case { 900, FinderTrust::recent },
             Case { 901, FinderTrust::stale } })
        EXPECT_EQ(FinderGuidance::read(std::nullopt, 0, 0, at(c.age)).trust, c.trust) << c.age;

    // One missing coordinate is enough to lose the reading, even with a heading and a fresh
    // target.
    EXPECT_EQ(FinderGuidance::read(10, std::nullopt, 0, at(0)).trust, FinderTrust::nothing) << "no own position";
    EXPECT_FALSE(FinderGuidance::read(10, std::nullopt, 0, at(0)).bearing);
    // With a position but no heading there is nothing to turn the bearing against, so the relative
    // one stays empty.
    EXPECT_FALSE(FinderGuidance::read(std::nullopt, 0, 0, at(0)).relativeBearing);

    // Bearing 10 from a heading of 350: 20 to the right.
    const double lat = std::cos(10 * M_PI / 180) * 0.01;
    // The offsets are tiny and start at the equator, where a degree of longitude is as long as one
    // of latitude, so the angle built here is also the real bearing.
    const double lng = std::sin(10 * M_PI / 180) * 0.01;
    const FinderReading r = FinderGuidance::read(350, 0, 0, TargetPosition { lat, lng, 0, std::nullopt });
    // 10 − 350 is −340, which a full turn brings back to 20; unnormalised, it would send the user
    // the long way round.
    EXPECT_NEAR(*r.relativeBearing, 20, 1e-6);
}

TEST(FinderGuidanceTables, AgeAndDistanceWording)
{
    // Units are cut down to whole numbers, never rounded up: 50 s is 0 min, 3599 s is 59 min and
    // 86 340 s is 23 h. The switch from "just now" lies between 44 and 50 s.
    const std::pair<qint64, const char *> ages[] = { { 44, "just now" }, { 50, "0 min ago" }, { 59 * 60 + 59, "59 min ago" },
        { 3600, "1 h ago" }, { 23 * 3600 + 59 * 60, "23 h ago" }, { 24 * 3600, "1 d ago" } };
    for (const auto &[age, text] : ages)
        EXPECT_EQ(FinderGuidance::ageLabel(age), QString::fromUtf8(text)) << age;
    struct Case
    {
        double metres;
        std::optional<double> accuracy;
        const char *text;
    };
    // Distances below a kilometre are rounded to tens, with 10 m as the least: 24 gives 20, 25
    // gives 30 and 0 gives 10. An accuracy of 80 m makes the step coarser, so 140 becomes 150,
    // while 50 m leaves 24 at 20. The unit is chosen before rounding, which is why 999 reads "1000
    // m" and not "1.0 km".
    for (const Case c : { Case { 0, {}, "10 m" }, Case { 24, {}, "20 m" }, Case { 25, {}, "30 m" }, Case { 140, 80, "150 m" },
             Case { 999, {}, "1000 m" }, Case { 1000, {}, "1.0 km" }, Case { 1534, {}, "1.5 km" }, Case { 24, 50, "20 m" } })
        EXPECT_EQ(FinderGuidance::distanceLabel(c.metres, c.accuracy), QString::fromUtf8(c.text)) << c.metres;
}

TEST(HeadingSourceTables, HeadingFromVectorsAndPlausibility)
{
    // Device flat, screen up (gravity reading +z), top pointing north: the field points north and down.
    const auto flatNorth = headingFromVectors(0, 30, -40, 0, 0, 9.8);
    ASSERT_TRUE(flatNorth);
    EXPECT_NEAR(*flatNorth, 0, 1e-6);
    // With the top pointing east, north lies to the device's left, so the horizontal part of the
    // field moves to −x.
    const auto flatEast = headingFromVectors(-30, 0, -40, 0, 0, 9.8);
    ASSERT_TRUE(flatEast);
    EXPECT_NEAR(*flatEast, 90, 1e-6);
    // Without a horizontal part of the field, or without gravity to define up, no direction
    // exists. The result is empty because 0 would read as due north.
    EXPECT_FALSE(headingFromVectors(0, 0, 40, 0, 0, 9.8)) << "gravity parallel to the field";
    EXPECT_FALSE(headingFromVectors(0, 30, -40, 0, 0, 0));

    struct Case
    {
        double strength;
        bool plausible;
    };
    // The upper limit is exclusive, as 74.9 passes and 75 does not. An implausible field still
    // yields a reading and is only marked, and each case has its own source so that no earlier
    // vector is smoothed into it.
    for (const Case c : { Case { 80, false }, Case { 20, false }, Case { 50, true }, Case { 75, false }, Case { 74.9, true } }) {
        HeadingSource source;
        std::optional<HeadingReading> last;
        QObject::connect(&source, &HeadingSource::reading, [&last](const HeadingReading &r) { last = r; });
        source.onAcceleration(0, 0, 9.8);
        EXPECT_FALSE(last) << "no field yet";
        // 0.6² + 0.8² = 1, so the vector is exactly as long as the strength under test while its
        // direction stays the same.
        source.onMagneticField(0, c.strength * 0.6, -c.strength * 0.8);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->plausible, c.plausible) << c.strength;
    }
}

// Averaging 359 and 1 as plain numbers gives 180, due south; smoothing has to work across the jump
// at north.
TEST(HeadingSourceTables, SmoothingAcrossNorthSettlesNearZero)
{
    HeadingSource source;
    std::optional<HeadingReading> last;
    QObject::connect(&source, &HeadingSource::reading, [&last](const HeadingReading &r) { last = r; });
    source.onAcceleration(0, 0, 9.8);
    // The field vector alone swings between 359° and 1°; the gravity stays.
    for (int i = 0; i < 40; ++i) {
        const double heading = (i % 2 == 0 ? 359.0 : 1.0) * M_PI / 180.0;
        // Heading h: field (−sin h, cos h) horizontally, after the smoothing of the vector too.
        source.onMagneticField(-30 * std::sin(heading), 30 * std::cos(heading), -40);
        ASSERT_TRUE(last);
        // Measures the short way round, so 359.5 and 0.5 both count as half a degree from north.
        const double fromNorth = std::min(last->heading, 360 - last->heading);
        EXPECT_LT(fromNorth, 2.0) << i << " " << last->heading;
    }
}

} // namespace
