// Channel invitations against the simulated panel: sent, listed, declined and accepted, and each
// refusal with its outcome.
#include "core/notifications/channel_invites.h"

#include "signed_in_panel.h"

namespace zelmor {
namespace {

using testing::PanelFixture;
using testing::runUntilDone;

// The service under test reads its session from the stored preferences, so signIn() is enough to
// change who is acting. The tests play both inviter and invitee with the same `invites` object.
class ChannelInvitesPanelTest : public testing::SignedInPanel
{
protected:
    static qint64 createVisitor()
    {
        // The visitor belongs to ch-lobby and not to ch-dispatch, which leaves room for an
        // invitation to ch-dispatch.
        const auto account = runUntilDone(PanelFixture::upsertAccount({ { "login", "visitor" }, { "password", "visitor-pass-1" },
            { "display_name", "Vic Visitor" }, { "branch", QJsonValue() }, { "channels", QJsonArray { "ch-lobby" } } }));
        return account.value("user_id").toInteger();
    }
    // Gives 0 when no account has this login.
    static qint64 userIdOf(const QString &login)
    {
        for (const auto &entry : runUntilDone(PanelFixture::state()).value("accounts").toArray()) {
            if (entry.toObject().value("login").toString() == login)
                return entry.toObject().value("user_id").toInteger();
        }
        return 0;
    }
    // The body of the last request to a path ending with `tail`.
    static QJsonObject lastBodyTo(const QString &tail)
    {
        // Each later match overwrites the earlier one, so the newest request wins. With no match
        // the object stays empty, which is how a test shows that nothing was sent.
        QJsonObject body;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog())) {
            if (entry.toObject().value("path").toString().endsWith(tail))
                body = entry.toObject().value("body").toObject();
        }
        return body;
    }

    // Bound to the base class's preferences, which are built before this member and destroyed
    // after it.
    ChannelInvitesService invites { *prefs };
};

