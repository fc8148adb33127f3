/*
 * Puts the talk screen's QML layout into windows of chosen sizes and checks which items show, what
 * they say, and which calls clicks and drags send back. Screen builds the window and then writes a
 * fake port into the layout; a test changes that port, gives the event loop time and looks items
 * up by object name. busyChannel brings a port into one rich joined state that several tests
 * share. Later stages of a test start from what earlier ones left on the same Screen, so their
 * order matters. The audio test also uses the process-wide audio route and has to put it back.
 */
#include "core/services/audio/audio_route_controller.h"
#include "core/services/audio/channel_audio_renderers.h"

#include "fake_ptt_screen_port.h"

#include "../../host_window.h"

#include <QQmlComponent>
#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Both side panels are handed over as Components, so the layout itself decides when their content
// is created. The object names inside them let a test tell a panel that was not created from one
// that is merely hidden.
const QString layoutQml = QStringLiteral(R"(
PttTalkLayout {
    objectName: "layout"
    anchors.fill: parent
    peoplePanel: Component { Item { objectName: "people-panel-content"; Label { anchors.centerIn: parent; text: "People"; color: AppTheme.onSurface } } }
    chatsPanel: Component { Item { objectName: "chats-panel-content"; Label { anchors.centerIn: parent; text: "Chats"; color: AppTheme.onSurface } } }
}
)");

// The talk screen's views in a window of the given size over a fake screen.
struct Screen
{
    // The port outlives the window that binds to it.
    zt::FakePttScreenPort port;
    // Members are destroyed in reverse order, so this one goes before port. Swapping the two
    // declarations would take the port away under live bindings.
    zt::Host host;

    // A fatal gtest assertion cannot be used in a constructor, so a window that failed to open is
    // not reported here. The tests assert host.window themselves before they go on.
    Screen(int width, int height)
    {
        // The layout is created before it has a port: the port is written to it in the next step,
        // so its bindings have to cope with a missing one at first.
        host = zt::hostWindow(layoutQml, width, height);
        if (QQuickItem *layout = host.find(QStringLiteral("layout")))
            QQmlProperty::write(layout, QStringLiteral("port"), QVariant::fromValue<QObject *>(&port));
    }
    // Gives null both for an item that does not exist and for one that is hidden, itself or
    // through a parent. Opacity does not count: a fully faded item still passes as visible. The
    // window is dereferenced, so it must exist before this is called.
    [[nodiscard]] QQuickItem *visible(const QString &name) const
    {
        // The search starts at the window's content item and not at the layout, so items placed
        // beside the layout in the same window are within reach.
        QQuickItem *item = zt::findVisual(host.window->contentItem(), name);
        return item && item->isVisible() ? item : nullptr;
    }
    // Makes no visibility check, so the text of a hidden label is returned too. If the item is not
    // found the read gives an empty string, and a comparison with real wording then fails without
    // a crash.
    [[nodiscard]] QString text(const QString &name) const { return QQmlProperty::read(host.find(name), QStringLiteral("text")).toString(); }
};

// The channel's renderers behind the process-wide audio route the sheet picks on.
class RecordingRenderers final : public ChannelAudioRenderers
{
public:
    // Keeps the moves in order, including an empty id, which is a move of its own: choosing the
    // earpiece in the audio test must leave a list with exactly one nullopt in it.
    void setOutputDevice(const std::optional<QString> &deviceId) override { moves.append(deviceId); }
    QCoro::Task<> setVolume(double) override { co_return; }
    QList<std::optional<QString>> moves;
};

