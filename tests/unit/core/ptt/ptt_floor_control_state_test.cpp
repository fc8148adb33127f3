/*
 * These tests pin how push-to-talk floor answers of many shapes become one state value. Remote
 * events and acknowledgements may name the same fact under several keys, and the first usable key
 * in a fixed order wins. What the payload leaves out comes from the fallback status and, for
 * acknowledgements, from the name, request id and room the caller passes in. Later tests cover
 * comparing talk priorities, copying and equality of states, and matching a payload to a room.
 */
#include "core/ptt/ptt_floor_control_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <limits>

using namespace zelmor;

namespace {

// Wraps the parsed object as a variant map, the shape the state readers take. Text that is not a
// JSON object gives an empty map and no error.
QVariant json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

// The name, request id and room passed to the acknowledgement readers. They show up in a state
// when the payload does not give its own.
const std::optional<QString> me = QStringLiteral("Me");
const std::optional<QString> floorId = QStringLiteral("floor-1");
const std::optional<QString> ops = QStringLiteral("ops");

} // namespace

TEST(PttFloorControlState, StatusTokensFromEveryStatusKeyAgainstTheFallback)
{
    struct Case
    {
        const char *token;
        PttFloorStatus status;
    };
    // Matching ignores case, as "GRANT" and "OK" show. The fallback is busy, so an unknown word
    // must come out as busy.
    const Case tokens[] = {
        { "granted", PttFloorStatus::granted },
        { "GRANT", PttFloorStatus::granted },
        { "accepted", PttFloorStatus::granted },
        { "ack", PttFloorStatus::granted },
        { "OK", PttFloorStatus::granted },
        { "success", PttFloorStatus::granted },
        { "true", PttFloorStatus::granted },
        { "busy", PttFloorStatus::busy },
        { "occupied", PttFloorStatus::busy },
        { "floor_busy", PttFloorStatus::busy },
        { "denied", PttFloorStatus::denied },
        { "deny", PttFloorStatus::denied },
        { "rejected", PttFloorStatus::denied },
        { "forbidden", PttFloorStatus::denied },
        { "policy_denied", PttFloorStatus::denied },
        { "channel_denied", PttFloorStatus::denied },
        { "zone_policy_denied", PttFloorStatus::denied },
        { "timeout", PttFloorStatus::timeout },
        { "timed_out", PttFloorStatus::timeout },
        { "released", PttFloorStatus::released },
        { "release", PttFloorStatus::released },
        { "idle", PttFloorStatus::idle },
        { "reconnecting", PttFloorStatus::reconnecting },
        { "disconnected", PttFloorStatus::reconnecting },
        // Unknown words, "requesting" included, keep the fallback (busy here).
        { "pending", PttFloorStatus::busy },
        { "requesting", PttFloorStatus::busy },
    };
    const char *keys[] = { "floor", "floor_status", "status", "decision", "result", "state" };
    for (const char *key : keys) {
        for (const Case &c : tokens) {
            // One key at a time, so each is shown to work alone. Which of several keys wins is
            // checked after the loop.
            const QVariantMap payload { { QLatin1String(key), QString::fromLatin1(c.token) } };
            EXPECT_EQ(PttFloorControlState::fromRemoteEvent(payload, PttFloorStatus::busy).status(), c.status) << key << " " << c.token;
        }
    }
    // The first key with text wins; a blank one is skipped.
    EXPECT_EQ(
        PttFloorControlState::fromRemoteEvent(json(R"({"floor": " ", "status": "busy", "decision": "ok"})"), PttFloorStatus::idle).status(),
        PttFloorStatus::busy);
    // The fallback depends on which call is acknowledged: an unknown word after a press counts as
    // granted, and after a release as released.
    EXPECT_EQ(PttFloorControlState::fromPressAck(json(R"({"status": "pending"})"), me, floorId, ops).status(), PttFloorStatus::granted);
    EXPECT_EQ(PttFloorControlState::fromReleaseAck(json(R"({"status": "pending"})"), me, floorId, ops).status(), PttFloorStatus::released);
}

