/*
 * Tests the text-to-speech service against a scripted engine, renderers that record their volumes
 * and a clock the tests advance by hand. SetUp gives the engine to the service but keeps a raw
 * pointer to it, through which a test ends utterances and reads what was said. A call is either
 * run to its end, or begun and then moved on with endOne, endAll or clock.advance, which is how
 * overlaps, queues and pauses are observed. Settings and policy go through the preferences the
 * service also reads. The ducker and the language values are tested without the fixture, and the
 * last test speaks through an installed engine if there is one.
 */
#include "core/services/tts/tts_service.h"

#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/policy/customer_feature_policy.h"
#include "core/services/audio/channel_audio_renderers.h"
#include "core/services/tts/speech_engine.h"
#include "security/cli_009/cli_009_channel_audio_ducker.h"

#include "../audio/audio_device_lock.h"
#include "prefs_fixture.h"

#include <gtest/gtest.h>

#include <coroutine>

namespace zelmor {
namespace {

using testing::begin;
using testing::runUntilDone;

// An engine whose utterances last until the test ends them (or stop() cuts them).
class FakeEngine final : public SpeechEngine
{
public:
    // Like the real engine, a fake that goes ends what it was saying.
    ~FakeEngine() override { endAll(); }
    struct Utterance
    {
        std::coroutine_handle<> handle;
        bool done = false;
    };
    // Parks the speaking coroutine in the engine's list. With instant set, await_ready returns
    // true, so nothing is parked and speak runs straight through.
    struct UtteranceAwaiter
    {
        FakeEngine *engine;
        bool await_ready() const noexcept { return engine->instant; }
        void await_suspend(std::coroutine_handle<> h) { engine->speaking.push_back(h); }
        void await_resume() const noexcept { }
    };

    QCoro::Task<> awaitSpeakCompletion(bool) override
    {
        // A failing call counts down and throws before it logs, so a refused set-up leaves no
        // "wait" entry. FailedSetUpIsTriedAgain relies on this when it expects the log to open
        // with the set-up that worked.
        if (initFailures > 0) {
            --initFailures;
            throw StateError(QStringLiteral("engine not ready"));
        }
        log << QStringLiteral("wait");
        co_return;
    }
    QCoro::Task<> setVolume(double v) override
    {
        log << QStringLiteral("volume:%1").arg(v);
        co_return;
    }
    QCoro::Task<> setPitch(double p) override
    {
        log << QStringLiteral("pitch:%1").arg(p);
        co_return;
    }
    QCoro::Task<> setLanguage(QString tag) override
    {
        log << QStringLiteral("lang:") + tag;
        co_return;
    }
    QCoro::Task<> speak(QString text) override
    {
        log << QStringLiteral("say:") + text;
        // Recorded before the wait, so spoken lists sentences that were started, not finished.
        // Tests read it while an utterance is still sounding.
        spoken << text;
        UtteranceAwaiter awaiter { this };
        co_await awaiter;
    }
    // Resumes whatever is parked, so a speak that is cut short returns normally instead of
    // failing.
    QCoro::Task<> stop() override
    {
        log << QStringLiteral("stop");
        endAll();
        co_return;
    }
    QCoro::Task<QVariant> getVoices() override { co_return voices; }
    QCoro::Task<QVariant> getLanguages() override { co_return languages; }
    // A tag missing from the map yields an invalid QVariant, so a test can make the engine answer
    // yes, no or nothing at all. The same holds for the query below.
    QCoro::Task<QVariant> isLanguageInstalled(QString tag) override { co_return installed.value(tag); }
    QCoro::Task<QVariant> isLanguageAvailable(QString tag) override { co_return available.value(tag); }
    // Notes only the number of tags per call and gives the same batchAnswer each time, whatever
    // was asked. A test therefore has to fill in only the tags it cares about.
    QCoro::Task<QVariant> areLanguagesInstalled(QStringList tags) override
    {
        batches << int(tags.size());
        co_return batchAnswer;
    }

    // Ends the oldest utterance still sounding.
    void endOne()
    {
        if (speaking.empty())
            return;
        auto h = speaking.front();
        // Erased before it is resumed: the resumed coroutine can run on into the next queued
        // sentence, whose speak appends to this same vector.
        speaking.erase(speaking.begin());
        h.resume();
    }
    void endAll()
    {
        // The handles are moved out first because a resumed coroutine may speak again and append
        // to speaking while the loop runs. Such a new utterance stays parked, so one call ends
        // only what was sounding when it began.
        auto handles = std::move(speaking);
        speaking.clear();
        for (auto h : handles)
            h.resume();
    }