TEST_F(ChannelInvitesPanelTest, SentListedDeclinedAcceptedAndRefused)
{
    const qint64 visitor = createVisitor();
    ASSERT_GT(visitor, 0);
    // SetUp() of the base class signed in as the operator, so the operator is the inviter here.
    const auto first = runUntilDone(invites.invite(QStringLiteral("ch-dispatch"), visitor));
    EXPECT_EQ(first.refusal, InviteRefusal::none);
    ASSERT_TRUE(first.invite && first.invite->isPending());
    EXPECT_EQ(first.invite->channelName, QStringLiteral("Dispatch"));
    EXPECT_EQ(first.invite->inviteeName, QStringLiteral("Vic Visitor"));

    // Refusals, by the server's code.
    runUntilDone(
        PanelFixture::control("POST", "/channels", { { "channel_id", "ch-lobby" }, { "operation", "updated" }, { "invites", false } }));
    struct Case
    {
        const char *channel;
        qint64 user;
        InviteRefusal refusal;
    };
    // The same outcome can have different causes: a channel id the panel was never given and
    // ch-lobby, whose invitations were just switched off, both read as notYours. The user id
    // 999999 falls through to the general failed.
    for (const Case &c : { Case { "ch-dispatch", userIdOf("field.agent"), InviteRefusal::notAllowedThere },
             Case { "ch-nowhere", visitor, InviteRefusal::notYours }, Case { "ch-lobby", visitor, InviteRefusal::notYours },
             Case { "ch-dispatch", 999999, InviteRefusal::failed } }) {
        SCOPED_TRACE(c.channel);
        const auto refused = runUntilDone(invites.invite(QString::fromLatin1(c.channel), c.user));
        EXPECT_EQ(refused.refusal, c.refusal);
        EXPECT_FALSE(refused.invite.has_value());
    }
    // Still only the first invitation, so none of the four refusals left one behind.
    ASSERT_EQ(runUntilDone(invites.sent()).size(), 1);

    // The invitee sees it, says no with a padded reason, then yes to a second one.
    signIn(QStringLiteral("visitor"), QStringLiteral("visitor-pass-1"));
    // Reachability is reported apart from the invitation, so "nobody invited you" and "the server
    // did not answer" can be told from each other.
    const auto incoming = runUntilDone(invites.incomingOrUnreachable());
    EXPECT_TRUE(incoming.reachable);
    ASSERT_TRUE(incoming.invite);
    EXPECT_EQ(incoming.invite->invitationId, first.invite->invitationId);
    const auto declined = runUntilDone(invites.decline(first.invite->invitationId, QStringLiteral("  on a break ")));
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->status, QStringLiteral("declined"));
    // Checked in the body the panel received, so the spaces were trimmed before sending and not by
    // the server.
    EXPECT_EQ(lastBodyTo("/decline").value("reason"), QStringLiteral("on a break"));
    EXPECT_EQ(runUntilDone(invites.incomingOrUnreachable()).invite, std::nullopt);

    // Signing in replaces the stored token. From here the same service object acts for the
    // operator again, until the visitor signs in below.
    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    const auto second = runUntilDone(invites.invite(QStringLiteral("ch-dispatch"), visitor));
    ASSERT_TRUE(second.invite);
    signIn(QStringLiteral("visitor"), QStringLiteral("visitor-pass-1"));
    // Empties the request log, so the check for "/accept" below sees only what happens after this
    // point.
    runUntilDone(PanelFixture::control("DELETE", "/requests"));
    EXPECT_FALSE(runUntilDone(invites.accept(0)).has_value());
    EXPECT_TRUE(lastBodyTo("/accept").isEmpty()) << "invitation 0 is not sent";
    const auto accepted = runUntilDone(invites.accept(second.invite->invitationId));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, QStringLiteral("accepted"));
    EXPECT_FALSE(runUntilDone(invites.accept(second.invite->invitationId)).has_value()) << "no longer pending";

    signIn(QStringLiteral("operator"), QStringLiteral("operator-pass-1"));
    QStringList outcomes;
    // An invitation without an outcome shows up as "(none)" instead of vanishing, so an unexpected
    // pending one fails the comparison. The expected order is the order of sending: the declined
    // one, then the accepted one.
    for (const auto &invite : runUntilDone(invites.sent()))
        outcomes << invite.outcomeLine().value_or(QStringLiteral("(none)"));
    EXPECT_EQ(outcomes, (QStringList { "Vic Visitor said no: on a break", "Vic Visitor joined the channel" }));
}

// One entry the client cannot read costs only that entry.
TEST_F(ChannelInvitesPanelTest, AMalformedInvitationIsSkippedAndTheRestListed)
{
    // Readable, but with gaps: the reason is only spaces and there is no inviter_name. The first
    // must read as no reason given, and the second falls back to "A colleague".
    const QJsonObject good { { "invitation_id", 5 }, { "channel_id", "ch-dispatch" }, { "status", "declined" }, { "invitee_name", "Ida" },
        { "decline_reason", "   " } };
    const QJsonObject bad { { "invitation_id", "six" }, { "status", "pending" } };
    const QJsonObject noId { { "channel_id", "ch-dispatch" }, { "status", "pending" } };
    // The readable entry sits between an id that is text and a missing id, so a reader that
    // stopped at the first bad entry would return nothing.
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", QJsonObject { { "method", "POST" }, { "path", "/api/customer/v1/channel-invites/sent" } } }, { "status", 200 },
            { "body", QJsonObject { { "ok", true }, { "data", QJsonObject { { "invitations", QJsonArray { bad, good, noId } } } } } } }));
    const auto sent = runUntilDone(invites.sent());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].invitationId, 5);
    EXPECT_EQ(sent[0].outcomeLine(), QStringLiteral("Ida said no to the invitation"));
    EXPECT_EQ(sent[0].inviterName, QStringLiteral("A colleague"));
}

} // namespace
} // namespace zelmor
