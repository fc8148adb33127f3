/*
 * Checks the settings controller from three sides at once: what the screen shows, what preference
 * storage holds, and what the server, the session callback or the speech engine was told. The base
 * fixture opens real storage in a temporary directory, seeds a trusted server and a token, and
 * puts a recording interceptor in front of the HTTP client. Tests write preferences first and then
 * call make(), because a new controller over the same storage is how a reopened screen is
 * imitated. The speech tests add a real TtsService over a fake engine and push the virtual clock
 * until each task ends. Writes that a setter starts without handing back a task are polled for,
 * not read at once.
 */
#include "application/presentation/screens/settings/settings_controller.h"
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_api_client.h"
#include "core/policy/customer_feature_policy.h"
#include "core/sensors/shake_keys.h"
#include "core/services/audio/audio_route_controller.h"
#include "core/services/sos_hotkey.h"
#include "core/services/tts/speech_engine.h"
#include "core/services/tts/tts_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/theme/app_theme_controller.h"
#include "core/time/clock.h"

#include "coro_test.h"
#include "said_aloud.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;
namespace zt = zelmor::testing;

namespace {

// The profile area of the server: answers with the status the test sets and records requests.
class ProfileServer : public HttpInterceptor
{
public:
    // Read when a request arrives, so a test can change it between two calls on the same
    // controller.
    int status = 200;
    QList<HttpRequestOptions> seen;

    // Nothing goes out to a network: a status the request accepts resolves at once, any other is
    // rejected as badResponse with the response attached, so the caller can still read the code.
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        seen.append(request);
        HttpResponse response;
        response.request = request;
        response.statusCode = status;
        // The body is the same for every path, an empty data object; tests judge a request by its
        // path and the data it sent.
        response.data = QJsonDocument::fromJson(R"({"data": {}})").toVariant();
        if (request.acceptsStatus(status))
            co_return HttpRequestStep::resolve(response);
        co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::badResponse, request, QStringLiteral("status"), response), true);
    }
};

// A speech engine with the voices the test gives it; a tag answers as installed when the test
// says so, and a failing engine throws on every listing.
class Voices final : public SpeechEngine
{
public:
    QCoro::Task<> awaitSpeakCompletion(bool) override { co_return; }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> setPitch(double) override { co_return; }
    QCoro::Task<> setLanguage(QString tag) override
    {
        engineLanguage = tag;
        co_return;
    }
    QCoro::Task<> speak(QString text) override
    {
        spoken << text;
        co_return;
    }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<QVariant> getVoices() override
    {
        // The throw comes before the list is looked at, so a broken engine fails whether or not
        // voices were offered.
        if (broken)
            throw StateError(QStringLiteral("no engine"));
        co_return voices;
    }
    QCoro::Task<QVariant> getLanguages() override { co_return QVariant(); }
    // A tag missing from the map answers with an invalid QVariant, neither true nor false, so a
    // tag that should count as installed or not has to be inserted first.
    QCoro::Task<QVariant> isLanguageInstalled(QString tag) override { co_return installed.value(tag); }
    QCoro::Task<QVariant> isLanguageAvailable(QString) override { co_return QVariant(); }
    QCoro::Task<QVariant> areLanguagesInstalled(QStringList) override { co_return QVariant(); }

    QVariantList voices;
    QVariantMap installed;
    bool broken = false;
    // The last tag handed to setLanguage, which shows that a choice reached the engine and not
    // only the preferences.
    QString engineLanguage;
    QStringList spoken;
};