TEST(PttFloorControlState, AliasKeysForHolderRoomNameRequestAndReason)
{
    struct Case
    {
        const char *payload;
        std::optional<QString> room, name, requestId, reason, holder;
    };
    // Wraps a literal as an optional string, so that rows can mix expected texts with
    // std::nullopt.
    const auto s = [](const char *t) { return std::optional<QString>(QString::fromLatin1(t)); };
    // Rows take the leading alias away step by step to show the order, for example room before
    // channel before channel_id. Empty text is skipped, blanks are trimmed, and the number 12
    // becomes "12". Room, name and request id fall back to the caller's values, while reason and
    // holder have no fallback and stay empty.
    const Case cases[] = {
        { R"({})", ops, me, floorId, std::nullopt, std::nullopt },
        { R"({"room": "a", "channel": "b", "channel_id": "c"})", s("a"), me, floorId, std::nullopt, std::nullopt },
        { R"({"room": "", "channel": "b"})", s("b"), me, floorId, std::nullopt, std::nullopt },
        { R"({"channel_id": 12})", s("12"), me, floorId, std::nullopt, std::nullopt },
        { R"({"speaker_name": "S", "active_speaker_name": "A", "name": "N", "display_name": "D"})", ops, s("S"), floorId, std::nullopt,
            std::nullopt },
        { R"({"active_speaker_name": " A ", "name": "N"})", ops, s("A"), floorId, std::nullopt, std::nullopt },
        { R"({"name": "", "display_name": "D"})", ops, s("D"), floorId, std::nullopt, std::nullopt },
        { R"({"request_id": "r1", "requestId": "r2"})", ops, me, s("r1"), std::nullopt, std::nullopt },
        { R"({"requestId": "r2", "floor_request_id": "r3"})", ops, me, s("r2"), std::nullopt, std::nullopt },
        { R"({"floor_request_id": "r3"})", ops, me, s("r3"), std::nullopt, std::nullopt },
        { R"({"reason_code": "x", "reasonCode": "y"})", ops, me, floorId, s("x"), std::nullopt },
        { R"({"reasonCode": "y", "code": "z"})", ops, me, floorId, s("y"), std::nullopt },
        { R"({"code": " z ", "denial_code": "w"})", ops, me, floorId, s("z"), std::nullopt },
        { R"({"denial_code": "w"})", ops, me, floorId, s("w"), std::nullopt },
        { R"({"socket_id": "h1", "socketId": "h2"})", ops, me, floorId, std::nullopt, s("h1") },
        { R"({"socket_id": "", "socketId": "h2"})", ops, me, floorId, std::nullopt, s("h2") },
    };
    for (const Case &c : cases) {
        const auto state = PttFloorControlState::fromPressAck(json(c.payload), me, floorId, ops);
        EXPECT_EQ(state.room(), c.room) << c.payload;
        EXPECT_EQ(state.name(), c.name) << c.payload;
        EXPECT_EQ(state.requestId(), c.requestId) << c.payload;
        EXPECT_EQ(state.reasonCode(), c.reason) << c.payload;
        EXPECT_EQ(state.holderSocketId(), c.holder) << c.payload;
    }
}

TEST(PttFloorControlState, HolderPriorityAndRankReasonFromTheirKeys)
{
    struct Case
    {
        const char *payload;
        std::optional<qint64> priority;
        RankReason because;
    };
    // The keys are tried as holder_priority, holderPriority, priority, then by_priority. An
    // unreadable value does not end the search: "high" is passed over and by_priority gives 4. If
    // none is readable there is no priority, not 0. The reason is trimmed but, unlike the status
    // words, must match in case, so "Team" gives neither.
    const Case cases[] = {
        { R"({"holder_priority": 9, "holderPriority": 8, "priority": 7})", 9, RankReason::neither },
        { R"({"holderPriority": "8", "priority": 7})", 8, RankReason::neither },
        { R"({"priority": " 205 "})", 205, RankReason::neither },
        { R"({"priority": 3.9})", 3, RankReason::neither },
        { R"({"priority": "high", "by_priority": 4})", 4, RankReason::neither },
        { R"({"priority": true, "by_priority": "x"})", std::nullopt, RankReason::neither },
        { R"({"because": " team "})", std::nullopt, RankReason::team },
        { R"({"because": "person"})", std::nullopt, RankReason::person },
        { R"({"because": "Team"})", std::nullopt, RankReason::neither },
        { R"({"because": null})", std::nullopt, RankReason::neither },
    };
    for (const Case &c : cases) {
        const auto state = PttFloorControlState::fromRemoteEvent(json(c.payload), PttFloorStatus::busy);
        EXPECT_EQ(state.holderPriority(), c.priority) << c.payload;
        EXPECT_EQ(state.rankReason(), c.because) << c.payload;
    }
}

