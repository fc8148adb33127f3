/*
 * Drives the accessory control service over a preferences store and a clock moved by hand: loading
 * the remembered accessories, combining them with connected ones, forgetting accessories, clearing
 * buttons and learning a new button from a key press. Most tests store a JSON list, build the
 * service on it, await init() and zero the change counter, so that later counts cover just the
 * step under test. Learning tests switch key capture on, start learning, deliver presses through
 * the static HardwareKeys and wait for the result to settle. The preferences, the clock and the
 * SOS hotkey are shared between the service and the test, which reads them back to see what was
 * really stored.
 */
#include "core/services/accessory_control_service.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/services/hotkey_keys.h"
#include "core/services/sos_hotkey.h"

#include "prefs_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace zelmor;
using zelmor::testing::runUntilDone;
using zelmor::testing::waitUntil;
using Status = AccessoryLearningStatus;

namespace {

// The stored order is desk set, then car kit, while lists sorted by name give the reverse, so
// index 0 means a different accessory in configs() than in rememberedDevices(). The car kit's
// button has no scan code and no fingerprint, which forces comparisons with it to rely on the key
// code.
const char *kTwoAccessories = R"([
  {"stable_id": "usb:desk", "display_name": "Desk Set", "connection_type": "usbAudio",
   "last_transport_label": "USB audio", "last_seen_at": "2026-03-07T08:00:00.000Z",
   "ptt_mapping": {"key_code": 79, "scan_code": 226, "label": "Headset Hook",
                   "canonical_button_fingerprint": "button:device:usb:desk|media_session|hfp|79|226|257"}},
  {"stable_id": "bt:car", "display_name": "Car Kit", "connection_type": "bluetoothSco",
   "sos_mapping": {"key_code": 85, "label": "Play/Pause"}}
])";

// The source 257 and the media_session transport are parts of the canonical fingerprint, so
// press(79, 226) from usb:desk reproduces the one stored for the desk set. No device identity is
// filled in; a test that needs the press to come from a certain accessory sets it.
HwKeyEvent press(qint64 key, qint64 scan = 0)
{
    HwKeyEvent e;
    e.keyCode = key;
    e.scanCode = scan;
    e.isDown = true;
    e.androidSource = 257;
    e.transport = QStringLiteral("media_session");
    e.captureSource = QStringLiteral("receiver");
    return e;
}

// The device carries no button mappings of its own. Where a test sees a button on it or in force
// for it, the button came from the stored configuration or was copied in by the test.
AccessoryDevice connectedDevice(const QString &id, const QString &name)
{
    AccessoryDevice d;
    d.stableId = id;
    d.displayName = name;
    d.connectionType = AccessoryConnectionType::wiredHeadset;
    d.transportLabel = QStringLiteral("Wired headset");
    d.connected = true;
    d.hasAudio = true;
    d.hasMediaButtons = true;
    return d;
}

class AccessoryServiceTest : public zelmor::testing::PrefsFixture
{
protected:
    // The capture flag is static and survives the fixture. Left on, it would reach tests that
    // expect no capture listener, such as the twenty-second time limit.
    void TearDown() override { HardwareKeys::setCaptureAvailable(false); }