// Gives each test its own storage, clock, server and controller. Helpers wait for their storage
// writes to end, so a test may build a controller on the very next line.
class SettingsControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runUntilDone(prefs->init());
        runUntilDone(prefs->setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1")));
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling")));
        // The expiry is counted from the fixture's virtual clock, not the machine's time, and lies
        // 365 days ahead, so the server choice stays valid for the whole test.
        runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365))));
        runUntilDone(prefs->setSecureStringValue(SessionKeys::apiToken, QStringLiteral("tok-1")));
        // The HTTP client is shared by the whole process. It is reset before clientFor(), so the
        // interceptor lands on a client for this test's preferences and not on one left from an
        // earlier test.
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(*prefs)->addInterceptor(server);
        SosHotkey::instance().attachStore(prefs);
    }
    void TearDown() override
    {
        // The controller goes first so that it starts nothing new, then work already running is
        // waited for, and only then is the client dropped that this work may still be using.
        controller.reset();
        zt::waitForNothingUnderWay();
        CustomerApiClient::instance().reset();
    }

    SettingsController &make()
    {
        // The assignment destroys the former controller, so a reference from an earlier make()
        // must not be used after the next call. The callback records each whisper state the
        // session is told.
        controller = std::make_unique<SettingsController>(*prefs, [this](bool on) { whispers.append(on); });
        return *controller;
    }
    void put(const QString &key, bool on) { runUntilDone(prefs->setBoolValue(key, on)); }
    // Pass the opposite of the expected value as fallback when a missing key must fail:
    // stored(key, true) is false only if false was really written.
    bool stored(const QString &key, bool fallback) const { return prefs->getBoolValue(key, fallback); }

    // Declaration order matters here: storage is built from the directory and the clock, so both
    // come before it, and the controller is last so that it is destroyed before the storage it
    // refers to.
    QTemporaryDir dir;
    VirtualClock clock;
    ScopedClock scoped { clock };
    std::shared_ptr<SharedPrefsStorageService> prefs = std::make_shared<SharedPrefsStorageService>(
        std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("p.ini")), clock);
    std::shared_ptr<ProfileServer> server = std::make_shared<ProfileServer>();
    QList<bool> whispers;
    std::unique_ptr<SettingsController> controller;
};

TEST_F(SettingsControllerTest, AFreshInstallShowsTheDefaults)
{
    SettingsController &settings = make();
    settings.loadWhatTheScreenNeeds();
    const QVariantMap flags = settings.flags();
    // The loop runs over whatever keys the controller reports and names the one that is not on.
    for (auto it = flags.begin(); it != flags.end(); ++it)
        EXPECT_TRUE(it.value().toBool()) << it.key().toStdString();
    // Guards the loop above, which an empty or shortened map would pass. A switch added to the
    // screen has to change this number.
    EXPECT_EQ(flags.size(), 23);
    EXPECT_EQ(settings.callRingtone(), QStringLiteral("two_note"));
    EXPECT_EQ(settings.callRingback(), QStringLiteral("ringback_classic"));
    EXPECT_TRUE(settings.darkTheme());
    EXPECT_TRUE(settings.shakeEnabled());
    EXPECT_TRUE(settings.shakeSimpleMode());
    EXPECT_EQ(settings.shakeMagG(), 7.0);
    EXPECT_EQ(settings.shakeZG(), 7.2);
    EXPECT_EQ(settings.sosTimerText(), QStringLiteral("5"));
    EXPECT_FALSE(settings.hotkeyEnabled() || settings.sosHotkeyEnabled());
    // -1 stands for no key chosen, for both hotkeys.
    EXPECT_EQ(settings.hotkeyCode(), -1);
    EXPECT_EQ(settings.sosHotkeyCode(), -1);
    // Loading reads only: nothing of the shake settings was written.
    EXPECT_FALSE(prefs->containsKey(QString(shake_keys::enabled)));
}

TEST_F(SettingsControllerTest, TheThemeShownFollowsAChangeMadeElsewhere)
{
    SettingsController &settings = make();
    settings.loadWhatTheScreenNeeds();
    ASSERT_TRUE(settings.darkTheme());
    int notified = 0;
    QObject::connect(&settings, &SettingsController::changed, [&] { ++notified; });
    auto &theme = AppThemeController::instance();
    // The change goes through the shared theme controller and not through the settings, so it
    // shows only if the settings controller listens for it, and it must notify once per change,
    // not twice.
    runUntilDone(theme.setThemeMode(AppThemeController::ThemeMode::light, std::ref(*prefs)));
    EXPECT_FALSE(settings.darkTheme());
    EXPECT_EQ(notified, 1);
    // Going back to dark also leaves the process-wide theme in the mode this test asserted at its
    // start.
    runUntilDone(theme.setThemeMode(AppThemeController::ThemeMode::dark, std::ref(*prefs)));
    EXPECT_TRUE(settings.darkTheme());
    EXPECT_EQ(notified, 2);
}

