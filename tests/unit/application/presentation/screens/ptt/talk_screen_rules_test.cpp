/*
 * Checks the talk screen's free functions as tables of input and expected answer, with no screen
 * or server involved. The floor states come from a helper that feeds a remote event's payload
 * through the real parser and then adds the user's own priority, so the rules see a state shaped
 * like one from a live event. The tests go from the floor line to the rule that blocks a press and
 * the sentence for it, then to speaker names, channel look-ups and the spoken notices. They share
 * no state, so their order does not matter.
 */
#include "application/presentation/screens/ptt/talk_screen_rules.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// The payload is a copy, so taking "my_priority" out of it leaves the caller's map whole and the
// same map can serve several cases. The key has to be gone before the event is parsed, which is
// why the priority is read first. Without the key the own priority is passed as no value, which
// the rules treat differently from a low number.
PttFloorControlState floorOf(PttFloorStatus status, QVariantMap payload = {})
{
    // The user's own priority is not on the wire; "my_priority" here stands for it.
    const std::optional<qint64> mine
        = payload.contains("my_priority") ? std::optional<qint64>(payload.take("my_priority").toLongLong()) : std::nullopt;
    return PttFloorControlState::fromRemoteEvent(payload, status).copyWith(std::nullopt, std::nullopt, mine);
}

ChannelEntity channel(const QString &name, const QString &id, bool listen, bool speak = true)
{
    ChannelEntity c;
    c.name = name;
    // A null id leaves the server id unset, which is how the look-up tests make a channel that
    // cannot be joined. An empty but non-null string would still be stored.
    if (!id.isNull())
        c.serverChannelId = id;
    c.canListen = listen;
    c.canSpeak = speak;
    return c;
}

} // namespace

// The floor line and the speak permission for every status, with the priorities that decide a
// remote holder's case.
TEST(TalkScreenRules, FloorLineFollowsEveryStatus)
{
    struct Case
    {
        const char *what;
        PttFloorControlState floor;
        TalkFloorLine line;
    };
    // A higher number ranks higher: 300 against 250 lets the user speak over Ana, while 300
    // against 300 does not.
    const QVariantMap outranked { { "name", "Ana" }, { "priority", 250 }, { "my_priority", 300 } };
    const QVariantMap equal { { "name", "Ana" }, { "priority", 300 }, { "my_priority", 300 } };
    // The equal and outranked payloads return under several statuses to show where priority
    // counts. It decides the permission while somebody else holds the floor, but released allows
    // speaking even against an equal, and reconnecting forbids it even when the user outranks the
    // holder.
    const std::vector<Case> cases = {
        { "idle", floorOf(PttFloorStatus::idle), { true, "" } },
        { "requesting", floorOf(PttFloorStatus::requesting), { true, "Requesting talk floor..." } },
        { "granted to me", floorOf(PttFloorStatus::granted, { { "name", "Me" } }).copyWith(std::nullopt, true),
            { true, "You are speaking..." } },
        { "granted to an equal", floorOf(PttFloorStatus::granted, equal), { false, "Ana is speaking..." } },
        { "granted to someone I outrank", floorOf(PttFloorStatus::granted, outranked), { true, "Ana is speaking..." } },
        { "granted without a name", floorOf(PttFloorStatus::granted), { false, "Someone is speaking..." } },
        { "busy with a name", floorOf(PttFloorStatus::busy, equal), { false, "Ana is speaking..." } },
        { "busy without a name", floorOf(PttFloorStatus::busy), { false, "Talk floor is busy." } },
        { "denied", floorOf(PttFloorStatus::denied), { true, "Talk floor denied." } },
        { "timeout", floorOf(PttFloorStatus::timeout), { true, "Talk floor request timed out." } },
        { "released", floorOf(PttFloorStatus::released, equal), { true, "" } },
        { "reconnecting, whatever the priorities", floorOf(PttFloorStatus::reconnecting, outranked), { false, "Reconnecting..." } },
    };
    for (const Case &c : cases) {
        const TalkFloorLine line = talkFloorLineFor(c.floor);
        EXPECT_EQ(line.speakPermission, c.line.speakPermission) << c.what;
        EXPECT_EQ(line.statusText, c.line.statusText) << c.what;
    }
}

