// The hotkey pages and the accessory button sheet in the real program against the simulated
// panel, reached by their route names. The desktop has no key capture and no accessory source:
// where a test needs presses or connected accessories, it stands in for a platform that has them.
#include "signed_in_app_fixture.h"

#include "application/presentation/screens/settings/accessory_button_sheet.h"
#include "application/presentation/screens/settings/hotkeys_page.h"
#include "application/presentation/screens/settings/settings_controller.h"
#include "core/helper/ordered_json.h"
#include "core/navigation/app_router.h"
#include "core/services/accessory_control_service.h"
#include "core/services/hardware_keys.h"
#include "core/services/hotkey_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Builds a fresh key-down event. Without a source, the transport and descriptor keep their
// defaults, so the press carries only its code and scan. With a source, the transport is set to
// "bluetooth" whatever the descriptor says, so a press from a wired accessory has to overwrite it
// afterwards, as the accessory test does for "wired:desk".
HwKeyEvent press(qint64 code, qint64 scan = 0, const QString &from = {})
{
    HwKeyEvent event;
    event.keyCode = code;
    event.scanCode = scan;
    event.isDown = true;
    if (!from.isEmpty()) {
        event.transport = QStringLiteral("bluetooth");
        event.stableDeviceDescriptor = from;
    }
    return event;
}

// The label comes from HardwareKeys::labelFor rather than from the test, so the texts expected on
// the remembered sheet follow that table: 79 reads "Headset Hook", 88 "Previous" and 24 "Volume
// Up".
AccessoryButtonMapping learned(qint64 code)
{
    AccessoryButtonMapping mapping;
    mapping.keyCode = code;
    mapping.label = HardwareKeys::labelFor(code);
    return mapping;
}

AccessoryDevice connectedAccessory(const QString &id, const QString &name, AccessoryConnectionType type)
{
    AccessoryDevice device;
    device.stableId = id;
    device.displayName = name;
    device.connectionType = type;
    device.transportLabel = name;
    device.connected = true;
    device.hasMediaButtons = true;
    return device;
}

// Adds lookups by object name and reads of the stored preferences to the signed-in app fixture.
// The tests act through the window, the settings controller or simulated presses, then compare
// what is on screen with what was stored. Both often change some time after the action, so most
// checks poll with waitUntil instead of reading once.
class SettingsHotkeys : public zt::SignedInAppTest
{
protected:
    void TearDown() override
    {
        // The capture flag is static and outlives the test. It goes back to false here so that a
        // later test in the same process starts on a platform without key capture.
        HardwareKeys::setCaptureAvailable(false);
        zt::SignedInAppTest::TearDown();
    }
    // Opens a page by its route name with the settings controller, as nothing but the name does.
    QQuickItem *openByName(SettingsController *settings, const QString &route, const QString &pageName)
    {
        // The controller is cast to QObject * before it is wrapped, because a QVariant records the
        // static type it is given and the receiver has to ask for that same type.
        AppRouter::instance().push(route, {}, QVariant::fromValue(static_cast<QObject *>(settings)));
        QQuickItem *page = waitFor(pageName);
        // Null stands both for a page that never appeared and for one that did not finish sliding
        // in, so a single ASSERT_NE at the caller covers both. Clicks made during the slide could
        // land beside their target.
        return page && slidIn(page) ? page : nullptr;
    }
    QString textOf(const QString &name, QQuickItem *under = nullptr) const
    {
        // An item that is not visible gives "(not shown)" instead of an empty string, so a missing
        // item cannot pass for one with empty text, and a failed comparison says which it was.
        QQuickItem *item = visible(name, under);
        return item ? item->property("text").toString() : QStringLiteral("(not shown)");
    }
    // Several rows hold a child named "rowValue", so the search is confined to the row asked for.
    QString rowValue(const QString &row) const { return textOf(QStringLiteral("rowValue"), visible(row)); }
    // Sheets are looked up as plain QObjects below the window, not through visible(): a Qt Quick
    // popup is not itself a QQuickItem, and it can be found this way while it is still closed.
    QObject *sheet(const QString &name) const { return window.window->findChild<QObject *>(name); }
    // "opened" is true only once the popup is fully open with no transition running, so it turns
    // false as soon as closing begins, while "visible" lasts until the closing transition ends. A
    // null popup counts as closed, so a wait for !isOpen() means something only if the popup was
    // found first.
    static bool isOpen(QObject *popup) { return popup && popup->property("opened").toBool(); }
    static QString stored(const QString &key) { return prefs().getStringValue(key).value_or(QStringLiteral("(none)")); }
    // The fallback -99 marks a key that is absent. It has to differ from -1, which is what the PTT
    // page stores for "None", and from 0, which is stored for a key without a scan code.
    static qint64 storedInt(const QString &key) { return prefs().getIntValue(key, -99); }
    // The stored record of one remembered accessory; empty when there is none.
    static QJsonObject storedConfig(const QString &stableId)
    {
        // With nothing stored, stored() returns "(none)", which is not valid JSON. fromJson() then
        // gives a null document whose array is empty, so the loop does not run and the result is
        // the empty object.
        for (const QJsonValue &config : QJsonDocument::fromJson(stored(AccessoryKeys::configurations).toUtf8()).array())
            if (config.toObject().value(QStringLiteral("stable_id")).toString() == stableId)
                return config.toObject();
        return {};
    }
};