    // Replaces the current service, so a reference from an earlier call dangles afterwards. Only
    // the service uses the given store; the session and the SOS hotkey stay on the fixture's
    // preferences.
    AccessoryControlService &make(SharedPrefsStorageService *store = nullptr)
    {
        service = std::make_unique<AccessoryControlService>(store ? *store : prefs, session, sos, &clock);
        // The service is also the context object, so the connection dies with it and a replaced
        // service can no longer count.
        QObject::connect(service.get(), &AccessoryControlService::changed, service.get(), [this] { ++notified; });
        return *service;
    }
    // The text must be stored before init(), since a service that has loaded once doesn't read it
    // again there. The counter is zeroed last to drop the notifications of the load itself.
    AccessoryControlService &loaded(const char *stored = kTwoAccessories)
    {
        setString(AccessoryKeys::configurations, QString::fromUtf8(stored));
        make();
        runUntilDone(service->init());
        notified = 0;
        return *service;
    }
    void setInt(const QString &key, qint64 value) { runUntilDone(prefs.setIntValue(key, value)); }
    // Reads the ids from the preferences and not from the service, which proves that a change was
    // written and in which order. A missing or unreadable value gives an empty list.
    QStringList storedIds() const
    {
        QStringList ids;
        const auto array
            = QJsonDocument::fromJson(prefs.getStringValue(AccessoryKeys::configurations).value_or(QString()).toUtf8()).array();
        for (const auto &v : array)
            ids << v.toObject().value(QStringLiteral("stable_id")).toString();
        return ids;
    }
    static QStringList names(const QList<AccessoryDevice> &devices)
    {
        QStringList out;
        for (const auto &d : devices)
            out << d.displayName;
        return out;
    }
    // A failed ASSERT in a helper leaves only the helper, so the calling test would still run on
    // with its next line.
    void learnWithCapture(const AccessoryDevice &device, AccessoryHotkeyAction action)
    {
        HardwareKeys::setCaptureAvailable(true);
        runUntilDone(service->startLearning(device, action));
        ASSERT_EQ(service->learning().status, Status::waiting);
    }
    // Relies on deliver() having already moved the state to detected. If the state were still
    // waiting, the condition would hold at once and the caller would check too early.
    void waitForLearningEnd()
    {
        waitUntil([this] { return service->learning().status != Status::detected; }, 5000);
    }

    // The service is declared after the session and the hotkey, so it is destroyed before the
    // objects it was built with.
    PttSessionServiceController session { prefs };
    SosHotkey sos { prefs, &clock };
    std::unique_ptr<AccessoryControlService> service;
    int notified = 0;
};

} // namespace

TEST_F(AccessoryServiceTest, LoadsOnceAndListsRememberedAccessoriesByName)
{
    setString(AccessoryKeys::configurations, QString::fromUtf8(kTwoAccessories));
    auto &s = make();
    EXPECT_TRUE(s.loading()) << "a screen opened before the first load shows the loading state";
    runUntilDone(s.init());
    // The first load announces itself twice. The second init() further down must leave this count
    // alone.
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(s.loading());
    EXPECT_EQ(s.loadError(), std::nullopt);
    EXPECT_EQ(names(s.rememberedDevices()), (QStringList { "Car Kit", "Desk Set" }));
    EXPECT_TRUE(s.connectedDevices().isEmpty());
    EXPECT_EQ(s.activePttMapping(), std::nullopt) << "init applies nothing";
    // Index 1 is the desk set here, because the list is sorted by name and Car Kit comes first.
    const auto desk = s.rememberedDevices().at(1);
    // Only the day of last_seen_at is shown; the time is dropped.
    EXPECT_EQ(desk.details, QStringList { QStringLiteral("Last seen 2026-03-07") });
    EXPECT_EQ(desk.pttMapping->label, QStringLiteral("Headset Hook"));

    runUntilDone(s.init());
    EXPECT_EQ(notified, 2) << "later calls return at once";
}