// Who blocks a press, and the sentence the control shows for it.
TEST(TalkScreenRules, BlockedRuleAndItsSentence)
{
    struct Case
    {
        const char *what;
        TalkRuleInputs in;
        bool blocked;
        QString message; // null: none
    };
    const QVariantMap equal { { "name", "Ana" }, { "priority", 300 }, { "my_priority", 300 } };
    const QVariantMap outranked { { "name", "Ana" }, { "priority", 250 }, { "my_priority", 300 } };
    const QVariantMap byTeam { { "name", "Ana" }, { "priority", 400 }, { "my_priority", 300 }, { "because", "team" } };
    // The defaults describe a joined user with speak permission and no leftover line, so a row
    // spells out only what differs. The listener and whisper inputs below change their one field
    // by name.
    const auto in = [](PttFloorStatus status, QVariantMap payload, bool joined = true, bool speak = true, QString line = {}) {
        return TalkRuleInputs { joined, false, speak, line, floorOf(status, payload), true };
    };
    // Equal priorities would already give the sentence about Ana. Clearing only the transmit flag
    // therefore shows that the listener sentence takes precedence over the speaker's.
    TalkRuleInputs listener = in(PttFloorStatus::granted, equal);
    listener.canTransmitOnSelectedChannel = false;
    // Whispering separates the two answers: the press is not blocked, yet a sentence is still
    // returned, with the name Bo taken from the line. A caller cannot conclude from a sentence
    // that the press is blocked.
    TalkRuleInputs whisper = in(PttFloorStatus::idle, {}, true, true, QStringLiteral("Bo in whispering mode with you"));
    whisper.whisperMode = true;
    // With the own priority unknown the user is blocked even by a holder of priority 5, so a
    // missing value never counts as outranking. The two released rows carry the same leftover line
    // and differ only in speak permission, which alone decides between blocked and free.
    const std::vector<Case> cases = {
        { "not joined", in(PttFloorStatus::granted, equal, false), false, {} },
        { "equal priorities", in(PttFloorStatus::granted, equal), true, "Ana is speaking. You cannot talk right now." },
        { "I outrank the holder", in(PttFloorStatus::granted, outranked), false, {} },
        { "busy, my priority unknown", in(PttFloorStatus::busy, { { "name", "Ana" }, { "priority", 5 } }), true,
            "Ana is speaking. You cannot talk right now." },
        { "their team above mine", in(PttFloorStatus::granted, byTeam), true,
            "Ana is speaking. You cannot talk right now. Their team is ranked above yours." },
        { "requesting", in(PttFloorStatus::requesting, {}), false, {} },
        { "released with a leftover line and no permission",
            in(PttFloorStatus::released, {}, true, false, QStringLiteral("Bo is speaking...")), true,
            "Bo is speaking. You cannot talk right now." },
        { "released with permission", in(PttFloorStatus::released, {}, true, true, QStringLiteral("Bo is speaking...")), false, {} },
        { "listener on this channel", listener, true, "You are a listener on this channel" },
        { "whispered to", whisper, false, "Bo is speaking. You cannot talk right now." },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(talkBlockedByRemoteSpeaker(c.in), c.blocked) << c.what;
        const auto message = talkBlockedMessage(c.in);
        EXPECT_EQ(message.has_value(), !c.message.isNull()) << c.what;
        // EXPECT_EQ carries on after a failure, so this guard keeps a missing sentence from being
        // dereferenced when one was expected.
        if (message && !c.message.isNull()) {
            EXPECT_EQ(*message, c.message) << c.what;
        }
    }
}

// The holder's trimmed name comes first, then a name cut from the status line, then "Someone".
TEST(TalkScreenRules, RemoteSpeakerNameFromTheHolderOrTheLine)
{
    const auto nameFor = [](QVariantMap payload, QString line) {
        return talkRemoteSpeakerName({ true, false, true, line, floorOf(PttFloorStatus::idle, payload), true });
    };
    // Both sources name somebody here, Ana in the payload and Bo in the line, so the result shows
    // which one wins.
    EXPECT_EQ(nameFor({ { "name", "  Ana " } }, QStringLiteral("Bo is speaking...")), QStringLiteral("Ana"));
    // The words after the name are matched without regard to case.
    EXPECT_EQ(nameFor({}, QStringLiteral("Bo IS SPEAKING...")), QStringLiteral("Bo"));
    EXPECT_EQ(nameFor({}, QStringLiteral("Bo in whispering mode with you")), QStringLiteral("Bo"));
    EXPECT_EQ(nameFor({}, QStringLiteral("  ")), QStringLiteral("Someone"));
    // A line that names nobody is not taken for a name.
    EXPECT_EQ(nameFor({}, QStringLiteral("Talk floor is busy.")), QStringLiteral("Someone"));
}

