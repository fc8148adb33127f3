/*
 * Checks the parts behind the talk screen: the words for the floor, the speaker's link and raised
 * hands, the sizes for a given window, the dial's circular positions, and the reactions that float
 * up. Most tests call static functions with plain values and need no set-up. The reaction and port
 * tests keep one object alive and build on what earlier steps left in it, so the order of their
 * steps counts. The port tests use a fake whose answers the test chooses.
 */
#include "application/presentation/screens/ptt/widgets/floating_reactions_controller.h"
#include "application/presentation/screens/ptt/widgets/ptt_floor_status_view_model.h"
#include "application/presentation/screens/ptt/widgets/ptt_views.h"

#include "coro_test.h"
#include "fake_ptt_screen_port.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Keys stand in for the texts, so the table shows which text went where.
QString key(const QString &k)
{
    // The brackets tell a looked-up text from a name passed straight through: ptt.none comes back
    // as <ptt.none>, while Ali stays Ali.
    return QLatin1Char('<') + k + QLatin1Char('>');
}

// Builds the state from the same kind of map a remote event brings, so name trimming and the blank
// holder are tested from the raw input on. The default socket id only has to be somebody's.
PttFloorControlState remote(PttFloorStatus status, const QString &name, const QString &socketId = QStringLiteral("s-holder"))
{
    return PttFloorControlState::fromRemoteEvent(
        QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("socket_id"), socketId } }, status);
}

} // namespace