// A joined channel with somebody speaking, hands up and a reaction rising.
void busyChannel(zt::FakePttScreenPort &port)
{
    // The last argument picks the chosen channel by name, so it has to match one of the names in
    // the list.
    port.withChannels({ zt::pttChannel(1, QStringLiteral("Operations")), zt::pttChannel(2, QStringLiteral("Field team")),
                          zt::pttChannel(3, QStringLiteral("Locked room"), false) },
        QStringLiteral("Operations"));
    port.pttAllowedAs(true);
    port.joinedAs(true);
    port.talkRules(false, false, true, QStringLiteral("Ali is speaking. You cannot talk right now."));
    // The event names the speaker and gives the socket id s-ali. The participant below has that id
    // and a weak link but no name, so the line "Ali's network is weak" can come out only if the
    // two are matched by id.
    port.floorAs(PttFloorControlState::fromRemoteEvent(
        QVariantMap { { QStringLiteral("name"), QStringLiteral("Ali") }, { QStringLiteral("socket_id"), QStringLiteral("s-ali") } },
        PttFloorStatus::granted));
    Participant ali;
    ali.socketId = QStringLiteral("s-ali");
    ali.linkQuality = QStringLiteral("weak");
    port.linkAs({ ali }, LinkReading {});
    // Three names are the smallest number that reaches the counted form of the summary: two are
    // spelled out and 3 - 2 = 1 is left, giving "You, Sara and 1 more". The sheet then has rows 0
    // to 2.
    port.handsUp({ QStringLiteral("You"), QStringLiteral("Sara"), QStringLiteral("Omid") });
    port.capabilities(true, true);
    port.audioAs(1, false);
}

} // namespace

// Carries one screen through joining, raising a hand, reacting, the speed dial and leaving. At 800
// px it lies between the watch layout, which ends at 299, and the side panels, which a 1199 px
// window still lacks.
TEST(PttTalkLayout, NormalLayoutWhileJoined)
{
    zt::Looks looks;
    Screen screen(800, 720);
    ASSERT_NE(screen.host.window, nullptr);
    busyChannel(screen.port);
    // This reaction has to be still floating when the clap is sent further down, as the count of 2
    // there is made up of Sara's and the user's own.
    screen.port.floatingReactions()->addById(QStringLiteral("party"), QStringLiteral("Sara"));
    // The port was changed after the window came up, so the event loop gets a moment to finish
    // deferred QML work before items are looked up.
    QTest::qWait(50);

    for (const char *name : { "ptt-controls-speed-dial", "ptt-round-buttons", "ptt-raise-hand", "ptt-react", "ptt-open-channel-chat",
             "ptt-open-channel-people", "ptt-raised-hands", "ptt-channel-dial", "ptt-channel-dial-wheel", "ptt-talk-control" })
        EXPECT_NE(screen.visible(QString::fromLatin1(name)), nullptr) << name;
    // Both neighbouring layouts have to be absent here, which shows that the width picked the
    // normal one and that the layouts do not overlap.
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-people-side-panel")), nullptr);
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-watch-layout")), nullptr);
    EXPECT_EQ(screen.text(QStringLiteral("ptt-floor-headline")), QStringLiteral("Ali is speaking..."));
    EXPECT_EQ(screen.text(QStringLiteral("speaker-link-line")), QStringLiteral("Ali's network is weak"));
    EXPECT_EQ(screen.text(QStringLiteral("ptt-raised-hands-summary")), QStringLiteral("You, Sara and 1 more have their hands up"));
    EXPECT_NE(screen.visible(QStringLiteral("ptt-raised-hands-chevron")), nullptr);
    EXPECT_NE(screen.visible(QStringLiteral("ptt-floor-metrics")), nullptr) << "760 px offered: room for the owner and speaker";
    // Capabilities withdrawn: the who-is-here button goes, even while joined.
    screen.port.capabilities(false, true);
    // Checked without a wait: the change in the port has to reach the button's visibility within
    // the call itself.
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-open-channel-people")), nullptr);
    // Put back, so that the pictures and the later stages show the full set of buttons.
    screen.port.capabilities(true, true);

    // The user's actions reach the screen.
    zt::click(screen.host.window, screen.host.find(QStringLiteral("ptt-raise-hand")));
    zt::click(screen.host.window, screen.host.find(QStringLiteral("ptt-react")));
    EXPECT_TRUE(screen.port.handRaised());
    // Fatal, because without an open tray there is no clap button to click and the rest of the
    // stage would mean nothing.
    ASSERT_TRUE(screen.port.reactionTrayOpen());
    // Gives the tray time to settle, so that the click meets the button where it was looked up.
    QTest::qWait(250);
    QQuickItem *clap = zt::findVisual(screen.host.window->contentItem(), QStringLiteral("ptt-reaction-clap"));
    ASSERT_NE(clap, nullptr);
    zt::click(screen.host.window, clap);
    // The whole list is compared, so one click must send one reaction and nothing else may have
    // been sent before it.
    EXPECT_EQ(screen.port.sentReactions, QStringList { QStringLiteral("clap") });
    EXPECT_FALSE(screen.port.reactionTrayOpen());
    EXPECT_EQ(screen.port.floatingReactions()->count(), 2);
    // Sending the clap shut the tray, so it is opened again through the port for the picture.
    screen.port.trayOpen(true);
    QTest::qWait(400);
    looks.saveEach(screen.host.window, QStringLiteral("ptt-layout-normal-joined"));

    // The speed dial fans out; SOS runs and leaves the fan open.
    zt::click(screen.host.window, screen.host.find(QStringLiteral("ptt-speed-dial")));
    // The fan is animated. Waiting until it has spread keeps the click on SOS from being aimed at
    // an entry that is still moving.
    QTest::qWait(300);
    QQuickItem *sos = zt::findVisual(screen.host.window->contentItem(), QStringLiteral("ptt-fan-sos"));
    ASSERT_NE(sos, nullptr);
    zt::click(screen.host.window, sos);
    EXPECT_TRUE(screen.port.calls.contains(QStringLiteral("openSOS")));
    // The open property is read from the control itself, and another fan entry is looked up after
    // it, so an SOS click that folded the fan would be noticed.
    EXPECT_TRUE(QQmlProperty::read(screen.host.find(QStringLiteral("ptt-controls-speed-dial")), QStringLiteral("open")).toBool());
    EXPECT_NE(zt::findVisual(screen.host.window->contentItem(), QStringLiteral("ptt-ask-somebody-on")), nullptr);
    looks.saveEach(screen.host.window, QStringLiteral("ptt-layout-normal-speed-dial"));

    // Leaving: no dial, no round buttons, no raised hands; the tray stays shut.
    screen.port.joinedAs(false);
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-controls-speed-dial")), nullptr);
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-round-buttons")), nullptr);
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-raised-hands")), nullptr);
    // The tray was opened again before the first picture, so this also shows that an open tray
    // does not last into the left state.
    EXPECT_FALSE(screen.port.reactionTrayOpen());
    // The channel stays chosen: the panel names it and asks for the connection, not for a choice.
    EXPECT_EQ(screen.text(QStringLiteral("ptt-floor-headline")), QStringLiteral("Operations"));
    EXPECT_EQ(screen.text(QStringLiteral("ptt-floor-hint")), QStringLiteral("Connect to a channel first."));
    looks.saveEach(screen.host.window, QStringLiteral("ptt-layout-normal-left"));
}

