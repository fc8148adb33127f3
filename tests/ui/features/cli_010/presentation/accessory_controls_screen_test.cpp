/*
 * Drives the accessory controls page with its service and controller, on stored preferences, a
 * virtual clock and a device list set by the test. The fixture writes a host window to disk; a
 * test may then store configurations and calls open(), which builds the service, the controller
 * and the window and waits for the first load. Storing has to come before open(), because that
 * load reads the preferences. After it the tests find items by object name, click them and compare
 * the shown text with the state of the service.
 */
#include "core/services/accessory_control_service.h"
#include "core/services/bg_service/ptt_session_service_controller.h"
#include "core/services/sos_hotkey.h"
#include "features/cli_010/presentation/cli_010_accessory_controls_controller.h"

#include "../../../application/presentation/host_window.h"

#include <QFile>
#include <QQmlProperty>
#include <QQuickItem>

using namespace zelmor;
using zelmor::testing::click;
using zelmor::testing::loadWindow;
using zelmor::testing::Looks;
using zelmor::testing::runUntilDone;
using zelmor::testing::saveScreenshot;
using zelmor::testing::waitUntil;

namespace {

// The controller is a required property, so the window can only be created when open() passes it
// as an initial property. Theme and mirroring are bindings, which lets screenshots() change the
// look of a window that is already open.
const char *kHost = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelmor
ApplicationWindow {
    id: window
    required property Cli010AccessoryControlsController controller
    width: 420
    height: 900
    visible: true
    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    LayoutMirroring.enabled: L10n.rightToLeft
    LayoutMirroring.childrenInherit: true
    Cli010AccessoryControlsScreen { anchors.fill: parent; controller: window.controller }
}
)";

// The three records differ in what the page must tell apart: usb:desk has a PTT button and a date,
// bt:car has an SOS button and no date, wired:old has a date and no button.
const char *kRemembered = R"([
  {"stable_id": "usb:desk", "display_name": "Desk Set", "connection_type": "usbAudio",
   "last_transport_label": "USB audio", "last_seen_at": "2026-03-07T08:00:00.000Z",
   "ptt_mapping": {"key_code": 79, "label": "Headset Hook"}},
  {"stable_id": "bt:car", "display_name": "Car Kit", "connection_type": "bluetoothSco",
   "last_transport_label": "Bluetooth hands-free", "sos_mapping": {"key_code": 85, "label": "Play/Pause"}},
  {"stable_id": "wired:old", "display_name": "Old Headset", "connection_type": "wiredHeadset",
   "last_transport_label": "Wired headset", "last_seen_at": "2025-11-30T21:00:00.000Z"}
])";

// A failed lookup gives "<missing>", so that the comparison shows it apart from an item whose text
// is empty.
QString textOf(QQuickItem *item)
{
    return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QStringLiteral("<missing>");
}

// Repeater delegates are not QObject children of the window, so the visual tree is walked too.
QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    // find() passes null when no window was loaded.
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    // Depth first in child order: if two items share a name, the first one met is returned.
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findIn(child, name))
            return found;
    }
    return nullptr;
}

// isVisible() is false under a hidden parent as well. A null item counts as not shown, so
// EXPECT_FALSE(shown(...)) accepts an item that was never created as well as a hidden one.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