// Separates text that can't be parsed, which is an error, from valid or blank text that holds no
// usable accessory, which loads as empty. Within a list, elements that aren't objects or have a
// blank id are skipped one by one: the fifth case has five elements and keeps only b.
TEST_F(AccessoryServiceTest, StoredTextsThatAreNotAListOfAccessories)
{
    const struct
    {
        const char *stored;
        int configs;
        bool error;
    } cases[] = {
        { "", 0, false },
        { "   ", 0, false },
        { "{\"stable_id\": \"a\"}", 0, false },
        { "17", 0, false },
        { "[1, \"x\", null, {\"stable_id\": \"   \"}, {\"stable_id\": \"b\"}]", 1, false },
        { "[{\"stable_id\": ", 0, true },
        { "[] []", 0, true },
        { "[{\"stable_id\": \"a\", \"display_name\": \"One\"}, {\"stable_id\": \"b\"}, {\"stable_id\": \"a\", \"display_name\": \"Two\"}]",
            2, false },
    };
    for (const auto &c : cases) {
        setString(AccessoryKeys::configurations, QString::fromUtf8(c.stored));
        // Each case gets a new service because init() loads only once. After the loop, service is
        // the one built for the last case.
        auto &s = make();
        runUntilDone(s.init());
        EXPECT_EQ(s.configs().size(), c.configs) << c.stored;
        EXPECT_EQ(s.loadError().has_value(), c.error) << c.stored;
        EXPECT_FALSE(s.loading());
        if (c.error) {
            EXPECT_EQ(*s.loadError(), QStringLiteral("Accessory configuration could not be loaded."));
        }
    }
    // The last case: a later element with a known id replaces it in place.
    EXPECT_EQ(service->configs().at(0).displayName, QStringLiteral("Two"));
    // An accessory stored without a display name gets a general one. Its place is still 1, since
    // the second a overwrote index 0 instead of being appended.
    EXPECT_EQ(service->configs().at(1).displayName, QStringLiteral("Accessory"));
}

// init() turns unreadable text into loadError(), but refresh() lets the exception through to its
// caller. It then records no error and sends no notification, so the caller has to handle the
// failure.
TEST_F(AccessoryServiceTest, RefreshHandsABadStoreToItsCaller)
{
    auto &s = loaded();
    setString(AccessoryKeys::configurations, QStringLiteral("not json"));
    EXPECT_THROW(runUntilDone(s.refresh()), FormatError);
    EXPECT_EQ(s.loadError(), std::nullopt);
    EXPECT_EQ(notified, 0);
}

TEST_F(AccessoryServiceTest, ConnectedAccessoriesHideTheirRememberedEntryAndApplyOnRefresh)
{
    auto &s = loaded();
    // This device has no button set, so key code 79 found in force after the refresh must come
    // from the stored entry with the same id.
    AccessoryDevice desk = connectedDevice(QStringLiteral("usb:desk"), QStringLiteral("Desk Set"));
    desk.permissionMessages = { QStringLiteral("Bluetooth is off."), QStringLiteral("USB access was refused.") };
    AccessoryDevice other = connectedDevice(QStringLiteral("wired:1"), QStringLiteral("Aux"));
    other.permissionMessages = { QStringLiteral("USB access was refused.") };
    s.setConnectedDevices({ desk, other });
    EXPECT_EQ(names(s.connectedDevices()), (QStringList { "Aux", "Desk Set" }));
    EXPECT_EQ(names(s.rememberedDevices()), QStringList { "Car Kit" });
    // The two devices report three messages, and the one they share is listed once.
    EXPECT_EQ(s.permissionMessages(), (QStringList { "Bluetooth is off.", "USB access was refused." }));

    runUntilDone(s.refresh());
    ASSERT_TRUE(s.activePttMapping());
    EXPECT_EQ(s.activePttMapping()->keyCode, 79);
    // The car kit does have an SOS button stored, but it isn't connected, so its button is not put
    // in force.
    EXPECT_EQ(s.activeSosMapping(), std::nullopt);
    EXPECT_EQ(string(AccessoryKeys::activeIdentity), QStringLiteral("usb:desk"));
}