TEST_F(SettingsControllerTest, GatedEntriesFollowTheServersFeatures)
{
    struct Case
    {
        const char *flags;
        bool tts, safety, messages;
    };
    // A flag that is absent counts as off, as the third row shows for speech and safety. Messages
    // need prepared_messages and at least one of the two chats: the second row has only private
    // chat and still offers them, the fourth has neither and does not, and the fifth has both
    // chats but no prepared messages.
    const Case cases[] = {
        { R"({"text_to_speech": true, "sos": true, "prepared_messages": true, "channel_chat": true, "private_chat": true})", true, true,
            true },
        { R"({"text_to_speech": false, "sos": false, "prepared_messages": true, "channel_chat": false, "private_chat": true})", false,
            false, true },
        { R"({"prepared_messages": true, "channel_chat": true})", false, false, true },
        { R"({"prepared_messages": true, "channel_chat": false, "private_chat": false})", false, false, false },
        { R"({"prepared_messages": false, "channel_chat": true, "private_chat": true, "sos": true})", false, true, false },
    };
    runUntilDone(prefs->setStringValue(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1")));
    SettingsController &settings = make();
    EXPECT_EQ(settings.allowedEntries().value("tts"), false) << "no policy yet: nothing gated is offered";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        // Only the feature_flags part differs between rounds; the case's object takes the place of
        // %1 and the rest of the configuration stays valid and unchanged.
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::configKey,
            QStringLiteral(R"({"api_version": "customer-c0-v1", "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
            "telemetry_policy": {"enabled": true, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
            "feature_flags": %1, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
            "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")
                .arg(QString::fromLatin1(c.flags))));
        // The caching time is renewed with each configuration, so the age of the policy cannot
        // decide a result.
        runUntilDone(prefs->setStringValue(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc())));
        // The same controller is asked in each round. It has to read the stored policy anew,
        // because the first row turns speech on and the second turns it off again.
        const QVariantMap entries = settings.allowedEntries();
        EXPECT_EQ(entries.value("tts").toBool(), c.tts);
        EXPECT_EQ(entries.value("safety").toBool(), c.safety);
        EXPECT_EQ(entries.value("messages").toBool(), c.messages);
    }
}

TEST_F(SettingsControllerTest, UnsetSwitchesFollowTheirParentKey)
{
    struct Case
    {
        const char *parent;
        QStringList children;
    };
    // Each parent with the switches that take its value while they have no key of their own. With
    // sound_message stored as false, sound_message_team reads false although a fresh install shows
    // it on.
    const Case cases[] = {
        { "sound_message", { "sound_message_private", "sound_message_channel", "sound_message_team", "sound_message_branch" } },
        { "sound_channel_change", { "sound_dial_tick" } },
        { "sound_notification", { "sound_hand_raised" } },
    };
    for (const Case &c : cases) {
        // Only the parent is written, and before the controller exists, so the children are still
        // unset when the screen loads.
        put(QString::fromLatin1(c.parent), false);
        SettingsController &settings = make();
        settings.loadWhatTheScreenNeeds();
        for (const QString &child : c.children)
            EXPECT_FALSE(settings.flag(child)) << child.toStdString();
        // A child stored on its own keeps its own value.
        put(c.children.first(), true);
        // This make() destroys the controller that settings refers to, so the check below goes
        // through the fixture's pointer.
        make().loadWhatTheScreenNeeds();
        EXPECT_TRUE(controller->flag(c.children.first())) << c.parent;
        // Parent and child are put back, so the next case does not start from what this one
        // stored.
        put(QString::fromLatin1(c.parent), true);
        runUntilDone(prefs->removeKey(c.children.first()));
    }
}

