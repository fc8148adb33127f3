/*
 * Checks how output devices become routes, which route is picked and when it is applied again. The
 * test edits the device list in place, awaits a controller call and reads the current route and
 * the moves that reached FakeRenderers, where no device id stands for the default output. The last
 * test gives the controller the sound server's real outputs, but the moves still end in the fake
 * renderers.
 */
#include "core/services/audio/audio_route_controller.h"

#include "core/helper/errors/errors.h"
#include "core/services/audio/channel_audio_renderers.h"

#include "audio_device_lock.h"
#include "coro_test.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace zelmor {
namespace {

using testing::runUntilDone;

class FakeRenderers final : public ChannelAudioRenderers
{
public:
    // A move to the default output is kept as an empty entry, so it differs from no move at all.
    void setOutputDevice(const std::optional<QString> &deviceId) override { moves.append(deviceId); }
    QCoro::Task<> setVolume(double volume) override
    {
        volumes.append(volume);
        co_return;
    }
    QList<std::optional<QString>> moves;
    QList<double> volumes;
};

// Shares its list with the test, so an edit is seen at the next outputs() call. The tests never
// call onChange; they ask the controller again themselves.
class FakeDevices final : public AudioOutputDevices
{
public:
    explicit FakeDevices(std::shared_ptr<QList<AudioOutputDevice>> list)
        : list(std::move(list))
    { }
    QList<AudioOutputDevice> outputs() override { return *list; }
    void watch(std::function<void()> changed) override { onChange = std::move(changed); }
    void unwatch() override { onChange = nullptr; }
    std::shared_ptr<QList<AudioOutputDevice>> list;
    std::function<void()> onChange;
};

class AudioRouteTest : public ::testing::Test
{
protected:
    // Members are initialized in the order they are declared, so the list and the renderers must
    // stand before the controller that is built from them.
    std::shared_ptr<QList<AudioOutputDevice>> devices = std::make_shared<QList<AudioOutputDevice>>();
    std::shared_ptr<FakeRenderers> renderers = std::make_shared<FakeRenderers>();
    AudioRouteController route { std::make_unique<FakeDevices>(devices), renderers };
};

TEST_F(AudioRouteTest, OutputsAreClassifiedByTheirLabels)
{
    *devices = { { QStringLiteral("builtin"), QStringLiteral("Built-in Audio Analog Stereo") }, { QStringLiteral("empty"), QString() } };
    // Neither the built-in output nor the one without a label becomes an option of its own; the
    // two options without a device id are all there is.
    auto options = runUntilDone(route.availableOutputs());
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0], (AudioOutputOption { AudioRoute::earpiece, QStringLiteral("Phone earpiece"), std::nullopt }));
    EXPECT_EQ(options[1], (AudioOutputOption { AudioRoute::speaker, QStringLiteral("Loudspeaker"), std::nullopt }));

    *devices = { { QStringLiteral("u1"), QStringLiteral("  Jabra USB Headset  ") }, { QStringLiteral("b1"), QStringLiteral("BT Headset") },
        { QStringLiteral("b2"), QStringLiteral("Galaxy Buds") } };
    options = runUntilDone(route.availableOutputs());
    // The two fixed options and one for each of the three devices.
    ASSERT_EQ(options.size(), 5);
    // The label is trimmed and the device id is kept, because the id is what the renderers are
    // later moved to.
    EXPECT_EQ(options[2], (AudioOutputOption { AudioRoute::wired, QStringLiteral("Jabra USB Headset"), QStringLiteral("u1") }));
    EXPECT_EQ(options[3].route, AudioRoute::bluetooth) << "the Bluetooth words are tested first";
    EXPECT_EQ(options[4].route, AudioRoute::bluetooth);
}