// Takes the channel bar through loading, failed and empty at 400 px, in that order, and then joins
// a channel in the same narrow window.
TEST(PttTalkLayout, ChannelNoticeAndCompactWidth)
{
    zt::Looks looks;
    Screen screen(400, 720);
    ASSERT_NE(screen.host.window, nullptr);
    // The error text is given together with the loading flag on purpose: while loading, the bar
    // must show the loading text and hold the error back. Clearing the flag with the same text
    // then brings out the retry button.
    screen.port.loadingChannels(true, QStringLiteral("The channel list could not be loaded."));
    QTest::qWait(50);
    EXPECT_EQ(screen.text(QStringLiteral("ptt-channel-bar-text")), QStringLiteral("Finding your channels..."));
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-channel-bar-retry")), nullptr) << "no retry while loading";
    screen.port.loadingChannels(false, QStringLiteral("The channel list could not be loaded."));
    QQuickItem *retry = screen.visible(QStringLiteral("ptt-channel-bar-retry"));
    ASSERT_NE(retry, nullptr);
    zt::click(screen.host.window, retry);
    zt::click(screen.host.window, retry);
    // The second click uses the same item without a new lookup. Two clicks must give two reloads,
    // so the button neither disappears nor locks itself after the first.
    EXPECT_EQ(screen.port.calls.count(QStringLiteral("reloadChannels")), 2);
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-floor-metrics")), nullptr) << "under 420 px the card drops the metrics";
    QQuickItem *card = screen.host.find(QStringLiteral("ptt-floor-status"));
    ASSERT_NE(card, nullptr);
    EXPECT_LE(card->width(), 340);
    looks.saveEach(screen.host.window, QStringLiteral("ptt-layout-compact-channel-error"));

    // No error text this time and no channels given to the port yet, so the bar falls through
    // loading and error to its third message, the empty list.
    screen.port.loadingChannels(false);
    EXPECT_EQ(screen.text(QStringLiteral("ptt-channel-bar-text")),
        QStringLiteral("You are not on a channel yet. An operator has to put you on one."));
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-channel-bar-retry")), nullptr);

    // Joined in a narrow window: the fan goes across.
    busyChannel(screen.port);
    QTest::qWait(50);
    EXPECT_FALSE(QQmlProperty::read(screen.host.find(QStringLiteral("ptt-controls-speed-dial")), QStringLiteral("fanDown")).toBool());
    looks.saveEach(screen.host.window, QStringLiteral("ptt-layout-compact-joined"));
}