// Holds everything the page needs for one test. GoogleTest makes a new fixture for each test, so
// preferences, clock and directory are not carried over by these members.
class AccessoryControlsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile host(dir.filePath(QStringLiteral("Host.qml")));
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // its host file.
        ASSERT_TRUE(host.open(QIODevice::WriteOnly));
        host.write(kHost);
    }
    void TearDown() override
    {
        // Null when the test stopped before its window was loaded.
        if (loaded.window)
            loaded.window->close();
        // Set through a static call, so it would outlast the fixture; it is put back for the next
        // test.
        HardwareKeys::setCaptureAvailable(false);
    }

    // Runs the asynchronous write to its end before returning. The text is not checked here, which
    // lets a test store broken JSON.
    void store(const char *configs)
    {
        runUntilDone(looks.prefs().setStringValue(AccessoryKeys::configurations, QString::fromUtf8(configs)));
    }
    void open()
    {
        service = std::make_unique<AccessoryControlService>(looks.prefs(), session, sos, &clock);
        controller = std::make_unique<Cli010AccessoryControlsController>(*service);
        // The window gets a bare pointer; the fixture keeps the controller and must keep it alive
        // as long as the window.
        loaded = loadWindow(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Host.qml"))).toString(),
            { { QStringLiteral("controller"), QVariant::fromValue(controller.get()) } });
        ASSERT_NE(loaded.window, nullptr);
        // The page loads its accessories 700 ms after it showed.
        ASSERT_TRUE(waitUntil([this] { return service->initialised() && !service->loading(); }, 3000));
        QTest::qWait(50);
    }
    // Tries the window's own lookup first and walks the visual tree only when that finds nothing.
    // The result is null if neither does.
    QQuickItem *find(const QString &name) const
    {
        if (QQuickItem *item = loaded.find(name))
            return item;
        QQuickItem *top = loaded.window ? loaded.window->contentItem() : nullptr;
        // Climbs to the topmost parent, so that items beside the content item, under a common
        // root, are walked too.
        while (top && top->parentItem())
            top = top->parentItem();
        return findIn(top, name);
    }
    void screenshots(const QString &name)
    {
        for (const auto &look : Looks::all()) {
            looks.set(look.dark, QString::fromLatin1(look.language));
            QTest::qWait(300); // the theme's colour transitions
            EXPECT_FALSE(saveScreenshot(loaded.window, name + look.suffix()).isEmpty());
        }
        // Back to light English, because the texts checked after the pictures are English.
        looks.set(false, QStringLiteral("en"));
    }

    // The order of these members matters. The service is built on the preferences, session, sos
    // and clock, the controller on the service, and the window on the controller; destruction runs
    // from the last member to the first, so each goes before what it uses.
    QTemporaryDir dir;
    Looks looks;
    // Moves only when a test calls advance(), so time limits cost no real waiting.
    VirtualClock clock;
    PttSessionServiceController session { looks.prefs() };
    SosHotkey sos { looks.prefs(), &clock };
    std::unique_ptr<AccessoryControlService> service;
    std::unique_ptr<Cli010AccessoryControlsController> controller;
    zelmor::testing::LoadedWindow loaded;
};

} // namespace

TEST_F(AccessoryControlsScreenTest, NothingKnownShowsBothPlaceholders)
{
    open();
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-summary-counts"))), QStringLiteral("0 connected, 0 remembered"));
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-active-ptt"))), QStringLiteral("PTT: Not assigned"));
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-active-sos"))), QStringLiteral("SOS: Not assigned"));
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-connected-header"))), QStringLiteral("Connected devices (0)"));
    EXPECT_TRUE(shown(find(QStringLiteral("accessory-connected-empty"))));
    EXPECT_TRUE(shown(find(QStringLiteral("accessory-remembered-empty"))));
    // open() returned only after loading() had become false, so the loading sign must be gone by
    // now.
    EXPECT_FALSE(shown(find(QStringLiteral("accessory-connected-loading"))));
    EXPECT_FALSE(shown(find(QStringLiteral("accessory-notice-error"))));
    screenshots(QStringLiteral("accessory-controls-empty"));
}

TEST_F(AccessoryControlsScreenTest, RememberedAccessoriesWithTheirButtonsAndForget)
{
    store(kRemembered);
    open();
    // No connected devices were set, so all three stored records count as remembered only.
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-summary-counts"))), QStringLiteral("0 connected, 3 remembered"));
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-remembered-header"))), QStringLiteral("Remembered devices (3)"));
    EXPECT_TRUE(shown(find(QStringLiteral("accessory-connected-empty"))));
    EXPECT_FALSE(shown(find(QStringLiteral("accessory-remembered-empty"))));
    // Of the stored 2026-03-07T08:00:00.000Z only the date is shown; bt:car has no last_seen_at
    // and gets the wording of the next check.
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-details-usb:desk"))), QStringLiteral("Last seen 2026-03-07"));
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-details-bt:car"))), QStringLiteral("Last seen before this session"));
    for (const char *id : { "usb:desk", "bt:car", "wired:old" }) {
        const QString sid = QString::fromLatin1(id);
        ASSERT_TRUE(shown(find(QStringLiteral("accessory-card-") + sid))) << id;
        EXPECT_FALSE(find(QStringLiteral("accessory-set-ptt-") + sid)->isEnabled()) << "a remembered accessory cannot learn";
        EXPECT_FALSE(find(QStringLiteral("accessory-set-sos-") + sid)->isEnabled());
    }
    // wired:old has neither a ptt_mapping nor an sos_mapping.
    EXPECT_FALSE(shown(find(QStringLiteral("accessory-forget-wired:old")))) << "nothing to forget without a button";
    screenshots(QStringLiteral("accessory-controls-remembered"));

    // An accessory with only an SOS button can be forgotten, at once.
    QQuickItem *forget = find(QStringLiteral("accessory-forget-bt:car"));
    ASSERT_TRUE(shown(forget));
    click(loaded.window, forget);
    // The card is looked up anew on each poll. The forget pointer must not be used after the
    // click, since the button goes away with its card.
    ASSERT_TRUE(waitUntil([this] { return find(QStringLiteral("accessory-card-bt:car")) == nullptr; }, 3000));
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-remembered-header"))), QStringLiteral("Remembered devices (2)"));
    // Reads the stored text itself, to show that the record left the preferences and not just the
    // page.
    EXPECT_FALSE(looks.prefs().getStringValue(AccessoryKeys::configurations)->contains(QStringLiteral("bt:car")));
}

