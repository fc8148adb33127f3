// Where the channel's voices play: the audio route and the speech ducker act on the session's own
// renderers, heard on the test audio server's outputs while the panel's talking bot talks.
#include "media_session_fixture.h"

#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/session_audio_renderers.h"
#include "recorded_level.h"
#include "security/cli_009/cli_009_channel_audio_ducker.h"

#include <QProcess>

using namespace zelmor;
using namespace zelmor::testing;
using Access = zelmor::SocketServiceTestAccess;

namespace {

QString pactl(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), args);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A second output of the test audio server, named like a USB headset, for one test.
class ChannelAudioOutputTest : public MediaSessionPanelTest
{
protected:
    void TearDown() override
    {
        MediaSessionPanelTest::TearDown();
        if (!module.isEmpty())
            pactl({ QStringLiteral("unload-module"), module });
    }
    // The level on an output's monitor, once it carries sound (a moved stream takes a moment).
    static double settledDb(const QString &sink, bool expectSound)
    {
        for (int i = 0; i < 10 && (recordedDb(sink + ".monitor", 300) > -60) != expectSound; ++i)
            QThread::msleep(100);
        return recordedDb(sink + ".monitor", 1200);
    }
    QString module;
};

} // namespace

TEST_F(ChannelAudioOutputTest, TheChosenOutputCarriesTheChannelAndSpeechLowersItOnce)
{
    module = pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=zsecond"),
        QStringLiteral("sink_properties=device.description=Second_USB_Headset") });
    ASSERT_FALSE(module.isEmpty()) << "pactl could not load a second sink (run under scripts/with-test-env)";
    AudioRouteController route(makeQtAudioOutputDevices(), neighbours->renderers);
    route.setPreferAccessories(false);

    const QJsonObject bot = addBot({ { "kind", "talking" }, { "channel_id", kDispatch }, { "name", "Tone bot" }, { "talking", true } });
    const QString botProducer = bot.value("producer_id").toString();
    connect();
    ASSERT_TRUE(joinAndSettle());
    ASSERT_TRUE(pump([&] { return Access::rendererPlaying(*service, botProducer); }));
    EXPECT_EQ(neighbours->renderers->size(), 1) << "the session's renderer never reached the channel's renderers";
    EXPECT_GT(settledDb("zsink", true), -20.0) << "the bot is not heard on the default output";

    std::optional<AudioOutputOption> second;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &option : runUntilDone(route.availableOutputs()))
            if (option.deviceId == QStringLiteral("zsecond"))
                second = option;
        return second.has_value();
    })) << "the second output never showed up";
    runUntilDone(route.choose(*second));
    const double onSecond = settledDb("zsecond", true);
    EXPECT_GT(onSecond, -20.0) << "the chosen output does not carry the bot";
    EXPECT_LT(settledDb("zsink", false), -60.0) << "the bot still plays on the first output";

    // Two overlapping speeches: lowered at the first, restored once at the end of the last.
    Cli009RendererChannelAudioDucker ducker([renderers = neighbours->renderers] { return renderers; });
    double ducked = 0;
    double stillDucked = 0;
    bool outerEnded = false;
    auto outer = [&]() -> QCoro::Task<> {
        co_await ducker.runWhileDucked([&]() -> QCoro::Task<> {
            auto inner = [&]() -> QCoro::Task<> {
                co_await ducker.runWhileDucked([&]() -> QCoro::Task<> {
                    ducked = recordedDb(QStringLiteral("zsecond.monitor"), 1200);
                    co_return;
                });
            };
            co_await inner();
            stillDucked = neighbours->renderers->volume();
        });
        outerEnded = true;
    };
    runUntilDone(outer());
    ASSERT_TRUE(outerEnded);
    EXPECT_NEAR(ducked, onSecond + 20 * std::log10(Cli009RendererChannelAudioDucker::duckedVolume), 3.0);
    EXPECT_DOUBLE_EQ(stillDucked, Cli009RendererChannelAudioDucker::duckedVolume) << "the inner end restored the volume";
    EXPECT_NEAR(settledDb("zsecond", true), onSecond, 3.0) << "the channel was not restored";
}
