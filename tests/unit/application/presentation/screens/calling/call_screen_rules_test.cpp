/*
 * Checks the plain rules that turn the facts of a call into what a call screen shows: the status
 * line and its mood, the short peer name, the network line and the rank of a status. The tests
 * build a CallState, change the one or two fields they are about and compare what the
 * CallScreenRules functions return, with no screen or controller involved. Most calls come from
 * callWith, whose fixed name and head count reappear inside expected texts, so a change there
 * breaks rows further down.
 */
#include "application/presentation/screens/calling/call_screen_rules.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// The fixed values feed expected texts: the name shortens to "Ana Maria", and onCallCount 3 gives
// "3 on the call". A group also gets two ringing participants, which is where the 2 in "Ringing 2
// people…" comes from; a one-to-one call has no participants.
CallState callWith(const QString &status, bool group = false)
{
    CallState call;
    call.callId = QStringLiteral("c-1");
    call.status = status;
    call.isGroup = group;
    call.peerName = QStringLiteral("Ana Maria Lopez");
    call.onCallCount = 3;
    if (group) {
        CallParticipant ringing;
        ringing.state = CallParticipantState::ringing;
        call.participants = { ringing, ringing };
    }
    return call;
}

} // namespace

TEST(CallScreenRulesTest, StatusLineAndMoodForEveryRow)
{
    struct Row
    {
        const char *why;
        CallState call;
        bool incoming;
        CallLinkState link;
        int failedPolls;
        const char *line;
        CallMood mood;
    };
    CallState reconnectingPeer = callWith(QStringLiteral("answered"));
    reconnectingPeer.peerReconnecting = true;
    // The same flag as above, now on a group: its row expects the plain live line, while the
    // one-to-one row names the peer and waits.
    CallState groupReconnecting = callWith(QStringLiteral("answered"), true);
    groupReconnecting.peerReconnecting = true;
    const auto connected = CallLinkState::connected;
    // The rows also pin which fact wins. "over" carries five failed polls and still reads "Call
    // ended", so the end of a call outranks polling trouble. "unknown status" is incoming yet
    // reads "Connecting…", so the incoming flag does not decide by itself. Two failed polls leave
    // the call live; the third turns it to trouble.
    const Row rows[] = {
        { "incoming ringing", callWith(QStringLiteral("ringing")), true, connected, 0, "Incoming call", CallMood::waiting },
        { "group placed here", callWith(QStringLiteral("ringing"), true), false, connected, 0, "Ringing 2 people…", CallMood::waiting },
        { "one-to-one placed here", callWith(QStringLiteral("ringing")), false, connected, 0, "Calling…", CallMood::waiting },
        { "over", callWith(QStringLiteral("declined")), false, connected, 5, "Call ended", CallMood::over },
        { "unknown status", callWith(QStringLiteral("warming")), true, connected, 0, "Connecting…", CallMood::waiting },
        { "no status", callWith(QString()), false, connected, 0, "Connecting…", CallMood::waiting },
        { "link connecting", callWith(QStringLiteral("answered")), false, CallLinkState::connecting, 0, "Connecting…", CallMood::waiting },
        { "link reconnecting", callWith(QStringLiteral("answered")), false, CallLinkState::reconnecting, 0, "Reconnecting…",
            CallMood::waiting },
        { "link failed", callWith(QStringLiteral("answered")), false, CallLinkState::failed, 0, "No connection", CallMood::trouble },
        { "three failed polls", callWith(QStringLiteral("answered")), false, connected, 3, "Reconnecting…", CallMood::trouble },
        { "two failed polls", callWith(QStringLiteral("answered")), false, connected, 2, "01:05", CallMood::live },
        { "peer reconnecting", reconnectingPeer, false, connected, 0, "Ana Maria is reconnecting…", CallMood::waiting },
        { "one-to-one live", callWith(QStringLiteral("answered")), true, connected, 0, "01:05", CallMood::live },
        { "group live, a peer's link is not the group's", groupReconnecting, false, connected, 0, "01:05 · 3 on the call", CallMood::live },
    };
    for (const Row &row : rows) {
        // The last value is the length of the call in seconds: 65 is one minute and five seconds,
        // shown as "01:05". Every row gets it, so the rows with other words also show that the
        // time stays hidden until the call is live.
        CallScreenFacts facts { row.call, row.incoming, row.link, row.failedPolls, 65 };
        EXPECT_EQ(CallScreenRules::statusLine(facts), QString::fromUtf8(row.line)) << row.why;
        EXPECT_EQ(CallScreenRules::mood(facts), row.mood) << row.why;
    }
}