// ---- the phone keys ----

TEST_F(SettingsHotkeys, KeyPagesOfferNoPhoneKeysAfterTheirWarmUpAndTheOverviewShowsTheEmptyStates)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // The SOS key is Volume Down; the PTT key was once learned by a press.
    zt::runUntilDone(prefs().setIntValue(HotkeyKeys::sos.code, 25));
    // Each text field of the PTT key gets the same old value, so the loop after the new choice can
    // show that none of them was left behind.
    for (const QString &key : HotkeyKeys::ptt.textKeys())
        zt::runUntilDone(prefs().setStringValue(key, QStringLiteral("bt:old")));
    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);

    // A fresh controller offers the two volume keys until the page's warm-up has run.
    AppRouter::instance().push(QStringLiteral("settings_ptt_hotkey"), {}, QVariant::fromValue(static_cast<QObject *>(settings)));
    HotkeySectionState *section = nullptr;
    // The section state is picked up the moment it exists. openByName() would first wait for the
    // page to slide in, and by then the warm-up could have emptied the chips that are checked
    // here.
    ASSERT_TRUE(zt::waitUntil([&] { return (section = window.window->findChild<HotkeySectionState *>()) != nullptr; }, 2000));
    const QVariantList before = section->chips();
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[0].toMap().value("label").toString(), QStringLiteral("Volume Up"));
    // The stored SOS code is 25, so the chip for that key carries the "(SOS)" suffix and is marked
    // as taken, while 24 stays free.
    EXPECT_EQ(before[1].toMap().value("label").toString(), QStringLiteral("Volume Down (SOS)"));
    EXPECT_TRUE(before[1].toMap().value("taken").toBool());
    // The SOS key cannot be chosen for PTT; a free one can, and the press it was learned by goes.
    QMetaObject::invokeMethod(section, "chooseKey", Q_ARG(int, 25), Q_ARG(bool, true));
    // invokeMethod looks chooseKey up at run time by its name and argument types. A changed
    // signature would therefore still compile and show up only as the wait for code 24 running
    // out.
    QMetaObject::invokeMethod(section, "chooseKey", Q_ARG(int, 24), Q_ARG(bool, true));
    EXPECT_TRUE(zt::waitUntil([] { return storedInt(HotkeyKeys::ptt.code) == 24; }, 3000)) << storedInt(HotkeyKeys::ptt.code);
    EXPECT_EQ(storedInt(HotkeyKeys::ptt.scan), 0);
    // The new code being stored does not show that the old press has been removed, so the removal
    // gets its own wait before the remaining text keys are read.
    EXPECT_TRUE(zt::waitUntil([] { return stored(HotkeyKeys::ptt.transport) == QLatin1String("(none)"); }, 3000));
    for (const QString &key : HotkeyKeys::ptt.textKeys())
        EXPECT_EQ(stored(key), QStringLiteral("(none)")) << key.toStdString();

    QQuickItem *page = waitFor(QStringLiteral("settingsPttHotkeyPage"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(slidIn(page));
    // This build knows of no phone keys: only "None" is left, and the chosen key still shows.
    EXPECT_TRUE(zt::waitUntil([&] { return section->chips().isEmpty(); }, 3000));
    EXPECT_TRUE(settings->phoneKeysOnOffer().isEmpty());
    EXPECT_EQ(visible(QStringLiteral("keyChip-24")), nullptr);
    QQuickItem *none = waitFor(QStringLiteral("keyChip-none"));
    ASSERT_NE(none, nullptr);
    // The stored code is still 24, although its chip has gone with the warm-up. "None" is selected
    // only when no key is set, so it must not light up merely because it is the only chip left.
    EXPECT_FALSE(none->property("selected").toBool());
    EXPECT_EQ(textOf(QStringLiteral("currentHotkeyName")), QStringLiteral("Volume Up"));
    shoot(QStringLiteral("settings-ptt-hotkey"));

    // Switched on, then "None": the key goes (-1), the switch stays.
    zt::click(window.window, visible(QStringLiteral("tinySwitch"), visible(QStringLiteral("pttHotkeyEnabledTile"))));
    EXPECT_TRUE(zt::waitUntil([] { return prefs().getBoolValue(HotkeyKeys::ptt.enabled, false); }, 3000));
    zt::click(window.window, none);
    // PTT stores -1 for "None" and keeps the entry; had it been removed, storedInt() would return
    // -99. The SOS page further down removes its entry, which is why that check uses containsKey()
    // instead.
    EXPECT_TRUE(zt::waitUntil([] { return storedInt(HotkeyKeys::ptt.code) == -1; }, 3000)) << storedInt(HotkeyKeys::ptt.code);
    EXPECT_TRUE(zt::waitUntil([&] { return textOf(QStringLiteral("currentHotkeyName")) == QLatin1String("None"); }, 3000));
    EXPECT_TRUE(none->property("selected").toBool());
    // Deselecting "None" does nothing.
    zt::click(window.window, none);
    // Nothing is expected to change, so there is no condition to poll for. The fixed pause gives
    // an unwanted write the time to land before the value is read.
    QTest::qWait(200);
    EXPECT_EQ(storedInt(HotkeyKeys::ptt.code), -1);

    // The SOS page: its "None" removes the key.
    AppRouter::instance().pop();
    QQuickItem *sosPage = openByName(settings, QStringLiteral("settings_sos_hotkey"), QStringLiteral("settingsSosHotkeyPage"));
    ASSERT_NE(sosPage, nullptr);
    EXPECT_EQ(visible(QStringLiteral("currentHotkeyName")), nullptr) << "the SOS page has no current-key line";
    zt::click(window.window, waitFor(QStringLiteral("keyChip-none")));
    EXPECT_TRUE(zt::waitUntil([] { return !prefs().containsKey(HotkeyKeys::sos.code); }, 3000));
    EXPECT_EQ(storedInt(HotkeyKeys::sos.scan), 0);
    // The page offers only "None" here, so the key is set through the controller. Its switch stays
    // off, which gives the overview an SOS key that is set but not in use.
    zt::runUntilDone(settings->pickSosHotkey(200, 33));
    shoot(QStringLiteral("settings-sos-hotkey"));
    AppRouter::instance().pop();

    // The overview: PTT on without a key, SOS off with one; nothing connected or remembered.
    QQuickItem *overview = openByName(settings, QStringLiteral("settings_hotkeys"), QStringLiteral("settingsHotkeysPage"));
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(rowValue(QStringLiteral("pttHotkeyRow")), QStringLiteral("None"));
    // The switch comes before the key in a row's value: SOS holds key 200 but is off, so it reads
    // "Off", while PTT is on with code -1 and reads "None". Once SOS is switched on below, the
    // same row shows the key's name.
    EXPECT_EQ(rowValue(QStringLiteral("sosHotkeyRow")), QStringLiteral("Off"));
    EXPECT_NE(waitFor(QStringLiteral("nothingConnected")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("accessoryPttRow")), nullptr);
    EXPECT_EQ(visible(QStringLiteral("rememberedRow")), nullptr);
    zt::runUntilDone(settings->setSosHotkeyEnabled(true));
    EXPECT_TRUE(zt::waitUntil([&] { return rowValue(QStringLiteral("sosHotkeyRow")) == QLatin1String("Key 200 (scan 33)"); }, 3000))
        << rowValue(QStringLiteral("sosHotkeyRow")).toStdString();
    shoot(QStringLiteral("settings-hotkeys-empty"));

    // Its rows lead on: to the PTT key page, and to what the phone can see.
    zt::click(window.window, visible(QStringLiteral("pttHotkeyRow")));
    QQuickItem *again = waitFor(QStringLiteral("settingsPttHotkeyPage"));
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(slidIn(again));
    AppRouter::instance().pop();
    // The popped page has to be gone before the next click, or it could still cover the overview's
    // row.
    ASSERT_TRUE(zt::waitUntil([this] { return visible(QStringLiteral("settingsPttHotkeyPage")) == nullptr; }));
    zt::click(window.window, visible(QStringLiteral("accessoryControlsRow")));
    EXPECT_NE(waitFor(QStringLiteral("accessory-controls-screen")), nullptr);
}

// One sheet is taken through each stage in turn: open but not listening, listening to presses it
// must refuse, then a press it accepts, and last a close in the middle of listening. The SOS sheet
// follows and depends on the PTT key 200 stored by the first part.
TEST_F(SettingsHotkeys, ListeningSheetsTakeOnlyAFreshPressOfAFreeAssignableKey)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    zt::runUntilDone(prefs().setIntValue(HotkeyKeys::sos.code, 25));
    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // A platform that captures keys.
    HardwareKeys::setCaptureAvailable(true);
    // The running program may have key listeners of its own, so the sheets are measured against
    // this count: one more while listening, and back to it afterwards.
    const int listenersBefore = HardwareKeys::listenerCount();
    const qint64 pttBefore = storedInt(HotkeyKeys::ptt.code);
    // If 200 were already the PTT key, the checks that a refused press of 200 changed nothing
    // would prove nothing.
    ASSERT_NE(pttBefore, 200);

    ASSERT_NE(openByName(settings, QStringLiteral("settings_ptt_hotkey"), QStringLiteral("settingsPttHotkeyPage")), nullptr);
    zt::click(window.window, waitFor(QStringLiteral("pressAnyButton")));
    QQuickItem *listen = waitFor(QStringLiteral("listenButton"));
    ASSERT_NE(listen, nullptr);
    EXPECT_EQ(listen->property("text").toString(), QStringLiteral("Start listening"));
    // Nothing is taken before listening starts.
    HardwareKeys::deliver(press(200));
    // Code 200 is the one accepted later on, so it is the missing listening state, and not the
    // key, that keeps it from being stored here.
    QTest::qWait(100);
    EXPECT_EQ(storedInt(HotkeyKeys::ptt.code), pttBefore);
    zt::click(window.window, listen);
    EXPECT_TRUE(zt::waitUntil([&] { return listen->property("text").toString() == QLatin1String("Listening... press a key"); }, 2000));
    EXPECT_EQ(HardwareKeys::listenerCount(), listenersBefore + 1);
    shoot(QStringLiteral("settings-ptt-listening"));

    // Both events use the assignable code 200, so only the repeat count and the release flags can
    // be the reason they are passed over. The other three events in the list are fresh presses,
    // refused for their codes.
    HwKeyEvent held = press(200);
    held.repeatCount = 1;
    HwKeyEvent released = press(200);
    released.isDown = false;
    released.isUp = true;
    for (const HwKeyEvent &ignored : { press(3), press(26), press(224), held, released })
        HardwareKeys::deliver(ignored);
    // The SOS key is turned down with a message, unlike the presses before it, and the sheet stays
    // open for another try.
    HardwareKeys::deliver(press(25));
    EXPECT_TRUE(toastShown(QStringLiteral("This key is reserved for SOS")));
    QTest::qWait(100);
    EXPECT_EQ(storedInt(HotkeyKeys::ptt.code), pttBefore) << "no ignored press was taken";
    QObject *pttSheet = sheet(QStringLiteral("pttListeningSheet"));
    EXPECT_TRUE(isOpen(pttSheet));

    // A fresh press of a free key is the key, with the press it came from.
    HardwareKeys::deliver(press(200, 33, QStringLiteral("bt:clicker")));
    EXPECT_TRUE(zt::waitUntil([] { return storedInt(HotkeyKeys::ptt.code) == 200; }, 3000));
    // A learned key keeps its scan code, transport and device, whereas a key chosen from a chip
    // stores scan 0 and no text fields.
    EXPECT_EQ(storedInt(HotkeyKeys::ptt.scan), 33);
    EXPECT_EQ(stored(HotkeyKeys::ptt.transport), QStringLiteral("bluetooth"));
    EXPECT_EQ(stored(HotkeyKeys::ptt.deviceDescriptor), QStringLiteral("bt:clicker"));
    EXPECT_TRUE(zt::waitUntil([&] { return !isOpen(pttSheet); }, 3000)) << "the sheet closes once a key is stored";
    // The listener has to go when the sheet closes itself, or later presses would still reach it
    // and replace the key.
    EXPECT_EQ(HardwareKeys::listenerCount(), listenersBefore);
    EXPECT_TRUE(zt::waitUntil([&] { return textOf(QStringLiteral("currentHotkeyName")) == QLatin1String("Key 200 (scan 33)"); }, 3000));

    // Closed while listening, the sheet stops listening.
    zt::click(window.window, visible(QStringLiteral("pressAnyButton")));
    zt::click(window.window, waitFor(QStringLiteral("listenButton")));
    EXPECT_TRUE(zt::waitUntil([&] { return HardwareKeys::listenerCount() == listenersBefore + 1; }, 2000));
    QMetaObject::invokeMethod(pttSheet, "close");
    EXPECT_TRUE(zt::waitUntil([&] { return HardwareKeys::listenerCount() == listenersBefore; }, 3000));
    // 201 is a new code, so a listener left behind could take it. The stored 200 shows that
    // closing ended the listening.
    HardwareKeys::deliver(press(201));
    QTest::qWait(100);
    EXPECT_EQ(storedInt(HotkeyKeys::ptt.code), 200);

    // The SOS sheet passes over the PTT key without a word and takes the next free one.
    AppRouter::instance().pop();
    ASSERT_NE(openByName(settings, QStringLiteral("settings_sos_hotkey"), QStringLiteral("settingsSosHotkeyPage")), nullptr);
    zt::click(window.window, waitFor(QStringLiteral("pressAnyButton")));
    zt::click(window.window, waitFor(QStringLiteral("listenButton")));
    QObject *sosSheet = sheet(QStringLiteral("sosListeningSheet"));
    // A press delivered before the listener is registered would be lost, so the count is awaited
    // first.
    ASSERT_TRUE(zt::waitUntil([&] { return HardwareKeys::listenerCount() == listenersBefore + 1; }, 2000));
    shoot(QStringLiteral("settings-sos-listening"));
    // The "reserved for SOS" message from the PTT part could still be showing and would spoil the
    // check that this sheet says nothing.
    AppNotifications::instance().clear();
    HardwareKeys::deliver(press(200, 33));
    QTest::qWait(150);
    EXPECT_EQ(storedInt(HotkeyKeys::sos.code), 25);
    EXPECT_TRUE(zt::toastTexts(AppNotifications::instance()).isEmpty());
    EXPECT_TRUE(isOpen(sosSheet));
    HardwareKeys::deliver(press(24));
    EXPECT_TRUE(zt::waitUntil([] { return storedInt(HotkeyKeys::sos.code) == 24; }, 3000));
    EXPECT_TRUE(zt::waitUntil([&] { return !isOpen(sosSheet); }, 3000));
    // The controller's own value is compared as well as the stored one, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(settings->sosHotkeyCode(), 24);
}