TEST_F(SettingsControllerTest, StoredValuesAreNormalisedWhenShown)
{
    // One value of each bad kind: an unknown tone falls back to two_note, 15.0 is cut to the upper
    // limit of 12.0, 1.0 is raised to the lower limit of 2.5, and a scan code of -1 shows as 0.
    runUntilDone(prefs->setStringValue(QStringLiteral("call_ringtone"), QStringLiteral("no_such_tone")));
    runUntilDone(prefs->setDoubleValue(QString(shake_keys::magThresholdG), 15.0));
    runUntilDone(prefs->setDoubleValue(QString(shake_keys::xThresholdG), 1.0));
    runUntilDone(prefs->setIntValue(QStringLiteral("hotkey_scan"), -1));
    SettingsController &settings = make();
    settings.loadWhatTheScreenNeeds();
    EXPECT_EQ(settings.callRingtone(), QStringLiteral("two_note"));
    EXPECT_EQ(settings.shakeMagG(), 12.0);
    EXPECT_EQ(settings.shakeXG(), 2.5);
    EXPECT_EQ(settings.hotkeyScan(), 0);
    // Shown clamped, never written back.
    EXPECT_EQ(prefs->getDoubleValue(QString(shake_keys::magThresholdG)), 15.0);

    // A setter differs from loading in that it stores the clamped value: 40.0 becomes 12.0 both on
    // the screen and in the preferences.
    runUntilDone(settings.setShakeY(40.0));
    EXPECT_EQ(settings.shakeYG(), 12.0);
    EXPECT_EQ(prefs->getDoubleValue(QString(shake_keys::yThresholdG)), 12.0);
}

TEST_F(SettingsControllerTest, SosTimerIsValidatedAndNormalised)
{
    SettingsController &settings = make();
    settings.loadWhatTheScreenNeeds();
    struct Typed
    {
        const char *text;
        const char *error;
        const char *stored;
    };
    // The last column is what storage must hold after the typing. The four refused rows leave the
    // 5 alone, blanks around 30 are dropped, and 07 is stored as the number it means, 7.
    const Typed typed[] = {
        { "", "Required", "5" },
        { "abc", "Invalid number", "5" },
        { "4", "Range: 5–60 seconds", "5" },
        { "61", "Range: 5–60 seconds", "5" },
        { " 30 ", "", "30" },
        { "07", "", "7" },
    };
    // Gives the refused rows a stored value to keep, so that their expected 5 does not rest on a
    // default.
    runUntilDone(prefs->setStringValue(QStringLiteral("sos_timer"), QStringLiteral("5")));
    for (const Typed &t : typed) {
        settings.onSosChanged(QString::fromUtf8(t.text));
        // The range sentence holds a dash outside Latin-1, so the expected text is read as UTF-8.
        EXPECT_EQ(settings.sosTimerError(), QString::fromUtf8(t.error)) << t.text;
        // The write is not awaited by the call above, so storage is polled until it holds the
        // expected text.
        EXPECT_TRUE(zt::waitUntil([&] { return prefs->getStringValue(QStringLiteral("sos_timer")) == QString::fromLatin1(t.stored); }))
            << t.text;
    }
    // Leaving the field always ends with a valid number: 4 rises to 5, 99 falls to 60, and text
    // that is no number gives 5. That 5 is a fixed value and not the last good one, since the abc
    // row follows a field showing 60 and a stored 33.
    const std::pair<const char *, const char *> left[] = { { "4", "5" }, { "99", "60" }, { "abc", "5" }, { "", "5" } };
    for (const auto &[text, normal] : left) {
        settings.onSosChanged(QString::fromLatin1(text));
        settings.onSosEditingComplete();
        EXPECT_EQ(settings.sosTimerText(), QString::fromLatin1(normal)) << text;
        // The error of the typed text must go together with the text it spoke of.
        EXPECT_TRUE(settings.sosTimerError().isEmpty()) << text;
        EXPECT_TRUE(zt::waitUntil([&] { return prefs->getStringValue(QStringLiteral("sos_timer")) == QString::fromLatin1(normal); }))
            << text;
        // The next case starts from another stored value, so its write is seen.
        runUntilDone(prefs->setStringValue(QStringLiteral("sos_timer"), QStringLiteral("33")));
    }
}