TEST_F(AccessoryServiceTest, ForgettingAnAccessoryClearsTheGlobalHotkeyItSetOnly)
{
    auto &s = loaded();
    // An unknown id changes nothing and isn't announced.
    runUntilDone(s.forgetDevice(QStringLiteral("nobody")));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(s.configs().size(), 2);

    // The PTT hotkey is the desk set's button; the SOS hotkey has the car kit's key code but
    // another scan code.
    setInt(HotkeyKeys::ptt.code, 79);
    setInt(HotkeyKeys::ptt.scan, 226);
    // The text keys get a dummy value only so that their removal can be seen below.
    for (const QString &key : HotkeyKeys::ptt.textKeys())
        setString(key, QStringLiteral("x"));
    setInt(HotkeyKeys::sos.code, 85);
    setInt(HotkeyKeys::sos.scan, 9);
    setString(AccessoryKeys::activeIdentity, QStringLiteral("usb:desk"));

    runUntilDone(s.forgetDevice(QStringLiteral("usb:desk")));
    EXPECT_EQ(notified, 1);
    // The fallback differs from the expected value on purpose. Getting -1 with fallback 0, and
    // then 0 with fallback 7, shows that both numbers were written as cleared values and not just
    // removed.
    EXPECT_EQ(prefs.getIntValue(HotkeyKeys::ptt.code, 0), -1);
    EXPECT_EQ(prefs.getIntValue(HotkeyKeys::ptt.scan, 7), 0);
    for (const QString &key : HotkeyKeys::ptt.textKeys())
        EXPECT_FALSE(prefs.containsKey(key)) << key.toStdString();
    EXPECT_FALSE(prefs.containsKey(AccessoryKeys::activeIdentity));
    EXPECT_EQ(storedIds(), QStringList { "bt:car" });

    runUntilDone(s.forgetDevice(QStringLiteral("bt:car")));
    EXPECT_EQ(prefs.getIntValue(HotkeyKeys::sos.code, -1), 85) << "same key code, other scan code: left alone";
    EXPECT_EQ(storedIds(), QStringList {});
    EXPECT_TRUE(s.rememberedDevices().isEmpty());
}

// The SOS hotkey object keeps its own copy of the key code, so changing the preferences is not
// enough: after forgetting the accessory, sos.code() must be empty as well. Unlike the PTT code,
// the SOS code is removed from the store.
TEST_F(AccessoryServiceTest, ForgettingTheSosHotkeysAccessoryReconfiguresTheSosKey)
{
    auto &s = loaded();
    setBool(HotkeyKeys::sos.enabled, true);
    setInt(HotkeyKeys::sos.code, 85);
    // The car kit's button has no scan code, and that counts as equal to a stored 0. With scan
    // code 9, as in the earlier test, the hotkey is kept.
    setInt(HotkeyKeys::sos.scan, 0);
    // Makes the hotkey object read code 85 from the preferences; without this, its empty code at
    // the end would prove nothing.
    runUntilDone(sos.configure());
    ASSERT_EQ(sos.code(), 85);
    runUntilDone(s.forgetDevice(QStringLiteral("bt:car")));
    EXPECT_FALSE(prefs.containsKey(HotkeyKeys::sos.code));
    EXPECT_EQ(sos.code(), std::nullopt);
}

// Clearing one button is narrower than forgetting the accessory: the stored entry loses its
// mapping, but the global hotkey with the same key and scan code stays.
TEST_F(AccessoryServiceTest, ClearingAMappingLeavesTheGlobalHotkey)
{
    auto &s = loaded();
    setInt(HotkeyKeys::ptt.code, 79);
    setInt(HotkeyKeys::ptt.scan, 226);
    runUntilDone(s.clearMapping(QStringLiteral("usb:desk"), AccessoryHotkeyAction::ptt));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(prefs.getIntValue(HotkeyKeys::ptt.code, -1), 79);
    EXPECT_EQ(s.rememberedDevices().at(1).pttMapping, std::nullopt);
    runUntilDone(s.init());
    // Another init() on the loaded service doesn't read the store, so a new service is needed to
    // see what was written. From here on s refers to a destroyed object, which is why the checks
    // go through service.
    make();
    runUntilDone(service->init());
    EXPECT_EQ(service->configs().size(), 2) << "the accessory stays remembered";
    EXPECT_EQ(service->configs().at(0).pttMapping, std::nullopt) << "stored without its button";
}