TEST_F(AccessoryControlsScreenTest, AStoreThatCannotBeReadIsANotice)
{
    // Cut off after the key, so it cannot be parsed. open() still has to succeed: a failed load
    // also ends with the service initialised and no longer loading.
    store("[{\"stable_id\": ");
    open();
    QQuickItem *notice = find(QStringLiteral("accessory-notice-error"));
    ASSERT_TRUE(shown(notice));
    EXPECT_TRUE(shown(find(QStringLiteral("accessory-remembered-empty"))));
    saveScreenshot(loaded.window, QStringLiteral("accessory-controls-load-error"));
}

// The sheet as a platform with accessories and key capture would show it: on this desktop the
// connected list stays empty, so it opens only with a stand-in source.
TEST_F(AccessoryControlsScreenTest, TheLearningSheetWaitsTwentySecondsAndCancelsWhenClosedEarly)
{
    looks.set(false, QStringLiteral("en"));
    open();
    AccessoryDevice aux;
    aux.stableId = QStringLiteral("wired:1");
    aux.displayName = QStringLiteral("Aux");
    aux.connectionType = AccessoryConnectionType::wiredHeadset;
    aux.transportLabel = QStringLiteral("Wired headset");
    aux.connected = true;
    aux.hasAudio = true;
    aux.hasMediaButtons = true;
    // This single message becomes the notice with index 0 that is checked below.
    aux.permissionMessages = { QStringLiteral("Bluetooth is off.") };
    service->setConnectedDevices({ aux });
    // The page is checked only after a refresh has run to its end with the new device list.
    runUntilDone(service->refresh());
    QTest::qWait(50);
    ASSERT_TRUE(shown(find(QStringLiteral("accessory-notice-permission-0"))));
    // The device was never stored, so being connected does not make it a remembered one.
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-summary-counts"))), QStringLiteral("1 connected, 0 remembered"));

    QQuickItem *setPtt = find(QStringLiteral("accessory-set-ptt-wired:1"));
    ASSERT_TRUE(setPtt && setPtt->isEnabled());
    click(loaded.window, setPtt);
    ASSERT_TRUE(waitUntil([this] { return shown(find(QStringLiteral("accessory-sheet-message"))); }, 3000));
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-sheet-message"))), QStringLiteral("Press and release the physical button on Aux."));
    QTest::qWait(300); // the sheet's entry transition
    saveScreenshot(loaded.window, QStringLiteral("accessory-controls-learning"));

    // Advances by exactly the learning limit, which is enough for the timeout to fire; the short
    // wait after it lets the page take up the new text.
    clock.advance(AccessoryControlService::learningLimitMs);
    QTest::qWait(30);
    // The sheet stays open after the timeout and shows the outcome until it is cancelled.
    EXPECT_EQ(textOf(find(QStringLiteral("accessory-sheet-message"))), QStringLiteral("No button was detected."));
    click(loaded.window, find(QStringLiteral("accessory-sheet-cancel")));
    ASSERT_TRUE(waitUntil([this] { return !shown(find(QStringLiteral("accessory-sheet-message"))); }, 3000));
    EXPECT_EQ(service->learning().status, AccessoryLearningStatus::idle);

    // Closed by a tap outside while it still waits: the learning ends.
    click(loaded.window, find(QStringLiteral("accessory-set-sos-wired:1")));
    ASSERT_TRUE(waitUntil([this] { return shown(find(QStringLiteral("accessory-sheet-message"))); }, 3000));
    // Without this check the idle state expected below would prove nothing, as the learning might
    // never have begun.
    ASSERT_EQ(service->learning().status, AccessoryLearningStatus::waiting);
    // A point near the top left corner of the 420 by 900 window, outside the sheet.
    QTest::mouseClick(loaded.window, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([this] { return !shown(find(QStringLiteral("accessory-sheet-message"))); }, 3000));
    EXPECT_EQ(service->learning().status, AccessoryLearningStatus::idle);
    // Closing must also cancel the learning's timer; one left behind would fire later for a sheet
    // that is gone.
    EXPECT_EQ(clock.pendingTimers(), 0);
}
