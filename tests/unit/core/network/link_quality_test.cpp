/*
 * Checks how connection statistics are turned into a reading with a quality, a road, a round trip
 * and a loss, and how such readings are graded, compared and put into words. JSON texts become
 * QVariant trees, LinkWatch::read reduces each to one reading, and its text form is compared, so
 * one string covers all parts of the result. The grading table then tests the limits directly,
 * without any statistics around them. The remaining tests fix equality, the parsing of wire words
 * and the sentences about a peer.
 */
#include "core/network/link_quality.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Accepts an array or an object at the top level, giving a list or a map, because the statistics
// arrive in both shapes.
QVariant json(const char *text)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray(text), &error);
    // EXPECT does not stop the test, so broken JSON in a row is reported with its text and the
    // remaining rows still run.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.toVariant();
}

} // namespace

TEST(LinkWatch, ReadsStatisticsInEveryShape)
{
    struct Case
    {
        const char *name;
        // The order of entries matters here: a pair may come before or after the candidate it
        // refers to by id.
        const char *stats;
        const char *text;
    };
    // Loss is lost / (lost + delivered): 2 lost and 98 sent give 2 / 100 = 2.0 %. On udp that is
    // below the 4 % limit and good, on a relay it is above 1.5 % and weak. Round trips come in
    // seconds, as number or string, so "0.25" reads as 250 ms. In the first row the candidate is
    // both TCP and a relay, and tcp is the road reported.
    const Case cases[] = {
        { "a selected pair later wins over an earlier nominated one",
            R"([{"type":"local-candidate","id":"L1","protocol":"udp","candidateType":"host"},
             {"type":"local-candidate","id":"L2","protocol":"TCP","candidateType":"relay"},
             {"type":"candidate-pair","nominated":true,"localCandidateId":"L1","currentRoundTripTime":0.05},
             {"type":"candidate-pair","selected":true,"localCandidateId":"L2","currentRoundTripTime":0.1}])",
            "link good/tcp rtt=100ms loss=0.0%" },
        { "the remote-inbound round trip wins over the pair's; loss 2 of 98 on udp is still good",
            R"({"p":{"type":"candidate-pair","state":"succeeded","localCandidateId":"c","currentRoundTripTime":0.1},
             "c":{"type":"local-candidate","protocol":"udp","candidateType":"srflx"},
             "r":{"type":"remote-inbound-rtp","packetsLost":2,"packetsSent":"98","roundTripTime":"0.25"}})",
            "link good/udp rtt=250ms loss=2.0%" },
        { "loss 2 of 98 on a relay is weak",
            R"([{"type":"local-candidate","id":"c","protocol":"udp","candidateType":"relay"},
             {"type":"candidate-pair","selected":true,"localCandidateId":"c","totalRoundTripTime":0.02},
             {"type":"remote-inbound-rtp","packetsLost":2,"packetsReceived":98}])",
            "link weak/relay rtt=20ms loss=2.0%" },
        { "report objects with a map of values",
            R"([{"type":"local-candidate","id":"c","values":{"protocol":"udp","candidateType":"host"}},
             {"type":"candidate-pair","id":"p","values":{"selected":true,"localCandidateId":"c","currentRoundTripTime":0.9}}])",
            "link bad/udp rtt=900ms loss=0.0%" },
        { "a connected transport alone, no pair", R"({"type":"transport","iceState":"completed"})", "link good/ rtt=0ms loss=0.0%" },
        { "no pair and no connected transport", R"([{"type":"transport","dtlsState":"connecting","iceState":"connected"}])",
            "link good/ rtt=0ms loss=0.0% (not connected)" },
        { "the pair's own protocol when the candidate is unknown; a zero sent count is no loss",
            R"([{"type":"candidate-pair","selected":true,"protocol":"tcp","localCandidateId":"gone"},
             {"type":"remote-inbound-rtp","packetsLost":5,"packetsSent":0}])",
            "link good/tcp rtt=0ms loss=0.0%" },
        { "nothing at all", "[]", "link good/ rtt=0ms loss=0.0% (not connected)" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(LinkWatch::read(json(c.stats)).toString(), QString::fromLatin1(c.text)) << c.name;
}