TEST(PttFloorStatusViewModel, recordPerFloorState)
{
    const PttFloorControlState idle;
    const auto ownGranted
        = PttFloorControlState::fromPressAck(QVariantMap {}, QStringLiteral("Me"), QStringLiteral("floor-1"), QStringLiteral("ops"));
    // The rows about the user's own floor mean nothing unless the press answer gave a granted,
    // local state, so that is settled before the table is built.
    ASSERT_EQ(ownGranted.status(), PttFloorStatus::granted);
    ASSERT_TRUE(ownGranted.local());
    // The last two fields have defaults, so a row that leaves them out runs with voice available
    // and no channel chosen. The values in a row are matched by position, so a new field belongs
    // at the end.
    struct Case
    {
        const char *what;
        bool joined;
        PttFloorControlState state;
        bool muted;
        std::optional<QString> whisper;
        QString title, headline, hint, owner;
        bool noVoice = false;
        QString chosenChannel = {};
    };
    const QString none = key("ptt.none");
    // The rows fix an order of precedence: not joined comes first, then no voice, then a whisper,
    // then the floor and mute. Mute replaces the title only while nobody speaks. When the user
    // holds the floor, it changes just the hint. Released, denied and timed-out states still carry
    // the name Ali, yet the owner reads none, since he does not hold the floor. A blank holder of
    // a busy floor becomes <ptt.someone>, in the hint as well as in the owner.
    const Case cases[] = {
        { "not joined wins over whisper and mute", false, remote(PttFloorStatus::busy, "Ali"), true, QStringLiteral("Sara"),
            key("ptt.floorStatus.disconnected"), key("ptt.chooseChannel"), key("ptt.connectFirst"), none },
        { "whisper wins over mute and floor", true, remote(PttFloorStatus::granted, "Ali"), true, QStringLiteral(" Sara "),
            key("ptt.floorStatus.whisper"), "Sara " + key("ptt.isWhisperingToYou"), key("ptt.floorWhisperHint"), "Sara" },
        { "blank whisperer is no whisper", true, idle, false, QStringLiteral("  "), key("ptt.floorStatus.available"),
            key("ptt.nobodySpeaking"), key("ptt.floorAvailableHint"), none },
        { "muted with nobody speaking", true, idle, true, std::nullopt, key("ptt.floorStatus.muted"), key("ptt.localMuted"),
            key("ptt.floorMutedHint"), none },
        { "muted while holding the floor", true, ownGranted, true, std::nullopt, key("ptt.floorStatus.local"), key("ptt.youAreSpeaking"),
            key("ptt.floorMutedHint"), key("ptt.me") },
        { "own floor", true, ownGranted, false, std::nullopt, key("ptt.floorStatus.local"), key("ptt.youAreSpeaking"), key("ptt.floorLive"),
            key("ptt.me") },
        { "another speaker", true, remote(PttFloorStatus::granted, " Ali "), false, std::nullopt, key("ptt.floorStatus.active"),
            "Ali " + key("ptt.isSpeaking"), key("ptt.floorLive"), "Ali" },
        { "busy with a blank holder", true, remote(PttFloorStatus::busy, "  "), false, std::nullopt, key("ptt.floorStatus.busy"),
            key("ptt.floorBusy"), key("ptt.someone") + " " + key("ptt.isSpeaking"), key("ptt.someone") },
        { "released reads as available", true, remote(PttFloorStatus::released, "Ali"), false, std::nullopt,
            key("ptt.floorStatus.available"), key("ptt.nobodySpeaking"), key("ptt.floorAvailableHint"), none },
        { "denied", true, remote(PttFloorStatus::denied, "Ali"), false, std::nullopt, key("ptt.floorStatus.denied"), key("ptt.floorDenied"),
            key("ptt.floorDeniedHint"), none },
        { "timeout", true, remote(PttFloorStatus::timeout, "Ali"), false, std::nullopt, key("ptt.floorStatus.timeout"),
            key("ptt.floorTimeout"), key("ptt.floorTimeoutHint"), none },
        // Without the sound server nobody is heard: that outranks the user's own floor and a whisper.
        { "no voice while holding the floor", true, ownGranted, false, QStringLiteral("Sara"), key("ptt.floorStatus.noVoice"),
            key("ptt.voiceUnavailable"), key("ptt.voiceUnavailableHint"), key("ptt.me"), true },
        { "no voice names another holder", true, remote(PttFloorStatus::busy, " Ali "), true, std::nullopt, key("ptt.floorStatus.noVoice"),
            key("ptt.voiceUnavailable"), key("ptt.voiceUnavailableHint"), "Ali", true },
        { "no voice with nobody speaking", true, remote(PttFloorStatus::released, "Ali"), false, std::nullopt,
            key("ptt.floorStatus.noVoice"), key("ptt.voiceUnavailable"), key("ptt.voiceUnavailableHint"), none, true },
        { "not joined wins over no voice", false, ownGranted, false, std::nullopt, key("ptt.floorStatus.disconnected"),
            key("ptt.chooseChannel"), key("ptt.connectFirst"), none, true },
        // A chosen channel not joined yet is named, not asked for again.
        { "chosen and not joined", false, idle, false, std::nullopt, key("ptt.floorStatus.disconnected"), "Ops", key("ptt.connectFirst"),
            none, false, QStringLiteral(" Ops ") },
        { "a blank choice is none", false, idle, false, std::nullopt, key("ptt.floorStatus.disconnected"), key("ptt.chooseChannel"),
            key("ptt.connectFirst"), none, false, QStringLiteral("  ") },
        { "joined: the floor, not the channel", true, idle, false, std::nullopt, key("ptt.floorStatus.available"),
            key("ptt.nobodySpeaking"), key("ptt.floorAvailableHint"), none, false, QStringLiteral("Ops") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto view = PttFloorStatusViewModel::fromFloor(c.joined, c.state, c.muted, key, c.whisper, c.noVoice, c.chosenChannel);
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.headline, c.headline);
        EXPECT_EQ(view.hint, c.hint);
        EXPECT_EQ(view.owner, c.owner);
        // Owner and speaker are two fields with one value, also when nobody speaks and both show
        // the text for none.
        EXPECT_EQ(view.speaker, c.owner);
    }
    // Each state has its own colour: released and idle share one, denied is not the busy amber.
    const auto colourOf
        = [&](const PttFloorControlState &state) { return PttFloorStatusViewModel::fromFloor(true, state, false, key).accent; };
    EXPECT_EQ(colourOf(idle), colourOf(remote(PttFloorStatus::released, "A")));
    EXPECT_NE(colourOf(remote(PttFloorStatus::denied, "A")), colourOf(remote(PttFloorStatus::busy, "A")));
}