// Looks at both sides of the 1200 px limit: a window one pixel short of it, then one of 1280 that
// has both panels and later an emergency banner.
TEST(PttTalkLayout, SidePanelsFromTwelveHundred)
{
    zt::Looks looks;
    Screen narrow(1199, 760);
    ASSERT_NE(narrow.host.window, nullptr);
    EXPECT_EQ(narrow.visible(QStringLiteral("ptt-people-side-panel")), nullptr);
    // Hidden panels are not made at all: their screens would fetch and poll unseen.
    EXPECT_EQ(narrow.host.find(QStringLiteral("people-panel-content")), nullptr);
    // Asked through find and not through visible(), which gives null for a hidden item as well and
    // so could not prove that the content was never made.
    EXPECT_EQ(narrow.host.find(QStringLiteral("chats-panel-content")), nullptr);

    Screen wide(1280, 800);
    ASSERT_NE(wide.host.window, nullptr);
    busyChannel(wide.port);
    QTest::qWait(50);
    QQuickItem *people = wide.visible(QStringLiteral("ptt-people-side-panel"));
    QQuickItem *chats = wide.visible(QStringLiteral("ptt-chats-side-panel"));
    ASSERT_NE(people, nullptr);
    ASSERT_NE(chats, nullptr);
    EXPECT_NE(wide.visible(QStringLiteral("people-panel-content")), nullptr);
    EXPECT_NE(wide.visible(QStringLiteral("chats-panel-content")), nullptr);
    // A quarter of 1280 is 320, inside 300..400, with 8 around.
    EXPECT_EQ(people->width(), 320 + 16);
    // Positions are compared in scene coordinates, since x() alone is relative to the parent and
    // the two panels need not share one.
    EXPECT_LT(people->mapToScene({ 0, 0 }).x(), chats->mapToScene({ 0, 0 }).x());
    looks.saveEach(wide.host.window, QStringLiteral("ptt-layout-side-panels"));

    // An incoming call for help: its banner stands between the speed dial and the round buttons.
    QQmlComponent bannerOf(qmlEngine(wide.host.window->contentItem()));
    // The rectangle sets a height but no width, so the width of at least 280 measured below has to
    // come from the layout. The component is made in the window's own engine, where its object
    // will live.
    bannerOf.setData("import QtQuick\nRectangle { height: 220; color: 'red' }", QUrl());
    QQmlProperty::write(wide.host.find(QStringLiteral("layout")), QStringLiteral("emergencyBanner"), QVariant::fromValue(&bannerOf));
    QTest::qWait(50);
    QQuickItem *banner = wide.visible(QStringLiteral("ptt-emergency-banner"));
    ASSERT_NE(banner, nullptr);
    // The banner and the controls are mapped to the scene before their boxes are compared. Boxes
    // that merely touch do not count as intersecting, so a banner flush against a control passes.
    const QRectF bannerBox = banner->mapRectToScene(banner->boundingRect());
    EXPECT_GE(bannerBox.width(), 280);
    for (const char *control : { "ptt-controls-speed-dial", "ptt-round-buttons" }) {
        QQuickItem *item = wide.visible(QString::fromLatin1(control));
        // A control that was hidden to make room would also not be covered, so it has to be
        // visible before the overlap is tested.
        ASSERT_NE(item, nullptr) << control;
        EXPECT_FALSE(bannerBox.intersects(item->mapRectToScene(item->boundingRect()))) << control << " is covered";
    }
    looks.saveEach(wide.host.window, QStringLiteral("ptt-layout-side-panels-sos"));
}

