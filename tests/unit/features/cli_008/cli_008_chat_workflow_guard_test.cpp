/*
 * Checks when an outgoing chat message may be sent, with which code it is refused and what the
 * user then reads. The fixture writes a server's settings and feature flags into the prefs, and
 * policy() turns them into the snapshot that evaluate() takes. evaluate() gets the time and the
 * last send times as arguments, so pauses are tested without waiting. Its decision holds a code
 * and, for a pause, the time left, and refusalText() makes the sentence from these two.
 */
#include "features/cli_008/cli_008_chat_workflow_guard.h"

#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/localization/ptt_localizations.h"
#include "core/policy/customer_feature_policy.h"

#include "prefs_fixture.h"

using namespace zelmor;
using namespace std::chrono_literals;

namespace {

// A verified server whose policy allows channel chat and private chat unless a test says otherwise.
class ChatWorkflowGuardTest : public zelmor::testing::PrefsFixture
{
protected:
    void SetUp() override
    {
        PrefsFixture::SetUp();
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        // Counted from the fixture's clock, so the trust is still valid whatever the real date is.
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
        flags(QStringLiteral(R"({"channel_chat": true, "private_chat": true})"));
    }
    // Writes the whole configuration anew with these flags in place of %1 and stamps it as cached
    // now. The other members stay the same, so a changed result comes from the flags.
    void flags(const QString &flags)
    {
        setString(CustomerFeaturePolicySnapshot::configKey,
            QStringLiteral(R"({"api_version": "customer-c0-v1", "rtc_signaling_url": "wss://ops.example.com/rtc/signaling",
                "telemetry_policy": {"enabled": true, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
                "feature_flags": %1, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
                "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")
                .arg(flags));
        setString(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc()));
    }
    // Builds the snapshot from the prefs on each call, so a flags() call shows in the next
    // evaluate().
    [[nodiscard]] CustomerFeaturePolicySnapshot policy() const { return CustomerFeaturePolicySnapshot::fromPrefs(prefs); }
};

// The defaults describe a channel message that is allowed, and a row names just what differs from
// it. Designated initialisers must follow the order of the members, so moving a member here can
// break rows that name several.
struct Send
{
    const char *what = "";
    QString name = QStringLiteral("Dana");
    bool isPrivate = false;
    // Milliseconds before "now"; nullopt means that no such message was sent yet.
    std::optional<qint64> lastPrivateAgoMs = std::nullopt;
    std::optional<qint64> lastChannelAgoMs = std::nullopt;
    QString text = QStringLiteral("copy that");
    QString receiver = QString();
    QString room = QStringLiteral("dispatch");
    QString socketId = QStringLiteral("s-1");
    Cli008ChatWorkflowDecision expected = {};
};

} // namespace

