/*
 * Checks VoiceTrace, which turns an event into an ordered list of named values, keeps it in a
 * bounded history and writes it to the log as one JSON line. The fixture puts a virtual clock in
 * place and captures the log, so tests can compare the stored record with the exact text written.
 * The last test needs neither: it checks how readFlow totals audio figures from media statistics
 * of different shapes.
 */
#include "core/services/audio/voice_trace.h"

#include "core/time/clock.h"

#include "log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <limits>

using namespace zelmor;

namespace {

class VoiceTraceTest : public ::testing::Test
{
protected:
    // VoiceTrace is reached through static calls, so without a reset the records and the time
    // origin of an earlier test would carry over. SetUp runs after the members below are built, so
    // the reset already happens under the virtual clock.
    void SetUp() override { VoiceTrace::resetForTests(); }
    static QStringList keys(const VoiceTrace::Record &record)
    {
        QStringList k;
        for (const auto &f : record)
            k << f.first;
        return k;
    }
    VirtualClock clock { QDateTime(QDate(2026, 5, 1), QTime(9, 30, 0, 250), Qt::UTC) };
    ScopedClock scoped { clock };
    zelmor::testing::LogCapture log { "zelmor.voice" };
};

} // namespace

TEST_F(VoiceTraceTest, RecordsCountFromTheFirstAndFollowTheMonotonicClock)
{
    VoiceTrace::event(QStringLiteral("app.started"), { { QStringLiteral("platform"), QStringLiteral("device") } });
    clock.advance(1234);
    // The elapsed time must come from the advances alone, 1234 + 1 = 1235, while the wall value
    // shows the new date plus the last millisecond.
    clock.setWallTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)); // wall jumps back
    clock.advance(1);
    VoiceTrace::event(QStringLiteral("floor.pressed"));

    const auto recent = VoiceTrace::recent();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0][0].second.toLongLong(), 0);
    EXPECT_EQ(recent[1][0].second.toLongLong(), 1235);
    EXPECT_EQ(keys(recent[1]), (QStringList { QStringLiteral("at_ms"), QStringLiteral("wall"), QStringLiteral("what") }));
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines()[0], QStringLiteral(R"({"at_ms":0,"wall":"2026-05-01T09:30:00.250Z","what":"app.started","platform":"device"})"));
    EXPECT_EQ(log.lines()[1], QStringLiteral(R"({"at_ms":1235,"wall":"2020-01-01T00:00:00.001Z","what":"floor.pressed"})"));
}

TEST_F(VoiceTraceTest, FieldsNamedLikeBaseKeysReplaceThemInPlace)
{
    // The given 77 takes over the value of at_ms, which keeps its first place. The other fields
    // follow the base keys in the order given, and an invalid QVariant is written as null.
    VoiceTrace::event(QStringLiteral("lifecycle.phase"),
        { { QStringLiteral("phase"), QStringLiteral("joining") }, { QStringLiteral("at_ms"), 77 },
            { QStringLiteral("nested"), QVariantList { 1, QStringLiteral("two"), QVariant() } } });
    const auto record = VoiceTrace::recent().last();
    EXPECT_EQ(keys(record),
        (QStringList {
            QStringLiteral("at_ms"), QStringLiteral("wall"), QStringLiteral("what"), QStringLiteral("phase"), QStringLiteral("nested") }));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral(R"({"at_ms":77,)")));
    EXPECT_TRUE(log.lines().last().endsWith(QStringLiteral(R"("phase":"joining","nested":[1,"two",null]})")));
}

TEST_F(VoiceTraceTest, UnencodableRecordLogsTheShortLineButKeepsTheRecord)
{
    // JSON has no infinity, so the line falls back to the event name and a marker. The history
    // still holds all four entries: at_ms, wall, what and level.
    VoiceTrace::event(QStringLiteral("flow.at_press"), { { QStringLiteral("level"), std::numeric_limits<double>::infinity() } });
    EXPECT_EQ(log.lines().last(), QStringLiteral(R"({"what":"flow.at_press","encode_failed":true})"));
    EXPECT_EQ(VoiceTrace::recent().last().size(), 4);
}