// Covers the watch layout in a tall and a low window, then the width at which it gives way to the
// normal layout.
TEST(PttTalkLayout, WatchLayouts)
{
    zt::Looks looks;
    Screen watch(280, 280);
    ASSERT_NE(watch.host.window, nullptr);
    // A channel is chosen here but not joined, which is the state in which the watch must offer no
    // actions. busyChannel joins it afterwards.
    watch.port.withChannels({ zt::pttChannel(1, QStringLiteral("Operations")) }, QStringLiteral("Operations"));
    QTest::qWait(50);
    ASSERT_NE(watch.visible(QStringLiteral("ptt-watch-layout")), nullptr);
    EXPECT_EQ(watch.visible(QStringLiteral("ptt-channel-dial")), nullptr);
    EXPECT_EQ(watch.visible(QStringLiteral("ptt-watch-audio")), nullptr) << "no actions before a channel is joined";
    looks.saveEach(watch.host.window, QStringLiteral("ptt-watch-not-joined"));
    busyChannel(watch.port);
    QTest::qWait(50);
    QQuickItem *audio = watch.visible(QStringLiteral("ptt-watch-audio"));
    QQuickItem *chip = watch.visible(QStringLiteral("ptt-watch-floor-chip"));
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(chip, nullptr);
    EXPECT_GT(audio->mapToScene({ 0, 0 }).y(), chip->mapToScene({ 0, 0 }).y()) << "at 180 or more the actions stack under the chip";
    EXPECT_EQ(audio->height(), 30);
    zt::click(watch.host.window, watch.host.find(QStringLiteral("ptt-watch-raise")));
    EXPECT_TRUE(watch.port.handRaised());
    looks.saveEach(watch.host.window, QStringLiteral("ptt-watch-joined"));

    // Same width as before but 170 high, ten under the 180 limit, so only the height can account
    // for the change from a stack to a single row.
    Screen small(280, 170);
    ASSERT_NE(small.host.window, nullptr);
    busyChannel(small.port);
    small.port.audioAs(2, true);
    QTest::qWait(50);
    // From here both pointers refer to items of the second window; the first window is still open,
    // so a mistaken lookup there would find its taller button.
    audio = small.visible(QStringLiteral("ptt-watch-audio"));
    chip = small.visible(QStringLiteral("ptt-watch-floor-chip"));
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(chip, nullptr);
    EXPECT_NEAR(audio->mapToScene({ 0, 0 }).y(), chip->mapToScene({ 0, 0 }).y(), 2) << "under 180 they share one row";
    EXPECT_EQ(audio->width(), 28);
    EXPECT_EQ(audio->height(), 26);
    looks.saveEach(small.host.window, QStringLiteral("ptt-watch-compact"));

    // 299 wide is a watch, 300 is not.
    Screen edge(299, 500);
    // Both windows are 500 high and differ by one pixel in width, so the outcome depends on the
    // width alone.
    EXPECT_NE(edge.visible(QStringLiteral("ptt-watch-layout")), nullptr);
    Screen normal(300, 500);
    EXPECT_EQ(normal.visible(QStringLiteral("ptt-watch-layout")), nullptr);
}