    // When true, an utterance ends as soon as it starts. Tests of overlap, queueing and ducking
    // set it to false and end each utterance themselves.
    bool instant = true;
    // How many of the coming set-up attempts fail before one succeeds.
    int initFailures = 0;
    // Setters, speak and stop in the order they were called, while the voice and language queries
    // leave no entry here.
    QStringList log;
    QStringList spoken;
    // Parked utterances, oldest first. They are appended at the back and endOne takes from the
    // front.
    std::vector<std::coroutine_handle<>> speaking;
    QVariant voices;
    QVariant languages;
    QVariantMap installed;
    QVariantMap available;
    QVariant batchAnswer;
    QList<int> batches;
};

class FakeRenderers final : public ChannelAudioRenderers
{
public:
    void setOutputDevice(const std::optional<QString> &) override { }
    QCoro::Task<> setVolume(double volume) override
    {
        // Noted before the possible throw, so volumes holds each attempt, refused ones included.
        volumes << volume;
        if (failVolume)
            throw StateError(QStringLiteral("no stream"));
        co_return;
    }
    QList<double> volumes;
    bool failVolume = false;
};

class TtsServiceTest : public testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        sl().reset();
        // Registered before the service is built, because buildDefaultCli009ChannelAudioDucker
        // gives the plain ducker when the locator is empty, and the ducking test needs the one
        // that reaches these renderers.
        sl().registerSingleton<ChannelAudioRenderers>(renderers);
        // Speech is allowed by policy from the start, so a refusal in a test comes from the
        // defaults or from what that test changes.
        allowSpeechByPolicy(true);
        auto owned = std::make_unique<FakeEngine>();
        // Taken before the move, which leaves owned null. The service owns the engine from here
        // on, so this pointer must not be used once the service is gone.
        engine = owned.get();
        service = std::make_unique<TtsService>(prefs, std::move(owned), buildDefaultCli009ChannelAudioDucker(), clock);
    }
    void TearDown() override
    {
        // Parked speak coroutines are resumed while the service they return into still exists.
        // After that the service is destroyed, and the locator is emptied so that no registration
        // reaches the next test.
        engine->endAll();
        service.reset();
        sl().reset();
    }
    // A verified server whose cached configuration switches text to speech on or off.
    void allowSpeechByPolicy(bool allowed)
    {
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        // This expiry and the cache time below are taken from the test clock, not the wall clock,
        // so the outcome does not depend on the day the tests run.
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
        // The %1 receives a bare true or false, which keeps the flag a JSON boolean. The
        // signalling address in the text equals the socket address stored above.
        setString(CustomerFeaturePolicySnapshot::configKey,
            QStringLiteral(R"({"api_version": "customer-c0-v1", "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
            "telemetry_policy": {"enabled": true, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
            "feature_flags": {"text_to_speech": %1}, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
            "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")
                .arg(allowed ? QStringLiteral("true") : QStringLiteral("false")));
        setString(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc()));
    }
    // Runs work that yields on the service's clock between engine calls.
    template <typename T> T drive(QCoro::Task<T> task)
    {
        auto work = begin(std::move(task));
        // Advancing by 0 leaves the time as it is and only lets work that is already due go on.
        // The limit of 100 rounds keeps a task that never finishes from looping here for ever;
        // runUntilDone then takes over the waiting.
        for (int i = 0; i < 100 && !work.isDone(); ++i)
            clock.advance(0);
        return runUntilDone(work);
    }
    void setInt(const QString &key, qint64 value) { runUntilDone(prefs.setIntValue(key, value)); }
    // The sender becomes part of the sentence: a body of "one" is spoken, and returned by
    // speakChatMessage, as "Ann: one".
    static ChatSpeechMessage channelMessage(const QString &body)
    {
        return { ChatScope::channel, QStringLiteral("Ann"), body, false, false, false };
    }

    std::shared_ptr<FakeRenderers> renderers = std::make_shared<FakeRenderers>();
    FakeEngine *engine = nullptr;
    std::unique_ptr<TtsService> service;
};

