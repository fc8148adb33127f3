/*
 * Exercises the checks made before a sign-in or device registration, then the mapping of failure
 * messages and server addresses to display text. The fixture stores a trusted server in
 * preferences and runs the policy's coroutines to completion against a virtual clock, so time
 * moves only when a test advances it. Attempts are kept as JSON in those same preferences, grouped
 * by a normalised server id, which lets tests both read the counts back and plant damaged data.
 */
#include "core/config/server_choice_keys.h"
#include "features/cli_004/presentation/cli_004_auth_workflow_context.h"
#include "observability/cli_004/cli_004_auth_status_policy.h"
#include "security/cli_004/cli_004_auth_keys.h"
#include "security/cli_004/cli_004_auth_preflight.h"

#include "core/storage_services/shared_prefs_storage_service.h"
#include "coro_test.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

class PreflightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock must be installed before preferences are initialised and the trust expiry is
        // computed from it. TearDown removes the pointer because the clock dies with the fixture.
        Clock::setInstance(&clock);
        runUntilDone(prefs.init());
        trustServer("Acme HQ/1");
    }
    void TearDown() override { Clock::setInstance(nullptr); }

    // Calling this again switches the active server and renews its trust for 30 days of virtual
    // time; recorded attempts stay untouched.
    void trustServer(const QString &serverId)
    {
        runUntilDone(prefs.setBoolValue(ServerChoiceKeys::activeBootstrapTrusted, true));
        runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeBaseUrl, "https://acme.example.org/api/customer/v1"));
        runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeSocketUrl, "wss://acme.example.org/rtc/signaling"));
        runUntilDone(
            prefs.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, clock.nowUtc().addDays(30).toString(Qt::ISODate)));
        runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeServerId, serverId));
    }
    Cli004AuthPreflightDecision evaluate(Cli004AuthAction action) { return runUntilDone(policy.evaluate(action)); }
    // A missing key or unparsable text gives an empty object, so contains() is then false and
    // array sizes read as zero.
    QJsonObject stored(const QString &key) const
    {
        return QJsonDocument::fromJson(prefs.getStringValue(key).value_or("").toUtf8()).object();
    }

    // Declaration order matters: preferences are built from the directory and clock, and the
    // policy from the preferences and clock.
    VirtualClock clock;
    QTemporaryDir dir;
    SharedPrefsStorageService prefs { std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini"), clock };
    Cli004AuthPreflightPolicy policy { prefs, clock };
};

} // namespace