TEST_F(ChatWorkflowGuardTest, ChecksInTheirOrderAndThePauses)
{
    // For refusals that no waiting can lift, so the time left stays empty.
    const auto refused = [](const char *code) { return Cli008ChatWorkflowDecision { false, QString::fromLatin1(code), std::nullopt }; };
    const Cli008ChatWorkflowDecision allowed { true, QStringLiteral("allowed"), std::nullopt };
    // The pause is 3 s for the channel and 5 s for private chat: 2400 ms after the last message
    // leaves 600 ms, 4000 ms leaves 1000 ms, and at exactly 3000 ms the message goes out. The two
    // pauses are separate, so a private message 10 ms ago does not hold back the channel. Reserved
    // names are compared without regard to case or extra spaces and tabs.
    const Send sends[] = {
        { .what = "a plain channel message", .expected = allowed },
        { .what = "no room", .room = QStringLiteral("  "), .expected = refused("chat_room_required") },
        { .what = "no socket", .socketId = QString(), .expected = refused("chat_identity_required") },
        { .what = "no name", .name = QStringLiteral(" "), .expected = refused("chat_identity_required") },
        { .what = "a reserved name in any spacing",
            .name = QStringLiteral("  Zelmor \t  BOT "),
            .expected = refused("protected_bot_identity") },
        { .what = "system bot", .name = QStringLiteral("System Bot"), .expected = refused("protected_bot_identity") },
        { .what = "a private message without receiver", .isPrivate = true, .expected = refused("chat_receiver_required") },
        { .what = "a channel message 2.4 s after the last",
            .lastChannelAgoMs = 2400,
            .expected = { false, QStringLiteral("channel_chat_cooldown"), 600ms } },
        { .what = "a private message 4 s after the last",
            .isPrivate = true,
            .lastPrivateAgoMs = 4000,
            .receiver = QStringLiteral("s-2"),
            .expected = { false, QStringLiteral("private_chat_cooldown"), 1000ms } },
        { .what = "a channel message right after a private one", .lastPrivateAgoMs = 10, .expected = allowed },
        { .what = "a channel message 3 s after the last", .lastChannelAgoMs = 3000, .expected = allowed },
        { .what = "only spaces", .text = QStringLiteral("   "), .expected = refused("chat_message_required") },
        { .what = "a pause comes before the blank text",
            .lastChannelAgoMs = 1000,
            .text = QString(),
            .expected = { false, QStringLiteral("channel_chat_cooldown"), 2000ms } },
    };
    const QDateTime now = clock.now();
    // Turns an age into a moment before `now` and hands nullopt on, so "not sent yet" does not
    // become "sent just now".
    const auto ago = [&](std::optional<qint64> ms) { return ms ? std::optional<QDateTime>(now.addMSecs(-*ms)) : std::nullopt; };
    for (const Send &s : sends) {
        // The second call below just fills the failure message; gtest evaluates what is streamed
        // in when the comparison has failed.
        EXPECT_EQ(Cli008ChatWorkflowGuard::evaluate(s.name, s.isPrivate, ago(s.lastPrivateAgoMs), ago(s.lastChannelAgoMs), s.text, now,
                      policy(), s.receiver, s.room, s.socketId),
            s.expected)
            << s.what << ": "
            << Cli008ChatWorkflowGuard::evaluate(s.name, s.isPrivate, ago(s.lastPrivateAgoMs), ago(s.lastChannelAgoMs), s.text, now,
                   policy(), s.receiver, s.room, s.socketId)
                   .code.toStdString();
    }
}

TEST_F(ChatWorkflowGuardTest, ThePolicyDecidesFirstAndRefusalsReadAsTheyShould)
{
    flags(QStringLiteral(R"({"channel_chat": false, "private_chat": true})"));
    // Name, text, receiver, room and socket are all empty, so later checks would refuse this as
    // well. The code that comes back shows which check ran first.
    const auto decision = Cli008ChatWorkflowGuard::evaluate(
        QString(), false, std::nullopt, std::nullopt, QString(), clock.now(), policy(), QString(), QString(), QString());
    EXPECT_EQ(decision, (Cli008ChatWorkflowDecision { false, QStringLiteral("channel_chat_disabled"), std::nullopt }))
        << "the policy's refusal comes back before any other check, even for an empty room";

    const PttLocalizations english(QLocale(QLocale::English));
    // The time left is shown in whole seconds, so 2999 ms reads "2s", and a pause without a time
    // reads "0s". The last row reuses the policy's refusal from above, which gets the general text
    // for an unavailable feature.
    const struct
    {
        Cli008ChatWorkflowDecision decision;
        QString text;
    } texts[] = {
        { { false, QStringLiteral("channel_chat_cooldown"), 2999ms }, QStringLiteral("Please wait 2s before sending another message.") },
        // Cut, not rounded: the send button shows 2 at the same moment.
        { { false, QStringLiteral("private_chat_cooldown"), 1900ms }, QStringLiteral("Please wait 1s before sending another message.") },
        { { false, QStringLiteral("private_chat_cooldown"), std::nullopt },
            QStringLiteral("Please wait 0s before sending another message.") },
        { { false, QStringLiteral("chat_identity_required"), std::nullopt },
            QStringLiteral("Choose an approved operator name before using chat.") },
        { { false, QStringLiteral("chat_receiver_required"), std::nullopt },
            QStringLiteral("Select a valid participant before starting private chat.") },
        { { false, QStringLiteral("protected_bot_identity"), std::nullopt },
            QStringLiteral("Reserved Zelmor system identities cannot be used for outgoing chat.") },
        { { false, QStringLiteral("chat_room_required"), std::nullopt }, english.text(QStringLiteral("ptt.chatRequired")) },
        { decision, english.text(QStringLiteral("ptt.featureUnavailable")) },
    };
    for (const auto &t : texts)
        EXPECT_EQ(Cli008ChatWorkflowGuard::refusalText(t.decision, english), t.text) << t.decision.code.toStdString();
    // The table takes this text from the same lookup, so a key without a translation could match
    // itself there. This makes sure that a real sentence stands behind the key.
    EXPECT_NE(english.text(QStringLiteral("ptt.chatRequired")), QStringLiteral("ptt.chatRequired"));
}