TEST(CallScreenRulesTest, ShortPeerNameInitialAndParticipantWords)
{
    // At most two words are kept, the blanks around and between them are tidied, and a name with
    // nothing in it becomes "They". The limit is met exactly by "Abcdefghi Jklmnopq", 9 + 1 + 8 =
    // 18 characters; one letter more makes 19, and the cut leaves 17 and the ellipsis.
    const std::pair<const char *, const char *> names[] = {
        { "", "They" },
        { "   ", "They" },
        { "  Ana  ", "Ana" },
        { "Ana   Maria Lopez", "Ana Maria" },
        // Two words of 23 characters are cut to 17 and "…"; 18 stay whole.
        { "Bartholomew Fitzgerald Smith", "Bartholomew Fitzg…" },
        { "Abcdefghi Jklmnopq", "Abcdefghi Jklmnopq" },
        { "Abcdefghi Jklmnopqr", "Abcdefghi Jklmnop…" },
    };
    for (const auto &[name, expected] : names)
        EXPECT_EQ(CallScreenRules::shortPeerName(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;

    // A blank name still gives a character to draw, and leading blanks are skipped before the
    // first letter is raised to a capital.
    EXPECT_EQ(CallScreenRules::initialOf(QStringLiteral("  ")), QStringLiteral("?"));
    EXPECT_EQ(CallScreenRules::initialOf(QStringLiteral(" ana")), QStringLiteral("A"));
    EXPECT_EQ(CallScreenRules::participantStateWord(CallParticipantState::missed), QStringLiteral("No answer"));
    EXPECT_EQ(CallScreenRules::participantStateWord(CallParticipantState::ringing), QStringLiteral("Ringing…"));
}

TEST(CallScreenRulesTest, NetworkLine)
{
    CallState call = callWith(QStringLiteral("answered"));
    // The other readings are copies of this one with one field changed, so a different text can
    // come only from that field.
    const LinkReading good { LinkQuality::good, LinkRoad::udp, 20, 0.0, true };
    LinkReading weak = good;
    weak.quality = LinkQuality::weak;
    LinkReading bad = good;
    bad.quality = LinkQuality::bad;
    LinkReading quiet = good;
    quiet.quality = LinkQuality::quiet;
    LinkReading weakButDown = weak;
    weakButDown.connected = false;

    EXPECT_EQ(CallScreenRules::networkLine(weak, call), QStringLiteral("Your network is weak"));
    EXPECT_EQ(CallScreenRules::networkLine(bad, call), QStringLiteral("Your network is very weak"));
    EXPECT_EQ(CallScreenRules::networkLine(quiet, call), QStringLiteral("Reconnecting…"));
    EXPECT_EQ(CallScreenRules::networkLine(good, call), QString());
    EXPECT_EQ(CallScreenRules::networkLine(weakButDown, call), QString()) << "a reading off the link says nothing";

    // From here on the user's own reading stays good, so whatever text appears must come from the
    // peer's link.
    call.peerLink = LinkQuality::weak;
    EXPECT_EQ(CallScreenRules::networkLine(good, call), LinkWords::about(QStringLiteral("Ana Maria"), LinkQuality::weak).value());
    // Keeps the comparison above from being met by two empty strings.
    EXPECT_FALSE(CallScreenRules::networkLine(good, call).isEmpty());
    call.isGroup = true;
    EXPECT_EQ(CallScreenRules::networkLine(good, call), QString()) << "a group call has no one peer link";
    // The group flag goes back first, so the empty line below is owed to the good peer link and
    // not to the group rule.
    call.isGroup = false;
    call.peerLink = LinkQuality::good;
    EXPECT_EQ(CallScreenRules::networkLine(good, call), QString());
}

// progressOf gives a status a rank that grows as the call goes on: ringing, then answered, then
// missed. Only the order is pinned, not the numbers, except that an unknown word ranks 0.
TEST(CallScreenRulesTest, StatusNeverMovesBack)
{
    EXPECT_LT(CallScreenRules::progressOf(callWith(QStringLiteral("ringing"))),
        CallScreenRules::progressOf(callWith(QStringLiteral("answered"))));
    EXPECT_LT(
        CallScreenRules::progressOf(callWith(QStringLiteral("answered"))), CallScreenRules::progressOf(callWith(QStringLiteral("missed"))));
    EXPECT_EQ(CallScreenRules::progressOf(callWith(QStringLiteral("odd"))), 0);
}