TEST(PttFloorControlState, BooleanAnswersStayLocalButMapRefusalsDoNot)
{
    // A bare false carries no reason, so the reader supplies "floor_denied" and marks the state
    // local.
    const auto no = PttFloorControlState::fromPressAck(false, me, floorId, ops);
    EXPECT_EQ(no.status(), PttFloorStatus::denied);
    EXPECT_EQ(no.reasonCode(), QStringLiteral("floor_denied"));
    EXPECT_TRUE(no.local());
    EXPECT_EQ(no.room(), ops);
    EXPECT_EQ(no.requestId(), floorId);

    const auto yes = PttFloorControlState::fromReleaseAck(true, me, floorId, ops);
    EXPECT_EQ(yes.status(), PttFloorStatus::released);
    EXPECT_FALSE(yes.reasonCode().has_value());
    EXPECT_TRUE(yes.local());

    // A denial in a map is the server's own word: no reason is made up for it and the state is not
    // local. Among maps, a granted one still counts as local, while busy and denied do not.
    const auto mapDenied = PttFloorControlState::fromPressAck(json(R"({"status": "denied"})"), me, floorId, ops);
    EXPECT_EQ(mapDenied.status(), PttFloorStatus::denied);
    EXPECT_FALSE(mapDenied.reasonCode().has_value());
    EXPECT_FALSE(mapDenied.local());
    EXPECT_FALSE(PttFloorControlState::fromPressAck(json(R"({"result": "busy"})"), me, floorId, ops).local());
    EXPECT_TRUE(PttFloorControlState::fromPressAck(json(R"({"result": "ok"})"), me, floorId, ops).local());
    // A refusal is about the holder: it never names the user as the one speaking.
    EXPECT_FALSE(PttFloorControlState::fromPressAck(json(R"({"status": "busy"})"), me, floorId, ops).name());
    EXPECT_EQ(PttFloorControlState::fromPressAck(json(R"({"status": "busy", "speaker_name": "Ana"})"), me, floorId, ops).name(),
        QStringLiteral("Ana"));
    // When the floor is granted the speaker is the user, so the passed name is used as the
    // fallback.
    EXPECT_EQ(PttFloorControlState::fromPressAck(json(R"({"result": "ok"})"), me, floorId, ops).name(), me);

    // Neither a boolean nor a map: the fallback with the given fields.
    const auto odd = PttFloorControlState::fromPressAck(QStringLiteral("granted?"), me, floorId, ops);
    // Text outside a map is not read as a status word, so it gives the same state as an empty
    // answer.
    EXPECT_EQ(odd, PttFloorControlState::fromPressAck(QVariant(), me, floorId, ops));
    EXPECT_EQ(odd.status(), PttFloorStatus::granted);
    EXPECT_TRUE(odd.local());
    EXPECT_EQ(PttFloorControlState::fromRemoteEvent(QVariant(42), PttFloorStatus::released).status(), PttFloorStatus::released);
}

// Reads one value and gives 0 for anything unreadable, where the holder priority above stays
// empty. Reals are cut toward zero, so -3.9 gives -3, and infinity and NaN give 0. Text must be a
// whole number once trimmed: "2.5" gives 0 although the real 3.9 gives 3. A boolean is not taken
// as 1.
TEST(PttFloorControlState, ReadTalkPriorityFromIntRealAndText)
{
    EXPECT_EQ(readTalkPriority(QVariant(305)), 305);
    EXPECT_EQ(readTalkPriority(QVariant(qint64(-7))), -7);
    EXPECT_EQ(readTalkPriority(QVariant(3.9)), 3);
    EXPECT_EQ(readTalkPriority(QVariant(-3.9)), -3);
    EXPECT_EQ(readTalkPriority(QVariant(std::numeric_limits<double>::infinity())), 0);
    EXPECT_EQ(readTalkPriority(QVariant(std::numeric_limits<double>::quiet_NaN())), 0);
    EXPECT_EQ(readTalkPriority(QVariant(QStringLiteral(" 205 "))), 205);
    EXPECT_EQ(readTalkPriority(QVariant(QStringLiteral("2.5"))), 0);
    EXPECT_EQ(readTalkPriority(QVariant(QStringLiteral("high"))), 0);
    EXPECT_EQ(readTalkPriority(QVariant(true)), 0);
    EXPECT_EQ(readTalkPriority(QVariant()), 0);
}