TEST_F(AudioRouteTest, RouteGenerationRisesOnlyWhenTheMicrophoneMayMove)
{
    const AudioOutputOption earpiece { AudioRoute::earpiece, QString(), std::nullopt };
    const AudioOutputOption speaker { AudioRoute::speaker, QString(), std::nullopt };
    // Changing between earpiece and speaker leaves the generation alone.
    runUntilDone(route.choose(earpiece));
    runUntilDone(route.choose(speaker));
    EXPECT_EQ(route.routeGeneration(), 0);
    runUntilDone(route.choose({ AudioRoute::bluetooth, QStringLiteral("A"), QStringLiteral("a") }));
    EXPECT_EQ(route.routeGeneration(), 1);
    // The sound moves to another device but stays on Bluetooth, so the generation does not rise
    // again.
    runUntilDone(route.choose({ AudioRoute::bluetooth, QStringLiteral("B"), QStringLiteral("b") }));
    EXPECT_EQ(route.routeGeneration(), 1);
    runUntilDone(route.beginVoiceCommunication());
    EXPECT_EQ(route.routeGeneration(), 2) << "beginning voice communication always raises it";
    // Earpiece and speaker both use the default output, hence two empty moves before "a". Only the
    // first three are compared.
    EXPECT_EQ(renderers->moves.mid(0, 3), (QList<std::optional<QString>> { std::nullopt, std::nullopt, QStringLiteral("a") }));
}

TEST_F(AudioRouteTest, ManualPickLastsForItsDeviceSetAndLeavingForgetsIt)
{
    *devices = { { QStringLiteral("h1"), QStringLiteral("Wired Headphones") } };
    runUntilDone(route.resetToChannelDefault());
    EXPECT_EQ(route.currentRoute(), AudioRoute::wired) << "connected accessories are preferred";
    EXPECT_EQ(renderers->moves.last(), std::optional<QString>(QStringLiteral("h1")));

    runUntilDone(route.choose({ AudioRoute::speaker, QStringLiteral("Loudspeaker"), std::nullopt }));
    runUntilDone(route.resetToChannelDefault());
    EXPECT_EQ(route.currentRoute(), AudioRoute::speaker) << "the pick stands while the same devices are there";

    // The set grows from h1 to h1 and b1, which ends the pick. Bluetooth is then preferred
    // although the wired headset is still there.
    devices->append({ QStringLiteral("b1"), QStringLiteral("Pixel Buds") });
    runUntilDone(route.resetToChannelDefault());
    EXPECT_EQ(route.currentRoute(), AudioRoute::bluetooth) << "another device set forgets the pick";
    EXPECT_FALSE(route.manualChoice());

    runUntilDone(route.choose({ AudioRoute::earpiece, QString(), std::nullopt }));
    runUntilDone(route.leaveChannelAudio());
    // Leaving goes back to the speaker and not to an accessory, even with both still connected.
    EXPECT_EQ(route.currentRoute(), AudioRoute::speaker);
    EXPECT_FALSE(route.manualChoice());
}

TEST_F(AudioRouteTest, UnmutingReappliesAndMutingDoesNot)
{
    int notices = 0;
    QObject::connect(&route, &AudioRouteController::changed, &route, [&notices] { ++notices; });
    runUntilDone(route.setSpeakerOutputMuted(true));
    EXPECT_TRUE(renderers->moves.isEmpty());
    EXPECT_EQ(notices, 1);
    // Only this call places the sound; the mute before it gave a notice but no move.
    runUntilDone(route.setSpeakerOutputMuted(false));
    EXPECT_EQ(renderers->moves.size(), 1);
    EXPECT_FALSE(route.speakerOutputMuted());
}

TEST_F(AudioRouteTest, ApplyingARouteWithoutRenderersIsAWiringFault)
{
    AudioRouteController unwired { std::make_unique<FakeDevices>(devices), nullptr };
    int notices = 0;
    QObject::connect(&unwired, &AudioRouteController::changed, &unwired, [&notices] { ++notices; });
    const AudioOutputOption earpiece { AudioRoute::earpiece, QString(), std::nullopt };
    EXPECT_THROW(runUntilDone(unwired.select(earpiece)), StateError);
    // Both ways of applying a route must report the fault, not just an explicit selection.
    EXPECT_THROW(runUntilDone(unwired.resetToChannelDefault()), StateError);
    // The route and the notice may change only after the renderers took the move, or listeners
    // would be told of a route that was never applied.
    EXPECT_EQ(unwired.currentRoute(), AudioRoute::speaker) << "nothing was applied";
    EXPECT_EQ(notices, 0);

    unwired.attachRenderers(renderers);
    runUntilDone(unwired.select(earpiece));
    EXPECT_EQ(unwired.currentRoute(), AudioRoute::earpiece);
    // Exactly one move: the two failed attempts were not kept for later.
    EXPECT_EQ(renderers->moves, (QList<std::optional<QString>> { std::nullopt }));
}

