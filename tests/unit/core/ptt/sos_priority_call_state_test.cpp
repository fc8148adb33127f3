/*
 * Feeds JSON maps, bare booleans and a plain string to the factories of SosPriorityCallState and
 * checks the status and fields that come out. The two ack factories also receive the user's own
 * name, request id, room and socket id, which fill in whatever the answer leaves out. A remote
 * event gets only a fallback status and does not count as local.
 */
#include "core/ptt/sos_priority_call_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Parses real JSON, so the values reach the factories as the variant types a decoded message would
// have. Text that does not parse becomes an empty map, so a typo in a payload behaves like the
// "{}" row rather than failing here.
QVariant json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

// Passed to the ack factories in the order name, request id, room, socket id. All are optional
// strings, so the compiler cannot notice two swapped arguments; the four values differ so that the
// alias table does.
const std::optional<QString> me = QStringLiteral("Me");
const std::optional<QString> sosId = QStringLiteral("sos-1");
const std::optional<QString> ops = QStringLiteral("ops");
const std::optional<QString> mySocket = QStringLiteral("s-me");

} // namespace

TEST(SosPriorityCallState, StatusTokensFromEveryStatusKey)
{
    struct Case
    {
        const char *token;
        SosPriorityStatus status;
    };
    // "Active" and "SOS_DENIED" show that case is ignored. The last two rows are not known tokens:
    // "busy" and the empty string yield the timeout that the loop passes as the fallback.
    const Case tokens[] = {
        { "granted", SosPriorityStatus::granted },
        { "grant", SosPriorityStatus::granted },
        { "accepted", SosPriorityStatus::granted },
        { "ack", SosPriorityStatus::granted },
        { "ok", SosPriorityStatus::granted },
        { "success", SosPriorityStatus::granted },
        { "started", SosPriorityStatus::granted },
        { "Active", SosPriorityStatus::granted },
        { "true", SosPriorityStatus::granted },
        { "denied", SosPriorityStatus::denied },
        { "deny", SosPriorityStatus::denied },
        { "rejected", SosPriorityStatus::denied },
        { "forbidden", SosPriorityStatus::denied },
        { "policy_denied", SosPriorityStatus::denied },
        { "channel_denied", SosPriorityStatus::denied },
        { "zone_policy_denied", SosPriorityStatus::denied },
        { "SOS_DENIED", SosPriorityStatus::denied },
        { "timeout", SosPriorityStatus::timeout },
        { "timed_out", SosPriorityStatus::timeout },
        { "ended", SosPriorityStatus::ended },
        { "end", SosPriorityStatus::ended },
        { "released", SosPriorityStatus::ended },
        { "cleared", SosPriorityStatus::ended },
        { "idle", SosPriorityStatus::ended },
        { "requesting", SosPriorityStatus::requesting },
        { "pending", SosPriorityStatus::requesting },
        { "busy", SosPriorityStatus::timeout },
        { "", SosPriorityStatus::timeout },
    };
    // Each payload holds a single key, so every one of the six must be read on its own: 6 keys by
    // 28 tokens.
    for (const char *key : { "sos_status", "priority_status", "status", "decision", "result", "state" }) {
        for (const Case &c : tokens) {
            const QVariantMap payload { { QLatin1String(key), QString::fromLatin1(c.token) } };
            EXPECT_EQ(SosPriorityCallState::fromRemoteEvent(payload, SosPriorityStatus::timeout).status(), c.status)
                << key << " " << c.token;
        }
    }
    // With two status keys present, sos_status wins over status: "Active" gives granted although
    // the other key says denied.
    EXPECT_EQ(
        SosPriorityCallState::fromStartAck(json(R"({"sos_status": "Active", "status": "denied"})"), me, sosId, ops, mySocket).status(),
        SosPriorityStatus::granted);
    // A start ack that names no status at all counts as granted; only an explicit answer turns it
    // into something else.
    EXPECT_EQ(SosPriorityCallState::fromStartAck(json(R"({"room": "x"})"), me, sosId, ops, mySocket).status(), SosPriorityStatus::granted);
    EXPECT_EQ(
        SosPriorityCallState::fromEndAck(json(R"({"status": "cleared"})"), me, sosId, ops, mySocket).status(), SosPriorityStatus::ended);
}