TEST_F(PreflightTest, SignInWindowAllowsFiveInFiveMinutesPerServer)
{
    // Attempts land at 0, 10, 20, 30 and 40 s, and the last advance leaves the clock at 50 s.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(evaluate(Cli004AuthAction::login).allowed) << i;
        clock.advance(10'000);
    }
    // Oldest attempt is 50 s old.
    const auto refused = evaluate(Cli004AuthAction::login);
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.reason, "local_auth_rate_limited");
    // The wait runs until the oldest attempt leaves the window: 300,000 - 50,000 ms.
    EXPECT_EQ(refused.retryAfterMs, 250'000);
    EXPECT_EQ(stored(Cli004AuthKeys::loginAttemptWindows).value("acme_hq_1").toArray().size(), 5) << "a refusal adds nothing";

    // Another server has its own window; the first keeps its count.
    trustServer("Other");
    EXPECT_TRUE(evaluate(Cli004AuthAction::login).allowed);
    trustServer("Acme HQ/1");

    // Exactly 300 s after the first attempt it no longer counts.
    clock.advance(250'000);
    // The clock is now at 300 s. Dropping the attempt from 0 s leaves four, so this one is the
    // fifth and the next is refused.
    EXPECT_TRUE(evaluate(Cli004AuthAction::login).allowed);
    EXPECT_FALSE(evaluate(Cli004AuthAction::login).allowed);

    // A sign-in that may enter clears this server only.
    runUntilDone(policy.clearForActiveScope(Cli004AuthAction::login));
    EXPECT_FALSE(stored(Cli004AuthKeys::loginAttemptWindows).contains("acme_hq_1"));
    EXPECT_TRUE(stored(Cli004AuthKeys::loginAttemptWindows).contains("other"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(evaluate(Cli004AuthAction::login).allowed) << i;
}

TEST_F(PreflightTest, RegistrationWindowAndExpiredAttemptsAreDropped)
{
    // The clock stands still here, so attempts with identical timestamps must still count
    // separately.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(evaluate(Cli004AuthAction::deviceRegistration).allowed);
    EXPECT_FALSE(evaluate(Cli004AuthAction::deviceRegistration).allowed);
    clock.advance(600'000);
    // The expired attempts are dropped when the next one is counted.
    EXPECT_TRUE(evaluate(Cli004AuthAction::deviceRegistration).allowed);
    // One entry, not four: the three expired ones were removed from storage, not merely skipped
    // while counting.
    EXPECT_EQ(stored(Cli004AuthKeys::requestAttemptWindows).value("acme_hq_1").toArray().size(), 1);
}

TEST_F(PreflightTest, AClockSetBackStillCountsAndDamagedDataDoesNotLockOut)
{
    // Timestamps an hour ahead are what storage would hold after the clock was set back by that
    // much.
    const QString future = clock.nowUtc().addSecs(3600).toString(Qt::ISODateWithMs);
    // One arg() call fills all five %1 markers. These five future stamps reach the limit by
    // themselves, without the "junk" entry.
    runUntilDone(prefs.setStringValue(
        Cli004AuthKeys::loginAttemptWindows, QStringLiteral(R"({"acme_hq_1":["%1","%1","%1","%1","%1","junk"],"x":5})").arg(future)));
    EXPECT_FALSE(evaluate(Cli004AuthAction::login).allowed);
    // The entry whose value is not an array is gone even though the sign-in was refused.
    EXPECT_FALSE(stored(Cli004AuthKeys::loginAttemptWindows).contains("x"));

    // Text that is not JSON counts as no earlier attempts.
    runUntilDone(prefs.setStringValue(Cli004AuthKeys::loginAttemptWindows, "not json"));
    EXPECT_TRUE(evaluate(Cli004AuthAction::login).allowed);
}

TEST_F(PreflightTest, WithoutATrustedServerNothingIsCounted)
{
    // Trust ended one second ago by the virtual clock, while the other server settings remain in
    // place.
    runUntilDone(prefs.setStringValue(ServerChoiceKeys::activeBootstrapTrustExpiresAt, clock.nowUtc().addSecs(-1).toString(Qt::ISODate)));
    const auto decision = evaluate(Cli004AuthAction::login);
    EXPECT_FALSE(decision.allowed);
    EXPECT_EQ(decision.reason, "trusted_setup_required");
    // The key was never created, so the trust check comes before an attempt is recorded.
    EXPECT_FALSE(prefs.containsKey(Cli004AuthKeys::loginAttemptWindows));
}

TEST(Cli004AuthWorkflow, ScopeKeysStatusMessagesAndRouteLabels)
{
    EXPECT_EQ(Cli004AuthPreflightPolicy::normalizeBucketKey("Acme HQ/1"), "acme_hq_1");
    // The Ä becomes an underscore and is stripped with the others at the edges, while inner
    // hyphens and dots survive. An id with nothing left, as in the next case, gets a fixed key.
    EXPECT_EQ(Cli004AuthPreflightPolicy::normalizeBucketKey(" __Ärger--x.y__ "), "rger--x.y");
    EXPECT_EQ(Cli004AuthPreflightPolicy::normalizeBucketKey("#%&"), "trusted_route");

    struct Case
    {
        QString message;
        bool localised;
        // Holds a translation key when localised is true, otherwise the message itself, trimmed.
        QString textOrKey;
        QString code;
    };
    // Known messages are recognised despite padding and letter case; a blank one gets the generic
    // retry text.
    const Case cases[] = {
        { "Active server is not configured.", true, "auth.trustedSetupRequired", "trusted_setup_required" },
        { "  Missing_Admin_Root_Key  ", true, "auth.trustedSetupRequired", "trusted_setup_required" },
        { "   ", true, "action.tryAgain", "unknown_failure" },
        { "  Wrong password.  ", false, "Wrong password.", "customer_panel_response" },
    };
    for (const Case &c : cases) {
        const auto status = Cli004AuthStatusPolicy::fromFailureMessage(c.message);
        EXPECT_EQ(status.localised, c.localised) << c.message.toStdString();
        EXPECT_EQ(status.textOrKey, c.textOrKey);
        EXPECT_EQ(status.code, c.code);
    }

    // A localhost address is not replaced by the server id; the id is used only when the address
    // is empty, as the next check shows.
    EXPECT_EQ(Cli004AuthWorkflowContext::displayHost("https://localhost:8443/api", "srv"), "Trusted route not selected");
    EXPECT_EQ(Cli004AuthWorkflowContext::displayHost("", "srv"), "srv");
    EXPECT_EQ(Cli004AuthWorkflowContext::displayHost("", ""), "Trusted route not selected");
    EXPECT_EQ(Cli004AuthWorkflowContext::displayHost("https://Acme.example.org/api", "srv"), "acme.example.org");
    // Text with no recognisable host is shown unchanged.
    EXPECT_EQ(Cli004AuthWorkflowContext::displayHost("not a url", ""), "not a url");
}