// The sound server's real outputs: the test environment's null sink "zsink" and a second sink
// named like a USB headset that this test loads.
class AudioRouteOnDevice : public AudioRouteTest
{
protected:
    // Returns the trimmed output, or an empty string when the command fails or takes over five
    // seconds. For load-module the output is the module's index, which unload-module needs.
    static QString pactl(const QStringList &args)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), args);
        if (!process.waitForFinished(5000) || process.exitCode() != 0)
            return {};
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // Runs even when an ASSERT ended the test early, so the extra sink does not stay behind. The
    // test clears module after unloading it itself, which prevents a second unload.
    void TearDown() override
    {
        if (!module.isEmpty())
            pactl({ QStringLiteral("unload-module"), module });
        AudioRouteTest::TearDown();
    }
    QString module;
    std::optional<testing::AudioDeviceLock> turn; // held until the second sink is gone
};

TEST_F(AudioRouteOnDevice, MovesTheRenderersBetweenTwoSinks)
{
    // Comes before the outputs are read, so that a sink loaded by another test process does not
    // upset the option count below.
    turn.emplace();
    const auto outputs = makeQtAudioOutputDevices()->outputs();
    const bool nullSink
        = std::any_of(outputs.cbegin(), outputs.cend(), [](const AudioOutputDevice &d) { return d.id == QStringLiteral("zsink"); });
    if (!nullSink)
        GTEST_SKIP() << "no null sink \"zsink\" (run under scripts/with-test-env)";
    module = pactl({ QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=zheadset"),
        QStringLiteral("sink_properties=device.description=Zelmor_USB_Headset") });
    ASSERT_FALSE(module.isEmpty()) << "pactl could not load a second sink";

    AudioRouteController real(makeQtAudioOutputDevices(), renderers);
    QList<AudioOutputOption> options;
    // The server announces a new sink with a delay, so the list is polled. Three options are the
    // two fixed ones and the headset; "zsink" adds none.
    ASSERT_TRUE(testing::waitUntil([&] {
        options = runUntilDone(real.availableOutputs());
        return options.size() == 3;
    })) << "the second sink never showed up";
    EXPECT_EQ(options[2], (AudioOutputOption { AudioRoute::wired, QStringLiteral("Zelmor_USB_Headset"), QStringLiteral("zheadset") }));

    runUntilDone(real.resetToChannelDefault());
    EXPECT_EQ(real.currentRoute(), AudioRoute::wired);
    EXPECT_EQ(renderers->moves.last(), std::optional<QString>(QStringLiteral("zheadset")));

    // The second option is the loudspeaker, and choosing it makes a manual pick while the headset
    // is still connected.
    runUntilDone(real.choose(options[1]));
    EXPECT_EQ(renderers->moves.last(), std::nullopt) << "the loudspeaker is the default output";

    // Unplugging the headset while the channel holds the audio places the sound again.
    pactl({ QStringLiteral("unload-module"), module });
    module.clear();
    // The reset judges by the devices present at that moment, so the removal has to show first.
    EXPECT_TRUE(testing::waitUntil([&] { return runUntilDone(real.availableOutputs()).size() == 2; }));
    runUntilDone(real.resetToChannelDefault());
    EXPECT_EQ(real.currentRoute(), AudioRoute::speaker);
    // The speaker is both the old pick and the fallback, so the route alone cannot show that the
    // pick is gone; this flag does.
    EXPECT_FALSE(real.manualChoice()) << "the device set changed, so the pick was forgotten";
    runUntilDone(real.leaveChannelAudio());
}

} // namespace
} // namespace zelmor