TEST_F(SettingsControllerTest, HotkeysPickAndClear)
{
    SettingsController &settings = make();
    // The first field has blanks around it that must be trimmed before storing. The empty fields
    // must leave no key at all, as the missing device fingerprint shows, and not an empty string.
    SettingsController::KeyPress press { QStringLiteral(" usb "), QStringLiteral("dev"), QString(), QStringLiteral("btn"), QString() };
    runUntilDone(settings.pickHotkey(30, 4, press));
    EXPECT_EQ(prefs->getIntValue(QStringLiteral("hotkey_code")), 30);
    EXPECT_EQ(prefs->getStringValue(QStringLiteral("hotkey_transport")), QStringLiteral("usb"));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("hotkey_device_fingerprint")));
    runUntilDone(settings.pickSosHotkey(31));
    EXPECT_EQ(prefs->getIntValue(QStringLiteral("sos_hotkey_code")), 31);

    // A key chosen without a press forgets who pressed the last one.
    runUntilDone(settings.pickHotkey(32));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("hotkey_transport")));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("hotkey_button_fingerprint")));

    runUntilDone(settings.clearHotkey());
    runUntilDone(settings.clearSosHotkey());
    // The PTT key stores -1, the SOS key is removed: both read back as none.
    EXPECT_EQ(prefs->getIntValue(QStringLiteral("hotkey_code"), 0), -1);
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("sos_hotkey_code")));
    // A new controller is made here, so the codes come from what storage holds and not from the
    // memory of the one that did the clearing. The line after it uses the same new controller.
    EXPECT_EQ(make().hotkeyCode(), -1);
    EXPECT_EQ(controller->sosHotkeyCode(), -1);
}

TEST_F(SettingsControllerTest, ResetWritesItsKeysAndLeavesTheOthers)
{
    // The keys that reset() writes. In this list hotkey_enabled is the one that ends off; the
    // others end on.
    const QStringList written = { "whisper", "calls_on_channel", "sounds", "sound_ptt_hold", "sound_message", "sound_message_team",
        "sound_sos_alert", "sound_call_ringback", "shake_enabled", "hotkey_enabled" };
    // Switches that reset() must not touch, though some of them are sounds like those it does
    // write.
    const QStringList left = { "sound_dial_tick", "sound_whisper", "sound_hand_raised", "connection_warnings", "sound_to_connected_device",
        "tts_say_who_sent_it" };
    // Each written key starts at the opposite of what reset() should store: hotkey_enabled on, the
    // rest off. The untouched keys start off, which differs from their default, so a change to
    // them would be seen.
    for (const QString &key : written + left)
        put(key, key == QLatin1String("hotkey_enabled"));
    runUntilDone(prefs->setIntValue(QStringLiteral("sos_hotkey_code"), 31));
    runUntilDone(prefs->setDoubleValue(QString(shake_keys::zThresholdG), 3.0));
    runUntilDone(prefs->setStringValue(QStringLiteral("call_ringback"), QStringLiteral("ringback_soft")));
    SettingsController &settings = make();
    settings.loadWhatTheScreenNeeds();

    runUntilDone(settings.reset());
    // The threshold may be stored only after the task of reset() has ended, so it is waited for
    // before the direct reads below.
    EXPECT_TRUE(zt::waitUntil([&] { return prefs->getDoubleValue(QString(shake_keys::zThresholdG)) == 7.2; }));
    for (const QString &key : written)
        EXPECT_EQ(stored(key, true), key != QLatin1String("hotkey_enabled")) << key.toStdString();
    // With true as fallback a removed key would read as on and fail, so these must still hold the
    // false written above.
    for (const QString &key : left)
        EXPECT_FALSE(stored(key, true)) << key.toStdString();
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("sos_hotkey_code")));
    EXPECT_EQ(prefs->getDoubleValue(QString(shake_keys::zThresholdG)), 7.2);
    EXPECT_EQ(prefs->getStringValue(QStringLiteral("call_ringback")), QStringLiteral("ringback_classic"));
    EXPECT_TRUE(prefs->getBoolValue(QStringLiteral("BackgroundService")));
    // What shows is what is stored, and the server and the session heard both switches.
    for (const QString &key : written) {
        // Not every written key is part of flags(): hotkey_enabled, which is off after a reset,
        // has its own accessor and is checked after the loop.
        if (settings.flags().contains(key)) {
            EXPECT_TRUE(settings.flag(key)) << key.toStdString();
        }
    }
    EXPECT_FALSE(settings.hotkeyEnabled());
    // The session hears of the change once, with the final value.
    EXPECT_EQ(whispers, QList<bool> { true });
    QStringList paths;
    for (const auto &r : server->seen)
        paths << r.path;
    // The whole list is compared, so the order counts, and a further request for some other switch
    // would fail the test.
    EXPECT_EQ(paths, (QStringList { "/profile/accepts-whisper", "/profile/accepts-calls-on-channel" }));
}