// Indexes count from 0 while the comments below count positions from 1: Base is position 3 and
// index 2. The wheel wraps round, so one step on from index 2 is index 0, Ops.
TEST(PttTalkLayout, DialTurnsBackWhenTheScreenRefuses)
{
    Screen screen(800, 720);
    ASSERT_NE(screen.host.window, nullptr);
    screen.port.withChannels(
        { zt::pttChannel(1, QStringLiteral("Ops")), zt::pttChannel(2, QStringLiteral("Field")), zt::pttChannel(3, QStringLiteral("Base")) },
        QStringLiteral("Base"));
    screen.port.pttAllowedAs(true);
    QQuickItem *dial = screen.host.find(QStringLiteral("ptt-channel-dial"));
    QQuickItem *wheel = screen.visible(QStringLiteral("ptt-channel-dial-wheel"));
    ASSERT_NE(dial, nullptr);
    ASSERT_NE(wheel, nullptr);
    // The wheel turns to the chosen channel on its own first; a drag begun while it still turns
    // starts from wherever the turn has got to.
    ASSERT_TRUE(zt::waitUntil(
        [&] {
            // The index by itself is not enough, as it can reach 2 while the wheel is still
            // turning. The drag has to start from rest, or its 60 px would not amount to one
            // position.
            return QQmlProperty::read(dial, QStringLiteral("highlightedIndex")).toInt() == 2
                && !QQmlProperty::read(dial, QStringLiteral("aligning")).toBool()
                && !QQmlProperty::read(wheel, QStringLiteral("moving")).toBool();
        },
        5000));
    EXPECT_EQ(QQmlProperty::read(dial, QStringLiteral("highlightedIndex")).toInt(), 2);
    EXPECT_EQ(screen.text(QStringLiteral("ptt-channel-dial-name")), QStringLiteral("Base"));

    // Dragging the wheel one position on from 3 gives 1 again; the screen refuses.
    screen.port.switchAnswer = false;
    // The answer to the next switch was set to a refusal above, before the drag starts, because
    // the request goes out as part of the drag's outcome.
    const QPointF centre(wheel->width() / 2, wheel->height() / 2);
    const QPoint start = wheel->mapToScene(centre).toPoint();
    QTest::mousePress(screen.host.window, Qt::LeftButton, {}, start);
    // Twelve moves of 5 px, 16 ms apart, make 60 px to the left in about 0.2 s. Many small steps
    // read as a drag being followed, where a single jump would not. The release comes at the same
    // 60 px.
    for (int step = 1; step <= 12; ++step)
        QTest::mouseMove(screen.host.window, start - QPoint(step * 5, 0), 16);
    QTest::mouseRelease(screen.host.window, Qt::LeftButton, {}, start - QPoint(60, 0), 16);
    ASSERT_TRUE(zt::waitUntil([&] { return screen.port.calls.contains(QStringLiteral("switch:Ops")); }, 3000))
        << screen.port.calls.join(',').toStdString();
    EXPECT_GE(QQmlProperty::read(dial, QStringLiteral("clicks")).toInt(), 1);
    // Taken after the request went out, so the clicks of the user's own drag are already in it and
    // whatever comes on top would belong to the turn back.
    const int clicks = QQmlProperty::read(dial, QStringLiteral("clicks")).toInt();
    // The refusal turns it back to 3 without a click, and nothing more is asked.
    ASSERT_TRUE(zt::waitUntil([&] { return QQmlProperty::read(dial, QStringLiteral("highlightedIndex")).toInt() == 2; }, 3000));
    // An unwanted click or a repeated request might come late, so the dial gets half a second
    // before the counts are checked.
    QTest::qWait(500);
    EXPECT_EQ(QQmlProperty::read(dial, QStringLiteral("clicks")).toInt(), clicks);
    EXPECT_EQ(QQmlProperty::read(dial, QStringLiteral("committedIndex")).toInt(), 2);
    EXPECT_EQ(screen.port.calls.count(QStringLiteral("switch:Ops")), 1);
    EXPECT_EQ(screen.text(QStringLiteral("ptt-channel-dial-name")), QStringLiteral("Base"));

    // The screen's selection moves by other means: the dial follows silently.
    screen.port.selecting(QStringLiteral("Field"));
    // Field is index 1. The dial gets there through the port's selection, so neither the click
    // count nor the number of requests for Ops may grow.
    ASSERT_TRUE(zt::waitUntil([&] { return QQmlProperty::read(dial, QStringLiteral("highlightedIndex")).toInt() == 1; }, 3000));
    QTest::qWait(400);
    EXPECT_EQ(QQmlProperty::read(dial, QStringLiteral("clicks")).toInt(), clicks);
    EXPECT_EQ(screen.port.calls.count(QStringLiteral("switch:Ops")), 1);
}