TEST_F(TtsServiceTest, DefaultsSpeakNoticesOnceAndReadNoChat)
{
    struct Case
    {
        Cli009ScenarioSource source;
        bool allowed;
        QString reason;
    };
    const QList<Case> cases = {
        { Cli009ScenarioSource::privateChat, false, QStringLiteral("private_chat_text_only") },
        { Cli009ScenarioSource::publicChat, false, QStringLiteral("public_chat_text_only") },
        { Cli009ScenarioSource::teamChat, false, QStringLiteral("team_chat_text_only") },
        { Cli009ScenarioSource::branchChat, false, QStringLiteral("branch_chat_text_only") },
        { Cli009ScenarioSource::channelNotice, true, QStringLiteral("allowed") },
        { Cli009ScenarioSource::systemEvent, true, QStringLiteral("allowed") },
        { Cli009ScenarioSource::manageVek, true, QStringLiteral("allowed") },
    };
    for (const auto &c : cases) {
        const auto decision = service->buildDecision({ c.source, QStringLiteral("Hello") });
        // The second field follows the outcome, 1 when allowed and 0 when refused, while 8000 and
        // false are the same in each row, also for refusals.
        EXPECT_EQ(decision, (Cli009SpeechDecision { c.allowed, c.allowed ? 1 : 0, 8000, false, c.reason }))
            << cli009ScenarioSourceText(c.source).toStdString();
    }
    // A refused message gives nullopt, where a spoken one gives the sentence. Without autoplay for
    // the channel scope the engine is not asked to speak.
    EXPECT_EQ(runUntilDone(service->speakChatMessage(channelMessage(QStringLiteral("hi")))), std::nullopt);
    EXPECT_TRUE(engine->spoken.isEmpty());
}

// Lets two causes apply at once to see which one is reported. The order that follows is speech
// switched off, then policy, then empty text, then the temporary mute.
TEST_F(TtsServiceTest, RefusalsComeInTheirOrder)
{
    runUntilDone(service->setManageVekEnabled(false));
    auto manage = service->buildDecision({ Cli009ScenarioSource::manageVek, QStringLiteral("x") });
    EXPECT_EQ(manage.reason, QStringLiteral("managevek_muted"));
    EXPECT_EQ(manage.repeatCount, 0);

    runUntilDone(service->setTemporaryMute(10 * 60 * 1000));
    EXPECT_EQ(
        service->buildDecision({ Cli009ScenarioSource::systemEvent, QStringLiteral("x") }).reason, QStringLiteral("temporarily_muted"));
    // The mute set above still runs, yet three spaces report empty_text: blank text counts as
    // empty and is checked before the mute.
    EXPECT_EQ(service->buildDecision({ Cli009ScenarioSource::systemEvent, QStringLiteral("   ") }).reason, QStringLiteral("empty_text"));
    runUntilDone(service->speak(QStringLiteral("still spoken")));
    EXPECT_EQ(engine->spoken, QStringList { QStringLiteral("still spoken") }) << "direct speech ignores the mute";
    // One millisecond past the ten minutes, so the test does not settle what holds at the exact
    // end of the mute.
    clock.advance(10 * 60 * 1000 + 1);
    EXPECT_FALSE(service->isTemporarilyMuted());

    allowSpeechByPolicy(false);
    const auto policy = service->buildDecision({ Cli009ScenarioSource::systemEvent, QStringLiteral(" ") });
    EXPECT_FALSE(policy.allowed);
    EXPECT_NE(policy.reason, QStringLiteral("empty_text")) << "the policy's reason comes first";
    // The policy is still off here, so tts_disabled shows that the user's own switch is looked at
    // before the policy.
    runUntilDone(service->setEnabled(false));
    EXPECT_EQ(service->buildDecision({ Cli009ScenarioSource::systemEvent, QStringLiteral("x") }),
        Cli009SpeechDecision::refused(QStringLiteral("tts_disabled")));
}

// The count is held to 1 to 5 and the interval to 0 to 60 seconds. A stored 9 reads as 5 and a
// stored 100 as 60, while setRepeatCount(7) already writes 5 to the preferences.
TEST_F(TtsServiceTest, RepeatSettingsClampOnReadAndWrite)
{
    const QList<std::tuple<QString, qint64, int>> stored = { { TtsService::repeatCountKey, 0, 1 }, { TtsService::repeatCountKey, 9, 5 },
        { TtsService::repeatIntervalKey, -3, 0 }, { TtsService::repeatIntervalKey, 100, 60 } };
    for (const auto &[key, value, read] : stored) {
        // Written straight to the preferences, past the service's setters, so the getter alone has
        // to bring the value into range.
        setInt(key, value);
        const int got = key == TtsService::repeatCountKey ? service->repeatCount() : service->repeatIntervalSeconds();
        EXPECT_EQ(got, read) << key.toStdString() << " " << value;
    }
    runUntilDone(service->setRepeatCount(7));
    runUntilDone(service->setRepeatIntervalSeconds(-1));
    EXPECT_EQ(prefs.getIntValue(TtsService::repeatCountKey), 5);
    EXPECT_EQ(prefs.getIntValue(TtsService::repeatIntervalKey), 0);
}