TEST_F(SettingsControllerTest, ARefusedSwitchGoesBack)
{
    SettingsController &settings = make();
    settings.loadWhatTheScreenNeeds();
    runUntilDone(settings.receiveWhisper(false));
    EXPECT_FALSE(settings.flag(QStringLiteral("whisper")));
    EXPECT_FALSE(stored(QStringLiteral("whisper"), true));
    // The new value must also travel in the request body, under the server's own key.
    EXPECT_EQ(server->seen.last().data.toMap().value(QStringLiteral("accepts_whisper")), QVariant(false));
    EXPECT_EQ(whispers, QList<bool> { false });

    server->status = 403;
    runUntilDone(settings.receiveWhisper(true));
    EXPECT_FALSE(settings.flag(QStringLiteral("whisper")));
    EXPECT_FALSE(stored(QStringLiteral("whisper"), true));
    // The first false is from the accepted call. The refused one adds two entries: true as soon as
    // the switch is moved, then false when the 403 arrives, so the session is brought back
    // together with the screen and the storage.
    EXPECT_EQ(whispers, (QList<bool> { false, true, false }));

    server->status = 500;
    // Starts from a switch never stored and on by default. After the 500 it must be on again, and
    // the fallback of false below means that true has to be really stored.
    runUntilDone(settings.callsWhileOnAChannel(false));
    EXPECT_TRUE(settings.flag(QStringLiteral("calls_on_channel")));
    EXPECT_TRUE(stored(QStringLiteral("calls_on_channel"), false));
}

TEST_F(SettingsControllerTest, ConnectedHeadsetFollowsTheSwitch)
{
    // Stored as off because the default is on; the later change to on can then be told from the
    // default.
    put(QStringLiteral("sound_to_connected_device"), false);
    SettingsController &settings = make();
    settings.loadWhatTheScreenNeeds();
    EXPECT_FALSE(AudioRouteController::instance().preferAccessories());
    settings.setSoundToConnectedAccessory(true);
    // The audio route follows within the call itself, while the stored value may come later and is
    // polled for.
    EXPECT_TRUE(AudioRouteController::instance().preferAccessories());
    EXPECT_TRUE(zt::waitUntil([&] { return stored(QStringLiteral("sound_to_connected_device"), false); }));
}

// ---- speech ----