TEST_F(VoiceTraceTest, HistoryKeepsTheLast300)
{
    // Events 0 to 300 are one more than fits, so event 0 drops out and the oldest one left carries
    // 1.
    for (int i = 0; i < 301; ++i)
        VoiceTrace::event(QStringLiteral("e"), { { QStringLiteral("i"), i } });
    const auto recent = VoiceTrace::recent();
    ASSERT_EQ(recent.size(), 300);
    EXPECT_EQ(recent.first().last().second.toInt(), 1);
    EXPECT_EQ(recent.last().last().second.toInt(), 300);
}

TEST_F(VoiceTraceTest, FlowInsideATraceFieldIsEncodedAsItsJson)
{
    VoiceFlow flow;
    // Figures that were not set must come out as null rather than 0, which keeps "not reported"
    // apart from "nothing received".
    flow.bytes = 1500;
    VoiceTrace::event(QStringLiteral("flow.at_release"), { { QStringLiteral("flow"), QVariant::fromValue(flow) } });
    EXPECT_TRUE(log.lines().last().endsWith(
        QStringLiteral(R"("flow":{"samples_seconds":null,"audio_energy":null,"audio_level":null,"bytes":1500,"packets":null}})")));
}

TEST(VoiceFlow, ReadsFiguresFromAnyShapeOfReport)
{
    EXPECT_FALSE(VoiceTrace::readFlow(QVariant()).isCarrying());
    EXPECT_FALSE(VoiceTrace::readFlow(QVariant()).bytes.has_value());

    // Bytes add up to 1000 + 500 + 200 = 1700: a numeric string counts, as does an entry without a
    // kind, but the video and candidate-pair entries do not. Packets are 10 + 2, with the
    // unreadable string passed over. Samples are 1.5 + 0.5, the second found inside nested objects
    // and arrays.
    const auto report = QJsonDocument::fromJson(R"([
        {"id": "in1", "type": "inbound-rtp", "kind": "audio", "bytesReceived": 1000, "packetsReceived": 10, "audioLevel": 0.2},
        {"id": "in2", "type": "inbound-rtp", "bytesReceived": "500", "packetsReceived": "not a number"},
        {"id": "v", "type": "inbound-rtp", "kind": "video", "bytesReceived": 99999},
        {"id": "src", "type": "media-source", "totalSamplesDuration": 1.5, "totalAudioEnergy": 0.25},
        {"nested": {"deeper": [{"type": "track", "totalSamplesDuration": 0.5, "audioLevel": 0.7}]}},
        {"type": "media-source"},
        {"type": "outbound-rtp", "kind": "audio", "bytesSent": 200, "packetsSent": 2},
        {"type": "candidate-pair", "bytesSent": 5}
    ])")
                            .array();
    const VoiceFlow flow = VoiceTrace::readFlow(QVariant::fromValue(report));
    EXPECT_EQ(flow.bytes, 1700.0);
    EXPECT_EQ(flow.packets, 12.0);
    EXPECT_EQ(flow.samplesSeconds, 2.0);
    EXPECT_EQ(flow.audioEnergy, 0.25);
    EXPECT_EQ(flow.audioLevel, 0.7) << "the last level seen; an entry without one keeps it";
    EXPECT_TRUE(flow.isCarrying());

    // A typed entry inside a variant list must be read like a JSON object of the same type.
    const VoiceStatsEntry entry { QStringLiteral("o1"), QStringLiteral("outbound-rtp"), { { QStringLiteral("bytesSent"), 1200 } } };
    EXPECT_EQ(VoiceTrace::readFlow(QVariantList { QVariant::fromValue(entry) }).bytes, 1200.0);
}