// ---- accessories ----

TEST_F(SettingsHotkeys, AccessoryButtonsAreLearnedClearedAndRememberedOnesLetGo)
{
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    ASSERT_EQ(start(), QStringLiteral("/ptt"));
    // Three accessories remembered from earlier; two connected now, from a stand-in source.
    QList<AccessoryDeviceConfig> kept(3);
    // The three records cover the forms a remembered entry can take: Car Kit has both buttons,
    // Clip has none and Radio Mic has SOS only. The remembered sheet near the end shows a
    // different line for each.
    kept[0].stableId = QStringLiteral("bt:carkit");
    kept[0].displayName = QStringLiteral("Car Kit");
    kept[0].pttMapping = learned(79);
    kept[0].sosMapping = learned(88);
    kept[1].stableId = QStringLiteral("usb:clip");
    kept[1].displayName = QStringLiteral("Clip");
    kept[2].stableId = QStringLiteral("bt:radiomic");
    kept[2].displayName = QStringLiteral("Radio Mic");
    kept[2].sosMapping = learned(24);
    QJsonArray array;
    for (const AccessoryDeviceConfig &config : kept)
        array.append(QJsonObject::fromVariantMap(toVariantMap(config.toJson())));
    zt::runUntilDone(prefs().setStringValue(AccessoryKeys::configurations, QString::fromUtf8(QJsonDocument(array).toJson())));
    AccessoryControlService &service = AccessoryControlService::instance();
    // The service is a singleton, so the records must be written before this refresh for it to
    // pick them up.
    zt::runUntilDone(service.refresh());
    service.setConnectedDevices(
        { connectedAccessory(QStringLiteral("wired:desk"), QStringLiteral("Desk Set"), AccessoryConnectionType::wiredHeadset),
            connectedAccessory(QStringLiteral("bt:pod"), QStringLiteral("Pod"), AccessoryConnectionType::bluetoothSco) });
    HardwareKeys::setCaptureAvailable(true);

    SettingsController *settings = openSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(openByName(settings, QStringLiteral("settings_hotkeys"), QStringLiteral("settingsHotkeysPage")), nullptr);
    // The accessory sections are made again at every change of the service: looked up afresh.
    const auto desk = [this] { return visible(QStringLiteral("accessory-wired:desk")); };
    const auto pod = [this] { return visible(QStringLiteral("accessory-bt:pod")); };
    ASSERT_NE(waitFor(QStringLiteral("accessory-wired:desk")), nullptr);
    ASSERT_NE(pod(), nullptr);
    EXPECT_FALSE(textUnder(desk(), QStringLiteral("Wired, connected")).isEmpty());
    EXPECT_FALSE(textUnder(pod(), QStringLiteral("Bluetooth, connected")).isEmpty());
    EXPECT_EQ(textOf(QStringLiteral("rowValue"), visible(QStringLiteral("accessoryPttRow"), desk())), QStringLiteral("Not set"));
    EXPECT_EQ(visible(QStringLiteral("nothingConnected")), nullptr);
    // The two connected accessories are not part of the count: it reads 3, not 5.
    EXPECT_EQ(textUnder(visible(QStringLiteral("rememberedRow")), QStringLiteral("3 ")), QStringLiteral("3 accessories remembered"));
    shoot(QStringLiteral("settings-hotkeys-accessories"));

    // A run that belongs to another accessory (left by another screen) is idle to a sheet.
    {
        // The last connected device is the Pod, so the run is active for "bt:pod" while the state
        // below is bound to "wired:desk". That state must compare the accessory of the run with
        // its own and not simply pass on the service's status.
        zt::runUntilDone(service.startLearning(service.connectedDevices().last(), AccessoryHotkeyAction::sos));
        AccessoryButtonSheetState other(service);
        other.setStableId(QStringLiteral("wired:desk"));
        other.setAction(QStringLiteral("sos"));
        EXPECT_EQ(other.status(), QStringLiteral("idle"));
        EXPECT_EQ(other.message(), QStringLiteral("Waiting for a press…"));
        // An accessory that is not connected cannot learn a button.
        AccessoryButtonSheetState gone(service);
        // The Clip is remembered but not among the connected devices, so being known to the
        // service is not enough to start a run.
        gone.setStableId(QStringLiteral("usb:clip"));
        gone.start();
        EXPECT_TRUE(zt::waitUntil([&] { return gone.status() == QLatin1String("disconnected"); }, 2000));
        EXPECT_EQ(gone.message(), QStringLiteral("Reconnect this accessory before assigning a button."));
    }

    // Push to talk on the desk set: waiting, then the press is saved and the sheet closes once.
    QObject *buttonSheet = sheet(QStringLiteral("accessoryButtonSheet"));
    ASSERT_NE(buttonSheet, nullptr);
    // The spy is set up before the sheet first opens, so it counts each closed() from here on. The
    // string form of the signal is needed because the sheet is known here only as a QObject.
    QSignalSpy closings(buttonSheet, SIGNAL(closed()));
    zt::click(window.window, visible(QStringLiteral("accessoryPttRow"), desk()));
    ASSERT_TRUE(zt::waitUntil([&] { return isOpen(buttonSheet); }, 3000));
    EXPECT_EQ(textOf(QStringLiteral("accessorySheetTitle")), QStringLiteral("Set push to talk on Desk Set"));
    // The prompt shows that the run has started for this accessory. A press sent before that would
    // have nothing to receive it.
    EXPECT_TRUE(zt::waitUntil(
        [&] {
            return textOf(QStringLiteral("accessoryStatusMessage")) == QLatin1String("Press and release the physical button on Desk Set.");
        },
        3000))
        << textOf(QStringLiteral("accessoryStatusMessage")).toStdString();
    EXPECT_NE(visible(QStringLiteral("accessoryStatusSpinner")), nullptr);
    shoot(QStringLiteral("accessory-button-sheet"));
    // The descriptor equals the desk set's stable id, which ties the press to the accessory being
    // taught. The transport is put right on the next line because press() sets "bluetooth".
    HwKeyEvent hook = press(79, 0, QStringLiteral("wired:desk"));
    hook.transport = QStringLiteral("wired");
    HardwareKeys::deliver(hook);
    EXPECT_TRUE(zt::waitUntil([&] { return !isOpen(buttonSheet); }, 3000));
    // A second close could follow shortly after the first, so the count is read only after a
    // pause.
    QTest::qWait(300);
    EXPECT_EQ(closings.count(), 1);
    // The status stays "saved" after the sheet has closed itself. Closing an unfinished run, as
    // further down, puts it back to idle.
    EXPECT_EQ(service.learning().status, AccessoryLearningStatus::saved);
    EXPECT_TRUE(zt::waitUntil(
        [&] {
            return textOf(QStringLiteral("rowValue"), visible(QStringLiteral("accessoryPttRow"), desk())) == QLatin1String("Headset Hook");
        },
        3000));
    EXPECT_NE(visible(QStringLiteral("clearButton"), visible(QStringLiteral("accessoryPttRow"), desk())), nullptr);

    // The same button for SOS on the same accessory is refused, and the sheet stays.
    zt::click(window.window, visible(QStringLiteral("accessorySosRow"), desk()));
    ASSERT_TRUE(zt::waitUntil([&] { return isOpen(buttonSheet); }, 3000));
    EXPECT_TRUE(zt::waitUntil(
        [&] { return textOf(QStringLiteral("accessoryStatusMessage")).startsWith(QLatin1String("Press and release")); }, 3000));
    HardwareKeys::deliver(hook);
    EXPECT_TRUE(zt::waitUntil(
        [&] {
            return textOf(QStringLiteral("accessoryStatusMessage"))
                == QLatin1String("That button is already assigned to PTT on this accessory.");
        },
        3000))
        << textOf(QStringLiteral("accessoryStatusMessage")).toStdString();
    // A conflict shows only its message; the button to listen again appears in the timeout case
    // below.
    EXPECT_EQ(visible(QStringLiteral("listenAgainButton")), nullptr);
    shoot(QStringLiteral("accessory-button-sheet-conflict"));
    QMetaObject::invokeMethod(buttonSheet, "close");
    EXPECT_TRUE(zt::waitUntil([&] { return service.learning().status == AccessoryLearningStatus::idle; }, 3000)) << "closing cancels";

    // Nothing pressed for 20 s: the sheet offers to listen again.
    zt::click(window.window, visible(QStringLiteral("accessoryPttRow"), pod()));
    ASSERT_TRUE(zt::waitUntil([&] { return isOpen(buttonSheet); }, 3000));
    QQuickItem *again = nullptr;
    // The limit of 30 s leaves 10 s beyond the 20 s the run itself takes, and the test really does
    // wait that long. The lambda also keeps the button it finds, for the click that follows.
    ASSERT_TRUE(zt::waitUntil([&] { return (again = visible(QStringLiteral("listenAgainButton"))) != nullptr; }, 30000));
    EXPECT_EQ(textOf(QStringLiteral("accessoryStatusMessage")), QStringLiteral("No button was detected."));
    shoot(QStringLiteral("accessory-button-sheet-timeout"));
    zt::click(window.window, again);
    EXPECT_TRUE(zt::waitUntil(
        [&] { return textOf(QStringLiteral("accessoryStatusMessage")) == QLatin1String("Press and release the physical button on Pod."); },
        3000));
    QMetaObject::invokeMethod(buttonSheet, "close");
    // Its shade takes taps until the sheet has gone.
    ASSERT_TRUE(zt::waitUntil([&] { return !buttonSheet->property("visible").toBool(); }, 3000));

    // The clear button takes the learned button off the accessory.
    zt::click(window.window, visible(QStringLiteral("clearButton"), visible(QStringLiteral("accessoryPttRow"), desk())));
    // desk() is called inside the condition, so each poll looks at the section as it is then. An
    // item fetched before the wait could already have been replaced.
    EXPECT_TRUE(zt::waitUntil(
        [&] { return textOf(QStringLiteral("rowValue"), visible(QStringLiteral("accessoryPttRow"), desk())) == QLatin1String("Not set"); },
        3000));
    // The record itself remains, with its mapping set to null. If it were missing, value() would
    // return Undefined, which does not equal Null, so this check covers both.
    EXPECT_EQ(storedConfig(QStringLiteral("wired:desk")).value(QStringLiteral("ptt_mapping")), QJsonValue(QJsonValue::Null));

    // The remembered sheet lists what was waiting; letting one go forgets it and closes.
    zt::click(window.window, visible(QStringLiteral("rememberedRow")));
    QObject *remembered = sheet(QStringLiteral("rememberedSheet"));
    ASSERT_TRUE(zt::waitUntil([&] { return isOpen(remembered); }, 3000));
    QQuickItem *carKit = waitFor(QStringLiteral("rememberedEntry-bt:carkit"));
    ASSERT_NE(carKit, nullptr);
    // Both labels are joined on one line when both buttons are set. Radio Mic shows its SOS part
    // alone, and Clip, without any button, has no line at all.
    EXPECT_EQ(textOf(QStringLiteral("rememberedLine"), carKit), QStringLiteral("Talk: Headset Hook   ·   SOS: Previous"));
    EXPECT_EQ(
        textOf(QStringLiteral("rememberedLine"), visible(QStringLiteral("rememberedEntry-bt:radiomic"))), QStringLiteral("SOS: Volume Up"));
    EXPECT_EQ(visible(QStringLiteral("rememberedLine"), visible(QStringLiteral("rememberedEntry-usb:clip"))), nullptr);
    shoot(QStringLiteral("settings-hotkeys-remembered"));
    zt::click(window.window, visible(QStringLiteral("letGoButton"), visible(QStringLiteral("rememberedEntry-bt:carkit"))));
    EXPECT_TRUE(zt::waitUntil([&] { return !isOpen(remembered); }, 3000));
    // The desk set has a stored record by now, yet the count is 2, for Clip and Radio Mic: a
    // connected accessory is not counted as remembered.
    EXPECT_TRUE(zt::waitUntil(
        [&] {
            return textUnder(visible(QStringLiteral("rememberedRow")), QStringLiteral("2 ")) == QLatin1String("2 accessories remembered");
        },
        3000));
    EXPECT_TRUE(storedConfig(QStringLiteral("bt:carkit")).isEmpty());
    // Only the entry that was tapped may go, so a neighbouring record is checked to have survived
    // the rewrite of the list.
    EXPECT_FALSE(storedConfig(QStringLiteral("bt:radiomic")).isEmpty());
}

// These are static functions that need neither the program nor the panel, so the test does without
// the fixture.
TEST(SettingsHotkeysTexts, KeyNamesAndTheRememberedCount)
{
    struct Case
    {
        qint64 code;
        qint64 scan;
        const char *name;
    };
    // The cases follow the steps of the naming: -1 means no key, a known code gives its label, and
    // an unknown one gives its number. The scan code is added only when it is not 0, so 200 with
    // 33 reads "Key 200 (scan 33)" and 200 with 0 reads "Key 200".
    for (const Case &c :
        { Case { -1, 0, "None" }, Case { 24, 0, "Volume Up" }, Case { 200, 33, "Key 200 (scan 33)" }, Case { 200, 0, "Key 200" } })
        EXPECT_EQ(SettingsHotkeysState::nameOf(c.code, c.scan), QString::fromUtf8(c.name)) << c.code;
    EXPECT_EQ(SettingsHotkeysState::rememberedTitleFor(1), QStringLiteral("1 accessory remembered"));
    EXPECT_EQ(SettingsHotkeysState::rememberedTitleFor(3), QStringLiteral("3 accessories remembered"));
}

} // namespace