TEST(LinkWatch, GradesByRoadThresholds)
{
    struct Case
    {
        LinkRoad road;
        int rtt;
        double loss;
        LinkQuality quality;
    };
    // The rows sit on both sides of each limit, and a value equal to the limit already falls into
    // the worse grade. udp and unknown turn weak at 300 ms or 4 % and bad at 800 ms or 12 %; relay
    // and tcp at 200 ms or 1.5 % and at 500 ms or 6 %. One value over its limit is enough, as 0 ms
    // with 12 % on udp is bad.
    const Case cases[] = {
        { LinkRoad::udp, 299, 0, LinkQuality::good },
        { LinkRoad::udp, 300, 0, LinkQuality::weak },
        { LinkRoad::unknown, 0, 3.99, LinkQuality::good },
        { LinkRoad::unknown, 0, 4, LinkQuality::weak },
        { LinkRoad::udp, 799, 11.9, LinkQuality::weak },
        { LinkRoad::udp, 800, 0, LinkQuality::bad },
        { LinkRoad::udp, 0, 12, LinkQuality::bad },
        { LinkRoad::relay, 199, 1.49, LinkQuality::good },
        { LinkRoad::relay, 200, 0, LinkQuality::weak },
        { LinkRoad::tcp, 0, 1.5, LinkQuality::weak },
        { LinkRoad::tcp, 499, 5.9, LinkQuality::weak },
        { LinkRoad::tcp, 500, 0, LinkQuality::bad },
        { LinkRoad::relay, 0, 6, LinkQuality::bad },
    };
    for (const auto &c : cases)
        EXPECT_EQ(LinkWatch::grade(c.road, c.rtt, c.loss), c.quality)
            << linkRoadWire(c.road).toStdString() << " " << c.rtt << " ms " << c.loss << " %";
}

TEST(LinkReading, EqualityIgnoresRoundTripAndLoss)
{
    // a and b differ only in round trip (300 and 450) and loss (1.0 and 3.0), so small changes in
    // the measured numbers do not make a new reading.
    const LinkReading a { LinkQuality::weak, LinkRoad::udp, 300, 1.0, true };
    const LinkReading b { LinkQuality::weak, LinkRoad::udp, 450, 3.0, true };
    EXPECT_EQ(a, b);
    // Equal readings must hash alike, or QHash and QSet would treat them as different keys.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, (LinkReading { LinkQuality::weak, LinkRoad::udp, 300, 1.0, false }));
    EXPECT_NE(a, (LinkReading { LinkQuality::weak, LinkRoad::tcp, 300, 1.0, true }));
}

TEST(LinkWire, WordsBothWays)
{
    // Spaces around a word are ignored, but letter case counts: "Bad" is not "bad".
    EXPECT_EQ(linkQualityFromWire(QStringLiteral(" quiet ")), LinkQuality::quiet);
    EXPECT_EQ(linkQualityFromWire(QStringLiteral("bad")), LinkQuality::bad);
    EXPECT_EQ(linkQualityFromWire(QStringLiteral("Bad")), std::nullopt);
    EXPECT_EQ(linkQualityFromWire(QString()), std::nullopt);
    EXPECT_EQ(linkRoadFromWire(QStringLiteral(" relay")), LinkRoad::relay);
    // An unrecognised road has a value of its own, unknown, whereas an unrecognised quality gives
    // nullopt.
    EXPECT_EQ(linkRoadFromWire(QStringLiteral("tls")), LinkRoad::unknown);
}

TEST(LinkWords, AboutAPeer)
{
    // A good link gives no sentence at all, so callers have to handle the empty optional. In the
    // next check the spaces around the name are trimmed.
    EXPECT_EQ(LinkWords::about(QStringLiteral("  Sara "), LinkQuality::good), std::nullopt);
    EXPECT_EQ(LinkWords::about(QStringLiteral("  Sara "), LinkQuality::weak), QStringLiteral("Sara's network is weak"));
    EXPECT_EQ(LinkWords::about(QStringLiteral(" "), LinkQuality::bad), QStringLiteral("They's network is very weak"));
    EXPECT_EQ(LinkWords::about(QStringLiteral("Omid"), LinkQuality::quiet), QStringLiteral("Omid is reconnecting\u2026"));
}