class SettingsSpeechTest : public SettingsControllerTest
{
protected:
    void SetUp() override
    {
        SettingsControllerTest::SetUp();
        auto owned = std::make_unique<Voices>();
        // The pointer is taken before ownership moves into the service. It lets tests steer the
        // engine and stays valid only while the service lives.
        voices = owned.get();
        tts = std::make_shared<TtsService>(*prefs, std::move(owned), std::make_shared<zt::NoDucking>(), clock);
        // The controller is given storage and a callback but no speech service, so the service has
        // to be registered before a test calls make().
        sl().registerSingleton<TtsService>(tts);
    }
    void TearDown() override
    {
        // The base teardown destroys the controller and waits for running work, which may still
        // need the speech service, so the registration is dropped after it.
        SettingsControllerTest::TearDown();
        sl().forget<TtsService>();
    }
    // Runs work that yields on the speech service's clock between engine calls.
    void drive(QCoro::Task<> task)
    {
        auto work = zt::begin(std::move(task));
        // advance(0) moves no time but lets whatever waits on the clock go on. The limit of 100
        // rounds keeps a task that never ends from spinning here for good.
        for (int i = 0; i < 100 && !work.isDone(); ++i)
            clock.advance(0);
        runUntilDone(work);
    }
    // Replaces the voices on offer but only adds to the installed map: a tag from an earlier call
    // stays marked there, although the engine no longer lists it.
    void offer(const QStringList &tags)
    {
        voices->voices.clear();
        for (const QString &tag : tags) {
            voices->voices << tag;
            voices->installed.insert(tag, true);
        }
    }

    Voices *voices = nullptr;
    std::shared_ptr<TtsService> tts;
};