TEST(PttFloorControlState, OutrankedBecauseClampsRanksAndPrefersTheServersReason)
{
    struct Case
    {
        std::optional<qint64> mine, holder;
        RankReason expected;
    };
    // The hundreds are compared first: 305 against 405 is outranked by team. Within the same
    // hundred the rest decides, so 305 against 307 is by person. Both ends are clamped: 4 falls in
    // with 105, and 1100 in with 1005, where 0 against 5 gives person. 1205 and 1105 clamp to the
    // same top and tie at 5, so neither. With either rank missing there is no verdict.
    const Case cases[] = {
        { 305, 405, RankReason::team },
        { 305, 307, RankReason::person },
        { 1205, 1105, RankReason::neither },
        { 305, 205, RankReason::neither },
        { 305, 305, RankReason::neither },
        { 4, 105, RankReason::person },
        { 1100, 1005, RankReason::person },
        { std::nullopt, 405, RankReason::neither },
        { 305, std::nullopt, RankReason::neither },
    };
    for (const Case &c : cases) {
        auto state = PttFloorControlState::fromRemoteEvent(QVariantMap(), PttFloorStatus::busy);
        // The arguments go by position: holder priority, local flag, own priority, then name. An
        // empty one leaves that field as it was.
        state = state.copyWith(c.holder, std::nullopt, c.mine);
        EXPECT_EQ(state.outrankedBecause(), c.expected) << c.mine.value_or(-1) << " vs " << c.holder.value_or(-1);
    }
    // By the numbers 305 against 405 would be team, but a reason given in the payload comes before
    // the computed one.
    const auto told
        = PttFloorControlState::fromRemoteEvent(json(R"({"because": "person"})"), PttFloorStatus::busy).copyWith(405, std::nullopt, 305);
    EXPECT_EQ(told.outrankedBecause(), RankReason::person);
}

TEST(PttFloorControlState, EqualityIgnoresTheRankReasonAndCopyWithKeepsWhatIsLeftOut)
{
    // The two states differ only in the rank reason, so code that compares states to detect a
    // change will not notice a new reason alone.
    const auto a = PttFloorControlState::fromRemoteEvent(json(R"({"because": "team", "room": "ops"})"), PttFloorStatus::busy);
    const auto b = PttFloorControlState::fromRemoteEvent(json(R"({"because": "person", "room": "ops"})"), PttFloorStatus::busy);
    EXPECT_EQ(a, b);
    // Equal states must hash alike, or a hash-based container could hold both. The hash therefore
    // has to leave out the rank reason as well.
    EXPECT_EQ(qHash(a), qHash(b));
    // The user's own priority, in contrast, is part of equality.
    EXPECT_NE(a, a.copyWith(std::nullopt, std::nullopt, 5));

    const auto local = PttFloorControlState::requesting(me, floorId, ops);
    EXPECT_TRUE(local.local());
    // An explicit false is a value and replaces the flag, unlike std::nullopt, which keeps it.
    EXPECT_FALSE(local.copyWith(std::nullopt, false).local());
    EXPECT_EQ(local.copyWith(), local);
    EXPECT_EQ(local.copyWith(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("You")).name(), QStringLiteral("You"));
    EXPECT_EQ(PttFloorControlState::reconnecting(me, QStringLiteral("socket_lost"), ops).status(), PttFloorStatus::reconnecting);
    EXPECT_EQ(PttFloorControlState().status(), PttFloorStatus::idle);
}

// Matching is lenient where information is missing: a payload without a room matches any room, and
// a blank wanted room accepts any payload. Only two named rooms that differ after trimming are a
// mismatch, and case counts, so "a" does not match "A".
TEST(PttFloorControlState, PayloadRoomMatching)
{
    EXPECT_EQ(PttFloorControlState::roomFromPayload(json(R"({"room": "", "channel": "ops"})")), QStringLiteral("ops"));
    // A payload that is not a map names no room.
    EXPECT_FALSE(PttFloorControlState::roomFromPayload(QVariant(true)).has_value());
    EXPECT_TRUE(PttFloorControlState::payloadMatchesRoom(json(R"({"x": 1})"), QStringLiteral("ops")));
    EXPECT_TRUE(PttFloorControlState::payloadMatchesRoom(json(R"({"room": " a "})"), QStringLiteral("a")));
    EXPECT_TRUE(PttFloorControlState::payloadMatchesRoom(json(R"({"room": "a"})"), QStringLiteral("  ")));
    EXPECT_FALSE(PttFloorControlState::payloadMatchesRoom(json(R"({"room": "a"})"), QStringLiteral("b")));
    EXPECT_FALSE(PttFloorControlState::payloadMatchesRoom(json(R"({"channel_id": "a"})"), QStringLiteral("A")));
}