// The third argument of words() says that the user is the speaker, and the last that somebody
// speaks at all. The user's own link is judged by the reading, another speaker's by the quality on
// the roster entry with the same socket id. An empty result means there is nothing to warn of.
TEST(SpeakerLinkLine, warnsOnlyOfAPoorLinkOfWhoeverSpeaks)
{
    Participant ali;
    ali.socketId = QStringLiteral("s-ali");
    ali.name = QStringLiteral("Ali R");
    ali.linkQuality = QStringLiteral("bad");
    LinkReading weakConnected { LinkQuality::weak, LinkRoad::udp, 300, 4, true };
    // Differs from the first reading in the connection alone, so a changed answer can have no
    // other cause.
    LinkReading weakDown = weakConnected;
    weakDown.connected = false;
    const QList<Participant> people { ali };

    EXPECT_FALSE(SpeakerLinkLine::words(weakConnected, people, true, {}, {}, false)) << "nobody speaks";
    EXPECT_EQ(SpeakerLinkLine::words(weakConnected, people, true, {}, {}, true), QStringLiteral("Your network is weak"));
    EXPECT_FALSE(SpeakerLinkLine::words(weakDown, people, true, {}, {}, true)) << "own link not connected";
    LinkReading quiet = weakConnected;
    quiet.quality = LinkQuality::quiet;
    EXPECT_EQ(SpeakerLinkLine::words(quiet, people, true, {}, {}, true), QStringLiteral("Reconnecting\u2026"));
    // Another speaker: the floor's name first, the roster's when the floor has none.
    EXPECT_EQ(SpeakerLinkLine::words(weakDown, people, false, QStringLiteral("Ali"), QStringLiteral("s-ali"), true),
        QStringLiteral("Ali's network is very weak"));
    // A name of one space counts as no name, so the roster entry found by s-ali supplies Ali R.
    // The user's own link is down in these calls and plays no part: the words follow the entry's
    // quality, bad.
    EXPECT_EQ(SpeakerLinkLine::words(weakDown, people, false, QStringLiteral(" "), QStringLiteral("s-ali"), true),
        QStringLiteral("Ali R's network is very weak"));
    // The floor does give a name here, but without a roster entry there is no link quality to
    // judge.
    EXPECT_FALSE(SpeakerLinkLine::words(weakDown, people, false, QStringLiteral("Bo"), QStringLiteral("s-bo"), true))
        << "not on the roster";
    // The list built above holds a copy of the old entry, so the changed one is passed in a new
    // list.
    ali.linkQuality = QStringLiteral("good");
    EXPECT_FALSE(SpeakerLinkLine::words(weakDown, { ali }, false, QStringLiteral("Ali"), QStringLiteral("s-ali"), true));
}