// Goes through two sheets in one narrow window. A sheet has to be gone before the next click,
// which is why closing is waited for and asserted.
TEST(PttTalkLayout, AudioSheetAndRaisedHandsSheet)
{
    auto renderers = std::make_shared<RecordingRenderers>();
    // The route controller is shared by the whole process. The recorder is attached before the
    // window exists, so a move made while the screen is set up would be caught too.
    AudioRouteController::instance().attachRenderers(renderers);
    zt::Looks looks;
    Screen screen(420, 760);
    ASSERT_NE(screen.host.window, nullptr);
    busyChannel(screen.port);
    QTest::qWait(50);

    // The raised hands open the numbered sheet, "You" first.
    zt::click(screen.host.window, screen.visible(QStringLiteral("ptt-raised-hands")));
    QQuickItem *first = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (first = screen.visible(QStringLiteral("ptt-raised-hand-row-0"))) != nullptr; }, 3000));
    EXPECT_NE(screen.visible(QStringLiteral("ptt-raised-hand-row-2")), nullptr);
    EXPECT_EQ(screen.visible(QStringLiteral("ptt-raised-hand-row-3")), nullptr);
    QTest::qWait(250);
    looks.saveEach(screen.host.window, QStringLiteral("ptt-raised-hands-sheet"));
    // The point lies in the window's corner, outside the sheet, and a click there closes it.
    QTest::mouseClick(screen.host.window, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(zt::waitUntil([&] { return screen.visible(QStringLiteral("ptt-raised-hand-row-0")) == nullptr; }, 3000));

    // Audio from the speed dial: the outputs, the speaker cut and the route reach the screen.
    zt::click(screen.host.window, screen.host.find(QStringLiteral("ptt-speed-dial")));
    QTest::qWait(300);
    zt::click(screen.host.window, zt::findVisual(screen.host.window->contentItem(), QStringLiteral("ptt-fan-audio")));
    QQuickItem *output = nullptr;
    ASSERT_TRUE(zt::waitUntil([&] { return (output = screen.visible(QStringLiteral("ptt-audio-output-0"))) != nullptr; }, 5000));
    QQuickItem *speaker = screen.visible(QStringLiteral("ptt-audio-output-1"));
    ASSERT_NE(speaker, nullptr);
    // Output 0 is the earpiece and output 1 the loudspeaker. This relies on the process-wide route
    // still being at its start value, so a test that changes it has to change it back.
    EXPECT_TRUE(QQmlProperty::read(speaker, QStringLiteral("highlighted")).toBool()) << "the loudspeaker is the route at first";
    EXPECT_FALSE(QQmlProperty::read(output, QStringLiteral("highlighted")).toBool());
    QTest::qWait(250);
    looks.saveEach(screen.host.window, QStringLiteral("ptt-audio-sheet"));
    zt::click(screen.host.window, output);
    ASSERT_TRUE(zt::waitUntil([&] { return screen.port.calls.contains(QStringLiteral("route:0")); }, 3000));
    // The whole list is compared: opening the sheet must not have moved the sound, and the choice
    // must have moved it once.
    EXPECT_EQ(renderers->moves, QList<std::optional<QString>> { std::nullopt }) << "the earpiece plays on the default output";
    // The rows are rebuilt with the new route: look the row up afresh.
    EXPECT_TRUE(zt::waitUntil(
        [&] {
            QQuickItem *row = screen.visible(QStringLiteral("ptt-audio-output-0"));
            return row && QQmlProperty::read(row, QStringLiteral("highlighted")).toBool();
        },
        3000))
        << "the earpiece is checked at once and the sheet stays open";
    QQuickItem *cut = screen.visible(QStringLiteral("ptt-audio-speaker-cut-switch"));
    ASSERT_NE(cut, nullptr);
    zt::click(screen.host.window, cut);
    EXPECT_TRUE(screen.port.calls.contains(QStringLiteral("speakerMuted:1")));
    EXPECT_TRUE(screen.port.speakerMuted());
    QTest::mouseClick(screen.host.window, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(zt::waitUntil([&] { return screen.visible(QStringLiteral("ptt-audio-output-0")) == nullptr; }, 3000));

    // Reopened, the sheet shows the cut as the screen has it.
    zt::click(screen.host.window, zt::findVisual(screen.host.window->contentItem(), QStringLiteral("ptt-fan-audio")));
    // The fan stayed open behind the sheet, so its audio entry was clicked directly, without the
    // speed dial first. The switch is looked up again, as the pointer from the first opening may
    // be stale.
    ASSERT_TRUE(zt::waitUntil([&] { return (cut = screen.visible(QStringLiteral("ptt-audio-speaker-cut-switch"))) != nullptr; }, 3000));
    EXPECT_TRUE(QQmlProperty::read(cut, QStringLiteral("checked")).toBool());
    // Back to the loudspeaker for the tests that follow.
    ASSERT_TRUE(zt::waitUntil([&] { return screen.visible(QStringLiteral("ptt-audio-output-1")) != nullptr; }, 5000));
    zt::click(screen.host.window, screen.visible(QStringLiteral("ptt-audio-output-1")));
    ASSERT_TRUE(zt::waitUntil([&] { return screen.port.calls.contains(QStringLiteral("route:1")); }, 3000));
    // The controller outlives this test, so the recorder is detached and later tests do not send
    // their moves to it.
    AudioRouteController::instance().attachRenderers(nullptr);
}