TEST(SosPriorityCallState, AliasKeysAndTheLocalFlag)
{
    struct Case
    {
        const char *payload;
        // The expected values, in the order of the row's columns. Where the payload has no usable
        // alias, the row expects the user's own value, and for the reason nothing.
        std::optional<QString> room, name, socket, request, reason;
    };
    const auto s = [](const char *t) { return std::optional<QString>(QString::fromLatin1(t)); };
    // Aliases are tried in a fixed order and empty ones are skipped. In the second row room is
    // empty, so channel "b" is taken before channel_id "c"; in the fourth, the empty name gives
    // way to display_name "D" before speaker_name "S".
    const Case cases[] = {
        { R"({})", ops, me, mySocket, sosId, std::nullopt },
        { R"({"room": "", "channel": "b", "channel_id": "c"})", s("b"), me, mySocket, sosId, std::nullopt },
        { R"({"channel_id": "c"})", s("c"), me, mySocket, sosId, std::nullopt },
        { R"({"name": "", "display_name": "D", "speaker_name": "S"})", ops, s("D"), mySocket, sosId, std::nullopt },
        { R"({"speaker_name": "S"})", ops, s("S"), mySocket, sosId, std::nullopt },
        { R"({"socket_id": "x", "socketId": "y"})", ops, me, s("x"), sosId, std::nullopt },
        { R"({"socketId": "y"})", ops, me, s("y"), sosId, std::nullopt },
        { R"({"request_id": "a", "requestId": "b"})", ops, me, mySocket, s("a"), std::nullopt },
        { R"({"requestId": "b"})", ops, me, mySocket, s("b"), std::nullopt },
        { R"({"sos_request_id": "c"})", ops, me, mySocket, s("c"), std::nullopt },
        { R"({"reason_code": "r", "code": "c"})", ops, me, mySocket, sosId, s("r") },
        { R"({"reasonCode": "r2"})", ops, me, mySocket, sosId, s("r2") },
        { R"({"code": "c"})", ops, me, mySocket, sosId, s("c") },
        { R"({"denial_code": "d"})", ops, me, mySocket, sosId, s("d") },
    };
    for (const Case &c : cases) {
        const auto state = SosPriorityCallState::fromStartAck(json(c.payload), me, sosId, ops, mySocket);
        EXPECT_EQ(state.room(), c.room) << c.payload;
        EXPECT_EQ(state.name(), c.name) << c.payload;
        EXPECT_EQ(state.socketId(), c.socket) << c.payload;
        EXPECT_EQ(state.requestId(), c.request) << c.payload;
        EXPECT_EQ(state.reasonCode(), c.reason) << c.payload;
    }
    // Unlike the floor, a map refusal of the user's own SOS stays local.
    const auto denied = SosPriorityCallState::fromEndAck(json(R"({"result": "sos_denied"})"), me, sosId, ops, mySocket);
    EXPECT_EQ(denied.status(), SosPriorityStatus::denied);
    EXPECT_TRUE(denied.local());
    // The same kind of map is not the user's own call when it arrives as a remote event.
    EXPECT_FALSE(SosPriorityCallState::fromRemoteEvent(json(R"({"status": "active"})"), SosPriorityStatus::granted).local());
}

TEST(SosPriorityCallState, BooleanAnswers)
{
    // An ack may be a bare boolean instead of a map; the status then follows from it alone.
    const auto yes = SosPriorityCallState::fromStartAck(true, me, sosId, ops, mySocket);
    EXPECT_EQ(yes.status(), SosPriorityStatus::granted);
    EXPECT_FALSE(yes.reasonCode().has_value());
    const auto no = SosPriorityCallState::fromStartAck(false, me, sosId, ops, mySocket);
    EXPECT_EQ(no.status(), SosPriorityStatus::denied);
    // A bare false brings no reason, so a fixed code is filled in, while a bare true above leaves
    // the reason empty.
    EXPECT_EQ(no.reasonCode(), QStringLiteral("sos_priority_denied"));
    EXPECT_TRUE(no.local());
    // The user's own values are filled in for a boolean too, as there are no fields to read.
    EXPECT_EQ(no.socketId(), mySocket);
    // An end ack that is neither map nor boolean still ends the call.
    EXPECT_EQ(SosPriorityCallState::fromEndAck(QStringLiteral("done"), me, sosId, ops, mySocket).status(), SosPriorityStatus::ended);
    EXPECT_EQ(SosPriorityCallState::requesting(me, sosId, ops, mySocket).status(), SosPriorityStatus::requesting);
    // Only a default-constructed state is expected to be idle here; the token "idle" in a payload
    // reads as ended.
    EXPECT_EQ(SosPriorityCallState().status(), SosPriorityStatus::idle);
}