TEST(RaisedHandsPanel, summaries)
{
    // At most two names are spelled out, in the order given, and the rest are counted: four names
    // give A, B and 4 - 2 = 2 more. A single You takes have where another single name takes has.
    // No names give an empty text.
    const struct
    {
        QStringList names;
        QString summary;
    } cases[] = {
        { {}, {} },
        { { "You" }, "You have a hand up" },
        { { "Sara" }, "Sara has a hand up" },
        { { "You", "Sara" }, "You, Sara have their hands up" },
        { { "You", "Sara", "Omid" }, "You, Sara and 1 more have their hands up" },
        { { "A", "B", "C", "D" }, "A, B and 2 more have their hands up" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(RaisedHandsPanel::summarise(c.names), c.summary) << c.names.join(',').toStdString();
}

TEST(PttTalkLayout, figuresForTheSpace)
{
    // 1000 x 700 with no bottom bar and the control at 104: T = 130, B = 24, the fan goes down 150.
    auto f = PttLayoutFigures::of(1000, 700, 16, false, true, 0);
    // A control height of 0 yields the figures for 104: 14 + 104 + 12 = 130. The same sum with 120
    // gives 146 in the next block.
    EXPECT_EQ(f.controlsTop, 130);
    EXPECT_EQ(f.bottomInset, 24);
    EXPECT_EQ(f.fanDirection, PttFanDirection::down);
    EXPECT_EQ(f.fanLength, 150);
    EXPECT_EQ(f.channelControlMaxWidth, 620);
    // 400 wide: (400 - 240) / 2 = 80 < 92, across; the length leaves room for the dial when joined.
    f = PttLayoutFigures::of(400, 900, 12, true, true, 120);
    EXPECT_EQ(f.fanDirection, PttFanDirection::across);
    // Comes to 260. Across, the fan's length follows from the window's width, where the fan going
    // down above had 150.
    EXPECT_EQ(f.fanLength, 400 - 24 - 64 - 52);
    EXPECT_EQ(f.bottomInset, 116);
    EXPECT_EQ(f.controlsTop, 14 + 120 + 12);
    // This is an upper limit and not a width: 480 is more than the whole 400 wide window.
    EXPECT_EQ(f.channelControlMaxWidth, 480);
    // 500 wide: the height alone decides.
    EXPECT_EQ(PttLayoutFigures::of(500, 700, 12, false, true, 104).fanDirection, PttFanDirection::down);
    // At 500 wide, (500 - 240) / 2 = 130 is above 92, so the width does not force the fan across.
    // The same window 700 high sends it down, so it is the lack of height that turns it here.
    EXPECT_EQ(PttLayoutFigures::of(500, 300, 12, false, true, 104).fanDirection, PttFanDirection::across);
    EXPECT_EQ(PttLayoutFigures::of(500, 300, 12, false, true, 104).fanLength, 500 - 24 - 64 - 52);
}

// The diameter is a core times a scale. Heights of 700 and 800 give the full 156, while the
// windows of 600 and less start from a core of 140 and shrink it, as in 140 * 0.88 = 123.2 for
// 1280 x 600.
TEST(SoundRecordingButton, orbSizeByWindow)
{
    EXPECT_DOUBLE_EQ(TalkOrbSize::forWindow(1280, 800).diameter(), 156);
    EXPECT_DOUBLE_EQ(TalkOrbSize::forWindow(1280, 600).diameter(), 140 * 0.88);
    EXPECT_DOUBLE_EQ(TalkOrbSize::forWindow(280, 280).diameter(), 140 * 0.58);
    EXPECT_DOUBLE_EQ(TalkOrbSize::forWindow(200, 150).diameter(), 140 * 0.42);
    // The height decides the core, not the width.
    EXPECT_DOUBLE_EQ(TalkOrbSize::forWindow(420, 700).diameter(), 156);
}

TEST(ChannelRadioDial, positionsLoop)
{
    EXPECT_EQ(DialPositions::mod(3, 3), 0);
    // The remainder operator in C++ gives -1 for -1 % 3, which is no valid index, so negative
    // positions have to be brought back into range.
    EXPECT_EQ(DialPositions::mod(-1, 3), 2);
    // With no channels the answer is 0, as a remainder by zero is undefined.
    EXPECT_EQ(DialPositions::mod(5, 0), 0);
    // From 3 back to 1 (indexes 2 -> 0) with three channels is one step on.
    EXPECT_EQ(DialPositions::shortestDelta(2, 0, 3), 1);
    // Two steps on or one step back reach the same channel, and the shorter way wins.
    EXPECT_EQ(DialPositions::shortestDelta(0, 2, 3), -1);
    // A tie goes forwards.
    EXPECT_EQ(DialPositions::shortestDelta(0, 2, 4), 2);
    // Half a turn is two steps either way, and the sign then follows the plain difference 0 - 2 =
    // -2.
    EXPECT_EQ(DialPositions::shortestDelta(2, 0, 4), -2);
    EXPECT_EQ(DialPositions::indexForName({ "Ops", "Field", "Base" }, "Field"), 1);
    // An unknown name falls back to the first position, so the result alone cannot tell a missing
    // channel from the first one.
    EXPECT_EQ(DialPositions::indexForName({ "Ops", "Field" }, "Gone"), 0);
    EXPECT_EQ(DialPositions::indexForName({ "Ops", "Field" }, " Field"), 0) << "names match exactly";
}

TEST(FloatingReactionsController, keepsAtMostEighteenWithUniqueKeys)
{
    FloatingReactionsController controller;
    QSignalSpy removed(&controller, &QAbstractItemModel::rowsRemoved);
    for (int i = 0; i < 18; ++i)
        controller.add(*pttReactionById(QStringLiteral("ok")), QStringLiteral("  Ali "));
    EXPECT_EQ(controller.count(), 18);
    EXPECT_EQ(removed.count(), 0);
    // The nineteenth reaction pushes out the oldest, so the count stays at 18 and one removal is
    // signalled. It has no sender, which is why its spoken label below names nobody.
    controller.add(*pttReactionById(QStringLiteral("ok")));
    EXPECT_EQ(controller.count(), 18);
    EXPECT_EQ(removed.count(), 1);
    const auto flights = controller.flights();
    // Keys are numbered from reaction-0 and are not used again after a removal, so a view can tell
    // flights apart although their rows move up.
    EXPECT_EQ(flights.first().key, QStringLiteral("reaction-1")) << "the oldest went";
    EXPECT_EQ(flights.last().key, QStringLiteral("reaction-18"));
    // The seed runs one ahead of the number in the key: 18 + 1 = 19.
    EXPECT_EQ(flights.last().seed, 19);
    EXPECT_EQ(flights.first().from, QStringLiteral("Ali"));
    EXPECT_EQ(FloatingReactionsController::spokenLabel(flights.first()), QStringLiteral("Ali reacted: Yes"));
    EXPECT_EQ(FloatingReactionsController::spokenLabel(flights.last()), QStringLiteral("Reaction: Yes"));
    // Two quick ones of the same reaction rise on different paths.
    const auto a = ReactionPath::fromSeed(flights[16].seed);
    const auto b = ReactionPath::fromSeed(flights[17].seed);
    EXPECT_NE(a.startFraction, b.startFraction);
    // A path depends on its seed alone, so it can be worked out again at any time and come out the
    // same.
    EXPECT_EQ(ReactionPath::fromSeed(7).startFraction, ReactionPath::fromSeed(7).startFraction);
    for (int seed = 1; seed < 200; ++seed) {
        const auto path = ReactionPath::fromSeed(seed);
        // The start lies in a half-open range, 0.18 included and 0.82 not, while drift and tilt
        // may go to either side of zero.
        ASSERT_GE(path.startFraction, 0.18);
        ASSERT_LT(path.startFraction, 0.82);
        ASSERT_LE(std::abs(path.drift), 0.11);
        ASSERT_LE(std::abs(path.tilt), 0.15);
    }
    controller.remove(QStringLiteral("reaction-5"));
    EXPECT_EQ(controller.count(), 17);
    controller.remove(QStringLiteral("reaction-5"));
    // Two in all: one pushed out by the limit and one removed by key.
    EXPECT_EQ(removed.count(), 2) << "removing an absent key changes nothing";
    EXPECT_FALSE(controller.addById(QStringLiteral("nope")));
    EXPECT_FALSE(pttReactionById(QStringLiteral("  ")));
    // Ids are trimmed before the lookup, so a padded wow is found, while the blank id above trims
    // to nothing and finds none.
    EXPECT_EQ(pttReactionById(QStringLiteral(" wow "))->emoji, QStringLiteral("\U0001F62E"));
}

TEST(PttScreenPort, ownReactionShowsOnlyWhenSent)
{
    zt::FakePttScreenPort port;
    port.joinedAs(true);
    port.trayOpen(true);

    // The session refuses (no room stored, PTT not allowed): nothing rises from "You".
    port.reactionSent = false;
    // The result tells whether the reaction was sent, and the flight is added only after that, so
    // a refusal leaves the model empty.
    EXPECT_FALSE(port.pickReaction(QStringLiteral("clap")));
    EXPECT_EQ(port.floatingReactions()->count(), 0);
    EXPECT_FALSE(port.reactionTrayOpen()) << "the tray closes all the same";

    port.reactionSent = true;
    // The refused pick closed the tray, so it is opened again for the next one.
    port.trayOpen(true);
    EXPECT_TRUE(port.pickReaction(QStringLiteral("clap")));
    EXPECT_EQ(port.sentReactions, QStringList { QStringLiteral("clap") });
    ASSERT_EQ(port.floatingReactions()->count(), 1);
    EXPECT_EQ(port.floatingReactions()->flights().first().from, QStringLiteral("You"));
    EXPECT_FALSE(port.reactionTrayOpen());

    // The fake would still accept a reaction, so the refusal comes from the unknown id, before
    // anything is sent.
    EXPECT_FALSE(port.pickReaction(QStringLiteral("unknown")));
    EXPECT_EQ(port.sentReactions.size(), 1);
}

TEST(PttScreenPort, dialSwitchAnsweredForItsChannel)
{
    zt::FakePttScreenPort port;
    port.withChannels({ zt::pttChannel(1, "Ops"), zt::pttChannel(2, "Field") }, QStringLiteral("Ops"));
    QSignalSpy answers(&port, &PttScreenPort::dialSwitchAnswered);
    // With no answer set, the fake holds the switch open until answerSwitch() is called, which
    // lets the test look at the time in between.
    port.switchAnswer.reset();
    // Positions count from 0, so 1 means Field, although that channel was made with the number 2.
    port.requestDialChannelSwitch(1);
    EXPECT_EQ(port.calls, QStringList { QStringLiteral("switch:Field") });
    EXPECT_EQ(answers.count(), 0) << "waits for the screen";
    port.answerSwitch(false);
    ASSERT_TRUE(zt::waitUntil([&] { return answers.count() == 1; }, 2000));
    // The answer repeats the position that was asked for, so the dial can tell which request it
    // belongs to.
    EXPECT_EQ(answers.first().at(0).toInt(), 1);
    EXPECT_FALSE(answers.first().at(1).toBool());
    // There are only positions 0 and 1. A position out of range is answered with false at once,
    // without waiting for the screen, so the dial is not left expecting an answer.
    port.requestDialChannelSwitch(7);
    EXPECT_EQ(answers.count(), 2);
    EXPECT_FALSE(answers.last().at(1).toBool()) << "no such position";
}