// A connected device can carry its own copy of the mapping. Clearing has to remove that copy and
// the active mapping too, or the button would stay visible and in force after its stored entry is
// gone.
TEST_F(AccessoryServiceTest, AButtonClearedOnAConnectedAccessoryIsNoLongerShownOrInForce)
{
    auto &s = loaded();
    // Connected with its stored button, as after learning it.
    AccessoryDevice desk = connectedDevice(QStringLiteral("usb:desk"), QStringLiteral("Desk Set"));
    desk.pttMapping = s.configs().at(0).pttMapping;
    ASSERT_TRUE(desk.pttMapping);
    s.setConnectedDevices({ desk });
    runUntilDone(s.refresh());
    ASSERT_TRUE(s.activePttMapping());
    runUntilDone(s.clearMapping(QStringLiteral("usb:desk"), AccessoryHotkeyAction::ptt));
    EXPECT_EQ(s.connectedDevices().at(0).pttMapping, std::nullopt);
    EXPECT_EQ(s.activePttMapping(), std::nullopt);
}

TEST_F(AccessoryServiceTest, LearningWithoutAKeyPressEndsAfterTwentySeconds)
{
    auto &s = loaded();
    // Index 0 by name is the car kit, which is remembered but not connected, so learning ends at
    // once without waiting for a press.
    const AccessoryDevice remembered = s.rememberedDevices().at(0);
    runUntilDone(s.startLearning(remembered, AccessoryHotkeyAction::ptt));
    EXPECT_EQ(s.learning().status, Status::disconnected);
    EXPECT_EQ(s.learning().message, QStringLiteral("Reconnect this accessory before assigning a button."));
    s.cancelLearning();
    EXPECT_EQ(s.learning().status, Status::disconnected) << "cancelling leaves a finished state";

    // On this desktop no press ever arrives.
    runUntilDone(s.startLearning(connectedDevice(QStringLiteral("wired:1"), QStringLiteral("Aux")), AccessoryHotkeyAction::sos));
    EXPECT_EQ(s.learning().status, Status::waiting);
    EXPECT_EQ(s.learning().message, QStringLiteral("Press and release the physical button on Aux."));
    EXPECT_EQ(s.learning().stableId, QStringLiteral("wired:1"));
    EXPECT_EQ(HardwareKeys::captureListenerCount(), 0);
    // The limit is 20,000 ms and the last millisecond counts: at 19,999 the service still waits,
    // at 20,000 it gives up.
    clock.advance(19'999);
    EXPECT_EQ(s.learning().status, Status::waiting);
    clock.advance(1);
    EXPECT_EQ(s.learning().status, Status::timeout);
    EXPECT_EQ(s.learning().message, QStringLiteral("No button was detected."));
    EXPECT_FALSE(s.learning().showAccessibilityPrompt);
    // Cancelling dismisses a timeout and goes back to idle, unlike the disconnected state above,
    // which it leaves in place.
    s.cancelLearning();
    EXPECT_EQ(s.learning(), AccessoryLearningState::idleState());

    // A new start replaces the running one, and its limit starts afresh.
    runUntilDone(s.startLearning(connectedDevice(QStringLiteral("wired:1"), QStringLiteral("Aux")), AccessoryHotkeyAction::sos));
    clock.advance(15'000);
    // The first limit would run out at 20,000 ms and the second at 35,000 ms. At 30,000 ms the
    // service is still waiting with one timer pending, so the old timer was dropped and not merely
    // ignored.
    runUntilDone(s.startLearning(connectedDevice(QStringLiteral("wired:1"), QStringLiteral("Aux")), AccessoryHotkeyAction::ptt));
    clock.advance(15'000);
    EXPECT_EQ(s.learning().status, Status::waiting);
    EXPECT_EQ(clock.pendingTimers(), 1);
    s.cancelLearning();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(AccessoryServiceTest, ALearnedButtonIsStoredAndApplied)
{
    auto &s = loaded();
    const AccessoryDevice aux = connectedDevice(QStringLiteral("wired:1"), QStringLiteral("Aux"));
    // The wait needs capture to be on before learning starts, so that the delivered presses have a
    // listener to reach.
    learnWithCapture(aux, AccessoryHotkeyAction::sos);

    HwKeyEvent held = press(24);
    // A repeat count above zero marks a key that is already held, which must not be taken as a new
    // press.
    held.repeatCount = 1;
    HardwareKeys::deliver(held);
    HwKeyEvent foreign = press(24);
    foreign.stableDeviceDescriptor = QStringLiteral("usb:keyboard");
    HardwareKeys::deliver(foreign);
    EXPECT_EQ(s.learning().status, Status::waiting) << "held keys and other devices' presses are swallowed";

    QStringList messages;
    // Connected only after the rejected presses, so the two recorded messages belong to the
    // accepted one: first detected, then saved.
    QObject::connect(&s, &AccessoryControlService::changed, &s, [&] { messages << s.learning().message.value_or(QString()); });
    HwKeyEvent mine = press(24);
    // The descriptor has an extra media: in front of the accessory's id and is still accepted as
    // the same device.
    mine.stableDeviceDescriptor = QStringLiteral("media:wired:1");
    HardwareKeys::deliver(mine);
    waitForLearningEnd();
    ASSERT_EQ(messages.size(), 2);
    // Only the two ends of the text are compared; what stands between them is left open.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Detected Volume Up / media_session / receiver / "))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral(" / media:wired:1. Saving..."))) << messages[0].toStdString();
    ASSERT_EQ(s.learning().status, Status::saved);
    EXPECT_EQ(*s.learning().message, s.learning().detectedMapping->rawIdentityLabel() + QStringLiteral(" saved for SOS."));
    EXPECT_EQ(s.activeSosMapping()->keyCode, 24);
    EXPECT_EQ(string(AccessoryKeys::activeIdentity), QStringLiteral("wired:1"));
    // Saving rewrites the whole list in name order, Aux, Car Kit, Desk Set, although it was first
    // stored with the desk set in front.
    EXPECT_EQ(storedIds(), (QStringList { "wired:1", "bt:car", "usb:desk" })) << "sorted by display name";
    EXPECT_EQ(HardwareKeys::captureListenerCount(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0) << "the time limit ends with the save";

    s.cancelLearning();
    EXPECT_EQ(s.learning().status, Status::saved) << "the saved message stays on screen";
}

TEST_F(AccessoryServiceTest, TheOtherActionsButtonsAreConflicts)
{
    auto &s = loaded();
    // The desk set's PTT button (same canonical fingerprint) learned as its SOS button.
    AccessoryDevice desk = connectedDevice(QStringLiteral("usb:desk"), QStringLiteral("Desk Set"));
    // Key 79, scan code 226, source 257 and this descriptor give the fingerprint stored for the
    // desk set's PTT button. The device passed in has no mapping, so the conflict is found through
    // the stored configuration.
    HwKeyEvent deskHook = press(79, 226);
    deskHook.stableDeviceDescriptor = QStringLiteral("usb:desk");
    learnWithCapture(desk, AccessoryHotkeyAction::sos);
    HardwareKeys::deliver(deskHook);
    waitForLearningEnd();
    EXPECT_EQ(s.learning().status, Status::conflict);
    EXPECT_EQ(s.learning().message, QStringLiteral("That button is already assigned to PTT on this accessory."));
    EXPECT_EQ(s.learning().detectedMapping->keyCode, 79);

    // The car kit's SOS button (no fingerprints stored, same key code) learned as another's PTT.
    learnWithCapture(connectedDevice(QStringLiteral("wired:1"), QStringLiteral("Aux")), AccessoryHotkeyAction::ptt);
    // With no fingerprint on the car kit's side, the equal key code 85 is enough for a conflict,
    // even though another accessory is being taught.
    HardwareKeys::deliver(press(85));
    waitForLearningEnd();
    EXPECT_EQ(s.learning().message, QStringLiteral("That button is already reserved for SOS on Car Kit."));
    s.cancelLearning();
    EXPECT_EQ(s.learning().status, Status::idle);

    // The global SOS hotkey, stored without fingerprints.
    setInt(HotkeyKeys::sos.code, 79);
    learnWithCapture(connectedDevice(QStringLiteral("wired:1"), QStringLiteral("Aux")), AccessoryHotkeyAction::ptt);
    HardwareKeys::deliver(press(79));
    waitForLearningEnd();
    EXPECT_EQ(s.learning().message, QStringLiteral("That button is already used by the current SOS hotkey."));

    // The same action's button is simply assigned again.
    runUntilDone(prefs.removeKey(HotkeyKeys::sos.code));
    learnWithCapture(desk, AccessoryHotkeyAction::ptt);
    HardwareKeys::deliver(deskHook);
    waitForLearningEnd();
    EXPECT_EQ(s.learning().status, Status::saved);
    // Learning the same button again updates the desk set's entry, so there are still two
    // accessories.
    EXPECT_EQ(storedIds(), (QStringList { "bt:car", "usb:desk" }));
}

TEST_F(AccessoryServiceTest, AStoreThatFailsEndsInSaveFailed)
{
    // Never opened: every read and write of it fails.
    SharedPrefsStorageService broken(std::make_unique<InMemorySecureKeyStore>(), dir.filePath(QStringLiteral("b.ini")), clock);
    auto &s = make(&broken);
    learnWithCapture(connectedDevice(QStringLiteral("wired:1"), QStringLiteral("Aux")), AccessoryHotkeyAction::ptt);
    // init() was never called here, yet a load has been tried and has failed by the time learning
    // waits. A failed load does not prevent learning; the failure shows again when the button is
    // saved.
    EXPECT_EQ(s.loadError(), QStringLiteral("Accessory configuration could not be loaded."));
    HardwareKeys::deliver(press(79));
    waitForLearningEnd();
    EXPECT_EQ(s.learning().status, Status::saveFailed);
    EXPECT_EQ(s.learning().message, QStringLiteral("The button was detected but could not be saved."));
    // The detected button is kept in the failed state, so it can still be shown.
    EXPECT_EQ(s.learning().detectedMapping->keyCode, 79);
}

TEST(AccessoryLearningMatch, WhichPressesCanBelongToAnAccessory)
{
    AccessoryDevice headset = connectedDevice(QStringLiteral("input:abc123"), QStringLiteral("Headset"));
    AccessoryDevice unnamed = connectedDevice(QStringLiteral("wired:9"), QStringLiteral("Accessory"));
    AccessoryDevice usb = connectedDevice(QStringLiteral("usb:pad"), QStringLiteral("Pad"));
    usb.usbVendorId = 1133;
    usb.usbProductId = 2617;
    // A press without a usable identity is accepted, since it can't be ruled out. Otherwise the id
    // counts without its prefix, so media:abc123 fits input:abc123, and a display name may occur
    // anywhere in any letter case. The general name Accessory is no evidence, and product 2618
    // doesn't fit 2617.
    const struct
    {
        const char *descriptor;
        const AccessoryDevice *device;
        bool belongs;
    } cases[] = {
        { nullptr, &headset, true },
        { "  ", &headset, true },
        { "media:abc123", &headset, true },
        { "usb:desk-HEADSET-3", &headset, true },
        { "usb:desk-3", &headset, false },
        { "abc123", &headset, true },
        { "usb:desk-accessory-3", &unnamed, false },
        { "hid 1133:2617 pad-x", &usb, true },
        { "hid 1133:2618", &usb, false },
    };
    for (const auto &c : cases) {
        HwKeyEvent e = press(79);
        if (c.descriptor)
            e.otherDeviceIdentity = QString::fromLatin1(c.descriptor);
        EXPECT_EQ(accessoryEventCanBelongToDevice(e, *c.device), c.belongs) << (c.descriptor ? c.descriptor : "<none>");
    }
    // Prefixes are removed from both sides and more than one may be stacked: media:input:x and
    // usb:x both come down to x.
    EXPECT_TRUE(accessoryIdentityMatchesTarget(QStringLiteral("media:input:x"), QStringLiteral("usb:x")));
    EXPECT_FALSE(accessoryIdentityMatchesTarget(QStringLiteral("media:x"), QStringLiteral("usb:y")));
}