TEST(TalkScreenRules, ChannelLookUps)
{
    // The first channel's name starts with a blank and the last one's id has blanks around it,
    // because names and ids are trimmed differently.
    const QList<ChannelEntity> channels = { channel(" Ops", "c-ops", true), channel("Ops", "c-ops2", true), channel("Muted", "c-m", false),
        channel("NoId", QString(), true), channel("Field", " c-field ", true) };
    // Names match exactly after trimming the asked one; the channel's own name is not trimmed.
    ASSERT_TRUE(talkChannelByName(channels, QStringLiteral(" Ops ")));
    // The asked " Ops " becomes "Ops", which differs from the first channel's " Ops", so the
    // second channel is found.
    EXPECT_EQ(talkChannelByName(channels, QStringLiteral(" Ops "))->serverChannelId, QStringLiteral("c-ops2"));
    EXPECT_FALSE(talkChannelByName(channels, QStringLiteral("Nobody")));
    // Ids match only for channels that can be joined for talking.
    EXPECT_FALSE(talkChannelById(channels, QStringLiteral("c-m")));
    // Here the stored id " c-field " is trimmed before comparing, unlike a stored name.
    ASSERT_TRUE(talkChannelById(channels, QStringLiteral("c-field")));
    EXPECT_EQ(talkChannelById(channels, QStringLiteral("c-field"))->name, QStringLiteral("Field"));
    // Muted is passed over because it cannot be listened to and NoId because it has no server id,
    // which leaves the third channel.
    EXPECT_EQ(
        talkFirstJoinableChannelName({ channel("Muted", "c-m", false), channel("NoId", QString(), true), channel("Field", "c-f", true) }),
        QStringLiteral("Field"));
    // With nothing joinable the answer is an empty string, so callers have to check for that.
    EXPECT_EQ(talkFirstJoinableChannelName({ channel("Muted", "c-m", false) }), QString());
}

// What is read aloud of the due notices: the first one, punctuated, and how many more wait (an
// empty description leaves two blanks before the count; the speech engine does not mind).
TEST(TalkScreenRules, DueNoticesAreSpokenAsOneSentence)
{
    const auto notice = [](const QString &title, const QString &description) {
        NoticeItemEntity n;
        n.title = title;
        n.description = description;
        return n;
    };
    // Its words must not turn up in the speech; it only adds to the count of waiting notices.
    const NoticeItemEntity other = notice(QStringLiteral("Other"), QStringLiteral("Ignored"));
    struct Case
    {
        QList<NoticeItemEntity> notices;
        QString spoken;
    };
    // Three notices give "are 2 more" and two give "is 1 more". A title without an end mark gets a
    // full stop, so " Drill " becomes "Drill.", while "Ready?" and "Done!" keep their own; the
    // description "Thanks" is left without one.
    const Case cases[] = {
        { {}, QString() },
        { { notice(QStringLiteral(" Drill "), QString()), other, other },
            QStringLiteral("Channel notice. Drill.  There are 2 more unread notices.") },
        { { notice(QStringLiteral("Ready?"), QStringLiteral(" Meet at 9. ")), other },
            QStringLiteral("Channel notice. Ready? Meet at 9. There is 1 more unread notice.") },
        { { notice(QStringLiteral("Done!"), QStringLiteral("Thanks")) }, QStringLiteral("Channel notice. Done! Thanks") },
        { { notice(QString(), QStringLiteral("Only words")) }, QStringLiteral("Channel notice. Only words") },
        { { notice(QString(), QString()) }, QStringLiteral("Channel notice.") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(talkUnreadNoticesSpeech(c.notices), c.spoken) << c.spoken.toStdString();
}