TEST_F(SettingsSpeechTest, TheLanguageChosenFollowsTheDevicesVoices)
{
    struct Case
    {
        const char *what;
        QStringList offered;
        std::optional<QString> stored;
        QString chosen;
        QString error;
    };
    // In the first row en-GB wins because the engine lists it before en-US. In the second, de-DE
    // is taken although fr-FR is listed first, so without English the engine's order does not
    // decide. A stored tag is kept only while the device still offers it: fr_FR is mended to
    // fr-FR, while it-IT gives way to en-US.
    const QList<Case> cases = {
        { "English by the device's order", { "fr-FR", "en-GB", "en-US" }, std::nullopt, "en-GB", "" },
        { "no English: the first ready", { "fr-FR", "de-DE" }, std::nullopt, "de-DE", "" },
        { "a stored ready one stays, underscores mended", { "fr-FR", "en-US" }, QStringLiteral("fr_FR"), "fr-FR", "" },
        { "a stored one gone: English again", { "fr-FR", "en-US" }, QStringLiteral("it-IT"), "en-US", "" },
        { "no voices", {}, std::nullopt, "", "This device has no voices to read with." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removed in each round, so that languages learned from the former case's voices cannot
        // answer for this one.
        runUntilDone(prefs->removeKey(TtsService::languagesLearnedKey));
        if (c.stored)
            runUntilDone(prefs->setStringValue(TtsService::languageKey, *c.stored));
        else
            runUntilDone(prefs->removeKey(TtsService::languageKey));
        offer(c.offered);
        SettingsController &settings = make();
        drive(settings.ensureSpeechReady());
        EXPECT_EQ(settings.ttsLanguage(), c.chosen);
        EXPECT_EQ(settings.ttsLanguageError(), c.error);
        EXPECT_FALSE(settings.ttsLanguagesLoading());
        // Without voices nothing is chosen, and the engine may still hold the tag of the former
        // case, so storage and engine are compared only when there is a choice.
        if (!c.chosen.isEmpty()) {
            EXPECT_EQ(prefs->getStringValue(TtsService::languageKey).value_or(QString()), c.chosen);
            EXPECT_EQ(voices->engineLanguage, c.chosen);
        }
        for (const QString &tag : c.offered)
            EXPECT_TRUE(settings.ttsLanguages().contains(tag)) << tag.toStdString();
    }

    // A broken engine empties the lists and says so.
    runUntilDone(prefs->removeKey(TtsService::languagesLearnedKey));
    // The voice list is already empty from the last case. What tells a failing engine from a
    // device without voices is the different sentence expected below.
    voices->broken = true;
    SettingsController &settings = make();
    drive(settings.ensureSpeechReady());
    EXPECT_TRUE(settings.ttsLanguages().isEmpty());
    EXPECT_EQ(settings.ttsLanguage(), QString());
    EXPECT_EQ(settings.ttsLanguageError(), QStringLiteral("The voices on this device could not be read."));
    EXPECT_FALSE(settings.ttsLanguagesLoading());
}

TEST_F(SettingsSpeechTest, PickingALanguageThatIsNotReadyKeepsTheChoiceAndOffersHelp)
{
    offer({ "en-US", "fa-IR" });
    // offer() marks each tag as installed, so fa-IR is taken back after it: listed by the engine
    // but not ready to speak.
    voices->installed.insert(QStringLiteral("fa-IR"), false);
    SettingsController &settings = make();
    drive(settings.ensureSpeechReady());
    ASSERT_EQ(settings.ttsLanguage(), QStringLiteral("en-US"));

    // The underscore form is picked on purpose; the help must name the mended tag, fa-IR.
    drive(settings.pickTtsLanguage(QStringLiteral("fa_IR")));
    EXPECT_EQ(settings.ttsLanguage(), QStringLiteral("en-US"));
    ASSERT_TRUE(settings.ttsLanguageHelp().has_value());
    EXPECT_EQ(settings.ttsLanguageHelp()->tag, QStringLiteral("fa-IR"));
    EXPECT_NE(settings.ttsLanguageHelp()->state, SpokenLanguageState::ready);
    // The refused pick must not reach storage either, or the next start would load a language that
    // cannot speak.
    EXPECT_EQ(prefs->getStringValue(TtsService::languageKey), QStringLiteral("en-US"));
    settings.dismissTtsLanguageHelp();
    EXPECT_FALSE(settings.ttsLanguageHelp().has_value());

    // Once installed, the same pick takes it and says how it sounds.
    voices->installed.insert(QStringLiteral("fa-IR"), true);
    drive(settings.pickTtsLanguage(QStringLiteral("fa-IR")));
    EXPECT_EQ(settings.ttsLanguage(), QStringLiteral("fa-IR"));
    EXPECT_FALSE(settings.ttsLanguageHelp().has_value());
    EXPECT_EQ(prefs->getStringValue(TtsService::languageKey), QStringLiteral("fa-IR"));
    EXPECT_EQ(voices->spoken.last(), QStringLiteral("This is how messages will sound."));
    EXPECT_FALSE(settings.ttsLanguagesLoading());
}

TEST_F(SettingsSpeechTest, SpeechSettersShowStoreAndClamp)
{
    SettingsController &settings = make();
    // Both ends are cut: 9 repeats become 5, and an interval of -3 seconds becomes 0.
    drive(settings.setTtsRepeatCount(9));
    EXPECT_EQ(settings.ttsRepeatCount(), 5);
    EXPECT_EQ(prefs->getIntValue(TtsService::repeatCountKey, 0), 5);
    drive(settings.setTtsRepeatIntervalSeconds(-3));
    EXPECT_EQ(settings.ttsRepeatIntervalSeconds(), 0);
    // One scope is switched on and another off, so a setter that ignored its scope would fail one
    // of the two checks.
    drive(settings.setTtsAutoplay(ChatScope::team, true));
    drive(settings.setTtsAutoplay(ChatScope::private_, false));
    EXPECT_TRUE(settings.ttsAutoplayScopes().count(ChatScope::team));
    EXPECT_FALSE(settings.ttsAutoplayScopes().count(ChatScope::private_));
    EXPECT_TRUE(prefs->getBoolValue(TtsService::autoplayTeamKey, false));
    drive(settings.setTtsMessageFilter(ChatSpeechFilter::botsOnly));
    EXPECT_EQ(settings.ttsMessageFilterName(), chatSpeechFilterName(ChatSpeechFilter::botsOnly));
    drive(settings.setDuckChannelAudio(true));
    EXPECT_TRUE(settings.duckChannelAudio());
    EXPECT_TRUE(prefs->getBoolValue(TtsService::duckKey, false));
    // Ten minutes in milliseconds give the mute an end time; nullopt lifts it, which shows as an
    // invalid date.
    drive(settings.setTemporaryTtsMute(10 * 60 * 1000));
    EXPECT_TRUE(settings.ttsMuteUntil().isValid());
    drive(settings.setTemporaryTtsMute(std::nullopt));
    EXPECT_FALSE(settings.ttsMuteUntil().isValid());
}

} // namespace