// Three sayings have two pauses between them. At 8 seconds, with an engine that finishes at once,
// they start at 0, 8000 and 16000 ms, and the call is done with the third.
TEST_F(TtsServiceTest, NoticesRepeatWithTheirPauses)
{
    runUntilDone(service->setRepeatCount(3));
    runUntilDone(service->setRepeatIntervalSeconds(0));
    runUntilDone(service->speakNotification({ Cli009ScenarioSource::channelNotice, QStringLiteral("Gate open") }));
    EXPECT_EQ(engine->spoken.size(), 3) << "back to back";

    engine->spoken.clear();
    runUntilDone(service->setRepeatIntervalSeconds(8));
    // Only begun, not run to its end, because the call cannot finish until the clock has passed
    // both pauses.
    auto notice = begin(service->speakNotification({ Cli009ScenarioSource::channelNotice, QStringLiteral("Gate open") }));
    EXPECT_EQ(engine->spoken.size(), 1);
    clock.advance(7999);
    EXPECT_EQ(engine->spoken.size(), 1);
    clock.advance(1);
    EXPECT_EQ(engine->spoken.size(), 2);
    clock.advance(8000);
    EXPECT_EQ(engine->spoken.size(), 3);
    ASSERT_TRUE(notice.isDone()) << "no pause after the last";
    EXPECT_EQ(notice.result().repeatCount, 3);

    // Speech turned off, or muted for a while, during the pause: the rest is not said.
    for (const bool mute : { false, true }) {
        engine->spoken.clear();
        // Clears what an earlier round left: the first one ends with speech switched off, which
        // would otherwise refuse the second notice before it is said once.
        runUntilDone(service->setEnabled(true));
        runUntilDone(service->setTemporaryMute(std::nullopt));
        auto repeating = begin(service->speakNotification({ Cli009ScenarioSource::channelNotice, QStringLiteral("Gate open") }));
        EXPECT_EQ(engine->spoken.size(), 1);
        if (mute)
            runUntilDone(service->setTemporaryMute(60'000));
        else
            runUntilDone(service->setEnabled(false));
        // Long enough for both remaining pauses of 8000 ms, so a repeat that was still planned
        // would show up in spoken. The 60-second mute has not run out by then.
        clock.advance(16000);
        EXPECT_EQ(engine->spoken.size(), 1) << (mute ? "muted" : "speech off");
        EXPECT_TRUE(repeating.isDone());
    }
}

TEST_F(TtsServiceTest, ChatQueueSpeaksInOrderOneAfterAnother)
{
    engine->instant = false;
    runUntilDone(service->setAutoplay(ChatScope::channel, true));
    auto a = begin(service->speakChatMessage(channelMessage(QStringLiteral("one"))));
    auto b = begin(service->speakChatMessage(channelMessage(QStringLiteral("two"))));
    EXPECT_EQ(engine->spoken, QStringList { QStringLiteral("Ann: one") });
    // While "one" sounds, "two" waits in the queue and is not in spoken. Ending the first lets the
    // second start, and each call completes with its own sentence.
    engine->endOne();
    EXPECT_EQ(runUntilDone(a), std::optional<QString>(QStringLiteral("Ann: one")));
    EXPECT_EQ(engine->spoken.size(), 2);
    engine->endOne();
    EXPECT_EQ(runUntilDone(b), std::optional<QString>(QStringLiteral("Ann: two")));

    // Group chats follow the branch switch.
    ChatSpeechMessage group { ChatScope::group, QStringLiteral("Bo"), QStringLiteral("hey"), false, false, false };
    // Autoplay for the channel scope is on by now, but it does not carry over to groups, so this
    // message is refused until the branch scope is switched on.
    EXPECT_EQ(runUntilDone(service->speakChatMessage(group)), std::nullopt);
    runUntilDone(service->setAutoplay(ChatScope::branch, true));
    auto g = begin(service->speakChatMessage(group));
    engine->endOne();
    EXPECT_EQ(runUntilDone(g), std::optional<QString>(QStringLiteral("Bo: hey")));
}

// Switching speech off or muting it silences what waits too; the queue has a bound.
TEST_F(TtsServiceTest, OffAndMuteDropTheQueueWhichIsBounded)
{
    engine->instant = false;
    runUntilDone(service->setAutoplay(ChatScope::channel, true));
    auto first = begin(service->speakChatMessage(channelMessage(QStringLiteral("1"))));
    auto second = begin(service->speakChatMessage(channelMessage(QStringLiteral("2"))));
    auto third = begin(service->speakChatMessage(channelMessage(QStringLiteral("3"))));
    // The two waiting messages complete with nullopt. The test never ends the first one by hand,
    // so the switch itself has to bring the sounding sentence to its end; otherwise the wait for
    // it below would not return.
    runUntilDone(service->setEnabled(false));
    EXPECT_EQ(runUntilDone(second), std::nullopt);
    EXPECT_EQ(runUntilDone(third), std::nullopt);
    runUntilDone(first);
    EXPECT_EQ(engine->spoken, QStringList { QStringLiteral("Ann: 1") }) << "nothing after the switch went off";

    runUntilDone(service->setEnabled(true));
    engine->spoken.clear();
    auto kept = begin(service->speakChatMessage(channelMessage(QStringLiteral("a"))));
    auto waiting = begin(service->speakChatMessage(channelMessage(QStringLiteral("b"))));
    // Same as switching off: "a" had already started and stays in spoken, while "b" is dropped
    // unsaid and its caller gets nullopt.
    runUntilDone(service->setTemporaryMute(60000));
    EXPECT_EQ(runUntilDone(waiting), std::nullopt);
    EXPECT_EQ(engine->spoken, QStringList { QStringLiteral("Ann: a") });
    runUntilDone(service->setTemporaryMute(std::nullopt));

    // A job re-checks the switches when its turn comes: the policy went off while it waited.
    engine->spoken.clear();
    auto speaking = begin(service->speakChatMessage(channelMessage(QStringLiteral("now"))));
    auto late = begin(service->speakChatMessage(channelMessage(QStringLiteral("later"))));
    // Changed in the preferences and not through a service method, while "now" is sounding. The
    // refusal of "later" shows once endOne brings its turn.
    allowSpeechByPolicy(false);
    engine->endOne();
    EXPECT_EQ(runUntilDone(late), std::nullopt);
    EXPECT_EQ(engine->spoken, QStringList { QStringLiteral("Ann: now") });
    allowSpeechByPolicy(true);

    std::vector<Shared<std::optional<QString>>> burst;
    // The first message starts speaking, so burst[1] is the oldest that waits. Six messages more
    // than the bound are sent, so the newer ones push it out with nullopt, and the newest is kept.
    for (int i = 0; i < TtsService::maxQueued + 6; ++i)
        burst.push_back(begin(service->speakChatMessage(channelMessage(QString::number(i)))));
    EXPECT_EQ(service->queuedCount(), TtsService::maxQueued);
    ASSERT_TRUE(burst[1].isDone()) << "the oldest waiting sentences gave way";
    EXPECT_EQ(burst[1].result(), std::nullopt);
    EXPECT_FALSE(burst.back().isDone());
}

// Only a yes or no per chat kind is stored, so audio and both cannot be told apart afterwards: a
// private mode set to audio reads back as both.
TEST_F(TtsServiceTest, ChatModesStoreWhetherTheModeSpeaks)
{
    runUntilDone(service->setPublicChatMode(Cli009DeliveryMode::both));
    runUntilDone(service->setPrivateChatMode(Cli009DeliveryMode::audio));
    EXPECT_EQ(service->publicChatMode(), Cli009DeliveryMode::both);
    EXPECT_EQ(service->privateChatMode(), Cli009DeliveryMode::both);
    runUntilDone(service->setPublicChatMode(Cli009DeliveryMode::text));
    runUntilDone(service->setPrivateChatMode(Cli009DeliveryMode::text));
    EXPECT_EQ(service->publicChatMode(), Cli009DeliveryMode::text);
    // The fallback is true, so a false here proves that the key was written and is not merely
    // absent.
    EXPECT_FALSE(prefs.getBoolValue(TtsService::autoplayPrivateKey, true));
}

// A failed set-up reaches the caller as an error and says nothing, but it is not remembered as
// done, so the next speak runs the set-up again.
TEST_F(TtsServiceTest, FailedSetUpIsTriedAgain)
{
    engine->initFailures = 1;
    EXPECT_THROW(runUntilDone(service->speak(QStringLiteral("first"))), StateError);
    EXPECT_TRUE(engine->spoken.isEmpty());
    runUntilDone(service->speak(QStringLiteral("second")));
    EXPECT_EQ(engine->spoken, QStringList { QStringLiteral("second") });
    // The failed attempt logged nothing, so the log begins with the second call: wait for
    // completion, then volume, then pitch, both at 1 when nothing is stored.
    EXPECT_EQ(engine->log.mid(0, 3), (QStringList { QStringLiteral("wait"), QStringLiteral("volume:1"), QStringLiteral("pitch:1") }));
    runUntilDone(service->speak(QStringLiteral("third")));
    EXPECT_EQ(engine->log.count(QStringLiteral("wait")), 1) << "a set-up that worked is not repeated";
}

// Ducking lowers the channel's voice renderers (not a renderer that plays nothing) and
// restores them when the speech ends.
TEST_F(TtsServiceTest, DuckedSpeechLowersTheChannelRenderersOnce)
{
    engine->instant = false;
    runUntilDone(service->setDuckChannelAudio(true));
    auto a = begin(service->speakNotification({ Cli009ScenarioSource::systemEvent, QStringLiteral("A") }));
    EXPECT_EQ(renderers->volumes, QList<double> { 0.35 });
    // B stops the engine before it speaks, which ends A inside this call. B's hold on the ducker
    // must already count by then, or A's end would drop the count to zero and put a 1.0 between
    // the two.
    auto b = begin(service->speakNotification({ Cli009ScenarioSource::systemEvent, QStringLiteral("B") }));
    EXPECT_TRUE(a.isDone()) << "B's stop ended A";
    EXPECT_EQ(renderers->volumes, QList<double> { 0.35 }) << "overlapping speech lowers once, and A's end restores nothing";
    engine->endAll();
    runUntilDone(b);
    EXPECT_EQ(renderers->volumes, (QList<double> { 0.35, 1.0 })) << "and restores once, at the last end";
}

// The ducker on its own: it lowers to 0.35, runs the action, and returns to 1.0 before the
// action's error reaches the caller. An end without a matching begin keeps the count at 0 and sets
// no volume, so a later begin still starts from zero.
TEST(Cli009ChannelAudioDuckerTest, FailuresRestoreFirstAndAnUnmatchedEndTouchesNothing)
{
    auto renderers = std::make_shared<FakeRenderers>();
    Cli009RendererChannelAudioDucker ducker([renderers] { return renderers; });
    Cli009ChannelAudioDucker::Action failing = []() -> QCoro::Task<> {
        throw StateError(QStringLiteral("speak failed"));
        // Never reached, but it makes the lambda a coroutine, so the error comes out of the
        // awaited task and not out of the call itself.
        co_return;
    };
    EXPECT_THROW(runUntilDone(ducker.runWhileDucked(failing)), StateError);
    EXPECT_EQ(renderers->volumes, (QList<double> { 0.35, 1.0 }));
    EXPECT_EQ(ducker.count(), 0);
    runUntilDone(ducker.end());
    EXPECT_EQ(ducker.count(), 0);
    EXPECT_EQ(renderers->volumes.size(), 2);

    renderers->failVolume = true;
    bool ran = false;
    Cli009ChannelAudioDucker::Action action = [&ran]() -> QCoro::Task<> {
        ran = true;
        co_return;
    };
    runUntilDone(ducker.runWhileDucked(action));
    EXPECT_TRUE(ran) << "renderers that refuse a volume do not stop the speech";

    sl().reset();
    auto plain = buildDefaultCli009ChannelAudioDucker();
    EXPECT_EQ(dynamic_cast<Cli009RendererChannelAudioDucker *>(plain.get()), nullptr) << "no media session: the plain ducker";
}

TEST_F(TtsServiceTest, LanguagesAreListedFromVoicesAndLanguages)
{
    // Tags come as plain strings or as maps with a locale, and with underscore or hyphen. "en_GB"
    // here and "en-GB" below become one entry, while "english" and "en-us" yield none. A tag with
    // a voice is ready; de-DE is offered without one and needs a download.
    engine->voices = QVariantList { QStringLiteral("en_GB"), QVariantMap { { QStringLiteral("locale"), QStringLiteral("fa-IR") } },
        QStringLiteral("english"), QStringLiteral("en-us") };
    engine->languages = QVariantList { QStringLiteral("en-GB"), QStringLiteral("de_DE") };
    auto listed = drive(service->listLanguages());
    EXPECT_EQ(listed,
        (QList<SpokenLanguage> { { QStringLiteral("de-DE"), SpokenLanguageState::needsDownload },
            { QStringLiteral("en-GB"), SpokenLanguageState::ready }, { QStringLiteral("fa-IR"), SpokenLanguageState::ready } }));
    EXPECT_EQ(service->whatItSaidLastTime(), listed);
    EXPECT_TRUE(
        prefs.getStringValue(TtsService::languagesLearnedKey)->contains(QStringLiteral("{\"tag\":\"de-DE\",\"state\":\"needsDownload\"}")));

    // Without voices the offered languages count as ready, so de-DE changes from needsDownload.
    // en-US and fa-IR lead the list as notOffered although the engine names neither, and en-GB
    // from the first round is not carried over.
    engine->voices = QVariantList {};
    engine->languages = QVariantList { QStringLiteral("de-DE"), QStringLiteral("fr-FR") };
    listed = drive(service->listLanguages());
    EXPECT_EQ(listed,
        (QList<SpokenLanguage> { { QStringLiteral("en-US"), SpokenLanguageState::notOffered },
            { QStringLiteral("fa-IR"), SpokenLanguageState::notOffered }, { QStringLiteral("de-DE"), SpokenLanguageState::ready },
            { QStringLiteral("fr-FR"), SpokenLanguageState::ready } }));

    const QString before = *prefs.getStringValue(TtsService::languagesLearnedKey);
    // With both answers empty the result is empty too, without the two notOffered entries of the
    // round before.
    engine->languages = QVariantList {};
    EXPECT_TRUE(drive(service->listLanguages()).isEmpty());
    EXPECT_EQ(*prefs.getStringValue(TtsService::languagesLearnedKey), before) << "an empty answer keeps the stored list";

    QVariantList twenty;
    // Tags run from x00-YY to x19-YY, zero-filled so that text order equals number order. They are
    // asked about in groups of eight, which gives 8, 8 and 4.
    for (int i = 0; i < 20; ++i)
        twenty << QStringLiteral("x%1-YY").arg(i, 2, 10, QLatin1Char('0'));
    engine->languages = twenty;
    engine->batchAnswer = QVariantMap { { QStringLiteral("x00-YY"), false } };
    engine->batches.clear();
    const auto batched = drive(service->listLanguages());
    EXPECT_EQ(engine->batches, (QList<int> { 8, 8, 4 }));
    // Two entries stand ahead of the engine's own tags, as in the second listing. The batch answer
    // says false for x00-YY, so a language on offer but not installed needs a download.
    EXPECT_EQ(batched[2], (SpokenLanguage { QStringLiteral("x00-YY"), SpokenLanguageState::needsDownload }));
}

TEST_F(TtsServiceTest, OnlyAReadyLanguageIsChosen)
{
    // The map knows only the hyphen form, so the request for "fa_IR" is found only because the tag
    // is rewritten before the engine is asked.
    engine->installed = { { QStringLiteral("fa-IR"), true } };
    EXPECT_EQ(runUntilDone(service->setLanguage(QStringLiteral("fa_IR"))).state, SpokenLanguageState::ready);
    EXPECT_EQ(service->language(), std::optional<QString>(QStringLiteral("fa-IR")));
    EXPECT_TRUE(engine->log.contains(QStringLiteral("lang:fa-IR")));

    engine->installed = { { QStringLiteral("de-DE"), false } };
    // Offered but not installed: the state is reported to the caller, and the language chosen
    // earlier stays in force.
    engine->available = { { QStringLiteral("de-DE"), true } };
    EXPECT_EQ(runUntilDone(service->setLanguage(QStringLiteral("de-DE"))).state, SpokenLanguageState::needsDownload);
    EXPECT_EQ(service->language(), std::optional<QString>(QStringLiteral("fa-IR")));
}

// Age is measured as a distance, so a list stamped in the future, as after the clock was set back,
// is treated like an old one. Eleven hours is fresh, and exactly twelve is already stale.
TEST_F(TtsServiceTest, StoredListIsFreshForTwelveHoursEitherWay)
{
    const auto store = [this](const QDateTime &at, const QString &state) {
        setString(TtsService::languagesLearnedKey,
            QStringLiteral(R"({"at":"%1","languages":[{"tag":"en-GB","state":"%2"}]})").arg(toIsoUtc(at), state));
    };
    const qint64 hour = 3600 * 1000;
    const QList<std::pair<qint64, bool>> cases = { { -11 * hour, true }, { 11 * hour, true }, { -12 * hour, false }, { 12 * hour, false } };
    for (const auto &[offset, fresh] : cases) {
        store(clock.nowUtc().addMSecs(offset), QStringLiteral("ready"));
        EXPECT_EQ(service->whatItSaidIsStillFresh(), fresh) << offset / hour;
    }
    // State names are matched with their exact case: "Ready" keeps the entry but reads as unknown.
    store(clock.nowUtc(), QStringLiteral("Ready"));
    EXPECT_EQ(service->whatItSaidLastTime(), (QList<SpokenLanguage> { { QStringLiteral("en-GB"), SpokenLanguageState::unknown } }));
    // Text that does not parse counts as no list at all, neither fresh nor an error.
    setString(TtsService::languagesLearnedKey, QStringLiteral("{not json"));
    EXPECT_FALSE(service->whatItSaidIsStillFresh());
    EXPECT_TRUE(service->whatItSaidLastTime().isEmpty());
}

TEST(SpokenLanguageTest, StatesNamesAndHeadlines)
{
    using S = SpokenLanguageState;
    // Each row is installed, available, expected state. An installed language is ready whatever
    // availability says. One known to be missing needs a download only if it is available, and
    // when installation is unknown, availability decides alone.
    const QList<std::tuple<std::optional<bool>, std::optional<bool>, S>> states
        = { { true, false, S::ready }, { true, std::nullopt, S::ready }, { std::nullopt, std::nullopt, S::unknown },
              { std::nullopt, true, S::ready }, { std::nullopt, false, S::notOffered }, { false, true, S::needsDownload },
              { false, false, S::notOffered }, { false, std::nullopt, S::notOffered } };
    for (const auto &[installed, available, state] : states)
        EXPECT_EQ(readSpokenLanguage(installed, available, QStringLiteral("t")).state, state);

    // A region without a name of its own is left out, so de-AT is just German. An unknown language
    // returns the tag as it was given, underscore included.
    const QList<std::pair<QString, QString>> names = { { QStringLiteral("fa-IR"), QStringLiteral("Persian (Iran)") },
        { QStringLiteral("en_GB"), QStringLiteral("English (United Kingdom)") }, { QStringLiteral("en"), QStringLiteral("English") },
        { QStringLiteral("de-AT"), QStringLiteral("German") }, { QStringLiteral("xx_YY"), QStringLiteral("xx_YY") } };
    for (const auto &[tag, name] : names)
        EXPECT_EQ(spokenLanguageName(tag), name);
    EXPECT_EQ((SpokenLanguage { QStringLiteral("de-DE"), S::needsDownload }).headline(QStringLiteral("German")),
        QStringLiteral("German is not on this phone yet"));
    EXPECT_EQ((SpokenLanguage { QStringLiteral("x"), S::unknown }).headline(QStringLiteral("X")),
        QStringLiteral("This phone could not be asked about X"));
}

// The machine's own engine (speech-dispatcher or flite) speaks one sentence to its end.
TEST(TtsServiceOnDevice, RealEngineSpeaksASentence)
{
    if (!qtSpeechEngineInstalled())
        GTEST_SKIP() << "no Qt text-to-speech engine plug-in (speech-dispatcher or flite) is installed";
    // Declared before the service, so it is destroyed after it and the turn at the audio device
    // covers the engine's whole life.
    testing::AudioDeviceLock turn;
    QTemporaryDir dir;
    SharedPrefsStorageService prefs(std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")));
    runUntilDone(prefs.init());
    TtsService service(prefs, makeQtSpeechEngine(), std::make_shared<Cli009NoopChannelAudioDucker>(), Clock::instance());
    QElapsedTimer timer;
    timer.start();
    // Real speech takes real time, so this wait and the listing below have explicit limits. The
    // elapsed time is only recorded as a property, and no duration is asserted.
    EXPECT_NO_THROW(runUntilDone(service.speak(QStringLiteral("Channel one is clear.")), 60000));
    RecordProperty("speak_ms", QString::number(timer.elapsed()).toStdString());
    const auto languages = runUntilDone(service.listLanguages(), 30000);
    EXPECT_FALSE(languages.isEmpty()) << "the engine offers at least one language";
}

} // namespace
} // namespace zelmor
