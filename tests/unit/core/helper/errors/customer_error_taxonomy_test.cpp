/*
 * Checks how failures from different origins become one classification holding a state, a user
 * state, a code, a message and the retryable and terminal marks. For a server answer, flags such
 * as a timeout are weighed first, then the code from the body, then the HTTP status. Approval,
 * call admission and signaling have their own entry points, each with its own default when no code
 * is recognised. The end of a classification's path is covered too: its JSON form and the
 * exception built from it.
 */
#include "core/helper/errors/customer_error_taxonomy.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zelmor;
using State = CustomerErrorState;
using User = CustomerUserState;
using Source = CustomerErrorSource;

namespace {

// Keeps the shape of the parsed text, lists included; the not_an_object case depends on a list
// arriving here instead of a map.
QVariant json(const char *text)
{
    return QJsonDocument::fromJson(text).toVariant();
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. An empty status means that there was no HTTP answer to judge by.
struct BodyCase
{
    const char *name;
    const char *body;
    std::optional<int> status;
    State state;
    QString code;
};

// Google Test finds this through the namespace of BodyCase and so prints the case's name; without
// it a failure would show the struct as raw bytes.
void PrintTo(const BodyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServerAnswer : public ::testing::TestWithParam<BodyCase>
{
};

} // namespace

// The code is read from the answer, normalised, looked up, and the status decides when no
// known code matched; the status is always kept.
TEST_P(ServerAnswer, ClassifiesBodyAndStatus)
{
    const auto &c = GetParam();
    // Reading the code and classifying it are separate calls, as in real use: the first knows only
    // the body, and the second sees the code together with the status.
    const auto code = CustomerErrorClassification::serverCodeFromBody(json(c.body));
    const auto result = CustomerErrorClassification::fromCustomerApi(code, { .statusCode = c.status });
    // Compares names instead of enum values, so that a failure prints words and not numbers.
    EXPECT_EQ(customerErrorStateName(result.state).toStdString(), customerErrorStateName(c.state).toStdString());
    // A code that is not listed is still kept: an_unlisted_code with 503 gives serviceUnavailable
    // under its own code. The status supplies a code, such as timeout for 408, only when the body
    // had none.
    EXPECT_EQ(result.code.toStdString(), c.code.toStdString());
    EXPECT_EQ(result.statusCode, c.status);
    EXPECT_EQ(result.source, Source::customerApi);
}

// In object_code, "Device-Pending" is lower-cased and its hyphen becomes an underscore. The result
// is listed, so it outweighs both the status 500 and the rate_limited beside the error object. In
// object_reason_code the outer spaces go and the double space inside becomes a single underscore.
// In object_without_code_ignores_top the error object has no code, the one at the top level is not
// consulted, and 401 alone leads to session_expired. An error text that is blank does let the top
// level speak.
INSTANTIATE_TEST_SUITE_P(Shapes, ServerAnswer,
    ::testing::Values(
        // "error" as an object: its own fields only, never the top level.
        BodyCase {
            "object_code", R"({"error":{"code":"Device-Pending"},"code":"rate_limited"})", 500, State::approvalPending, "device_pending" },
        BodyCase { "object_reason_code", R"({"error":{"reason_code":" Rate  Limited "}})", 400, State::rateLimited, "rate_limited" },
        BodyCase { "object_error_code", R"({"error":{"error_code":"BLACKLISTDENIED"}})", 403, State::zonePolicyDenied, "blacklistdenied" },
        BodyCase { "object_without_code_ignores_top", R"({"error":{"message":"x"},"code":"invalid_credentials"})", 401,
            State::sessionExpired, "session_expired" },
        BodyCase { "object_null_code_takes_next", R"({"error":{"code":null,"reason_code":"channel-denied"}})", 403, State::channelDenied,
            "channel_denied" },
        // "error" as text.
        BodyCase { "text_error", R"({"error":"Invalid Credentials","code":"rate_limited"})", 401, State::invalidCredentials,
            "invalid_credentials" },
        BodyCase { "blank_text_falls_to_top", R"({"error":"  ","reason_code":"too-many-requests"})", 429, State::rateLimited,
            "too_many_requests" },
        // Top level.
        BodyCase { "top_code", R"({"code":"customer_auth_wrong_branch"})", 401, State::invalidCredentials, "customer_auth_wrong_branch" },
        BodyCase { "top_error_code", R"({"error_code":"branch_not_found"})", 404, State::requestRejected, "branch_not_found" },
        // Unknown codes and no codes: the status decides.
        BodyCase { "unlisted_404", R"({"code":"an_unlisted_code"})", 404, State::unknown, "an_unlisted_code" },
        BodyCase { "unlisted_501", R"({"code":"an_unlisted_code"})", 501, State::serverError, "an_unlisted_code" },
        BodyCase { "unlisted_503", R"({"code":"an_unlisted_code"})", 503, State::serviceUnavailable, "an_unlisted_code" },
        BodyCase { "none_408", R"({})", 408, State::timeout, "timeout" },
        BodyCase { "none_401", R"({"message":"no"})", 401, State::sessionExpired, "session_expired" },
        BodyCase { "none_403", R"({})", 403, State::requestRejected, "access_denied" },
        BodyCase { "none_423", R"({})", 423, State::approvalPending, "customer_admin_review_required" },
        BodyCase { "none_425", R"({})", 425, State::rateLimited, "rate_limited" },
        BodyCase { "none_400", R"({})", 400, State::requestRejected, "request_rejected" },
        BodyCase { "none_500", R"({})", 500, State::serverError, "server_error" },
        BodyCase { "not_an_object", R"(["invalid_credentials"])", 418, State::unknown, "unknown_error" },
        BodyCase { "no_status", R"({})", std::nullopt, State::unknown, "unknown_error" },
        BodyCase { "session_code_kept_on_401", R"({"error":{"code":"missing_session_token"}})", 401, State::sessionExpired,
            "missing_session_token" }),
    [](const auto &info) { return std::string(info.param.name); });

// The flags have a fixed rank, timeout before connection failure before cancellation, and several
// may be set at once. None of these calls passes a status.
TEST(CustomerErrorTaxonomy, FlagsWinInOrderAndCarryTheirOutcome)
{
    const auto timeout = CustomerErrorClassification::fromCustomerApi(std::nullopt, { .timeout = true });
    EXPECT_EQ(timeout.state, State::timeout);
    const auto both = CustomerErrorClassification::fromCustomerApi(QStringLiteral("x"), { .connectionFailure = true, .timeout = true });
    EXPECT_EQ(both.state, State::timeout);
    // An unknown code does not change the state, but it is kept in place of the default one.
    EXPECT_EQ(both.code, QStringLiteral("x"));
    // Losing the connection may also cancel the request. The lost connection is the more useful
    // thing to tell the user, so it wins.
    const auto lost = CustomerErrorClassification::fromCustomerApi(std::nullopt, { .connectionFailure = true, .cancelled = true });
    EXPECT_EQ(lost.state, State::networkUnavailable);
    EXPECT_EQ(lost.userState, User::connectionUnavailable);
    EXPECT_EQ(lost.code, QStringLiteral("network_unavailable"));
    EXPECT_TRUE(lost.retryable);
    // Cancelling overrides even a code that is listed, and replaces it, where the timeout above
    // kept the caller's. Otherwise a request the user stopped could be shown as wrong credentials.
    const auto cancelled = CustomerErrorClassification::fromCustomerApi(QStringLiteral("invalid_credentials"), { .cancelled = true });
    EXPECT_EQ(cancelled.state, State::requestRejected);
    EXPECT_EQ(cancelled.code, QStringLiteral("request_cancelled"));
    // The state is requestRejected, yet the outcome is not final: cancelling has its own marks and
    // its own message.
    EXPECT_TRUE(cancelled.retryable);
    EXPECT_FALSE(cancelled.terminal);
    EXPECT_EQ(cancelled.message, QStringLiteral("Request was cancelled. Try again when you are ready."));
}

TEST(CustomerErrorTaxonomy, ApprovalAdmissionAndSignaling)
{
    // With no code to go by, the approval status picks both the state and the code.
    const auto rejected = CustomerErrorClassification::fromApproval(std::nullopt, QStringLiteral("rejected"));
    EXPECT_EQ(rejected.state, State::approvalRejected);
    EXPECT_EQ(rejected.code, QStringLiteral("customer_admin_rejected"));
    // An approval status does not come from an HTTP answer, so there is no number to report.
    EXPECT_FALSE(rejected.statusCode);
    // A known code decides the state ahead of the status word, which says only pending.
    const auto duplicate = CustomerErrorClassification::fromApproval(QStringLiteral("duplicate_device"), QStringLiteral("pending"));
    EXPECT_EQ(duplicate.state, State::duplicateDevice);
    EXPECT_EQ(duplicate.userState, User::waitingForApproval);
    // An empty string counts as no code at all, and the status word is trimmed and lower-cased
    // before it is compared.
    const auto disabled = CustomerErrorClassification::fromApproval(QString(), QStringLiteral(" Disabled "));
    EXPECT_EQ(disabled.userState, User::accessDisabled);
    EXPECT_EQ(disabled.code, QStringLiteral("access_denied"));
    EXPECT_FALSE(disabled.message.isEmpty());

    // A missing code and an unknown one end alike, as a final denial under the default code.
    // Unlike an answer of the customer API, the unknown text is not kept.
    for (const auto &code : { std::optional<QString>(), std::optional<QString>(QStringLiteral("not_a_known_one")) }) {
        const auto denied = CustomerErrorClassification::fromRtcAdmissionDenial(code);
        EXPECT_EQ(denied.state, State::rtcAdmissionDenied);
        EXPECT_EQ(denied.code, QStringLiteral("rtc_admission_denied"));
        EXPECT_EQ(denied.source, Source::rtcAdmission);
        EXPECT_TRUE(denied.terminal);
    }
    // A listed code leads to a state of its own instead of the general denial, again after its
    // spaces and capitals are normalised.
    const auto mismatch = CustomerErrorClassification::fromRtcAdmissionDenial(QStringLiteral("Channel Mismatch"));
    EXPECT_EQ(mismatch.state, State::rtcAdmissionInvalid);
    EXPECT_EQ(mismatch.source, Source::rtcAdmission);

    // The payload may be a list. The empty map at its head yields nothing, so the search has to go
    // on to the text behind it.
    const QVariantList payload { QVariantMap {}, QStringLiteral("rtc token expired") };
    const auto expired = CustomerErrorClassification::fromRtcSignalingError(payload);
    EXPECT_EQ(expired.state, State::rtcAdmissionExpired);
    EXPECT_EQ(expired.source, Source::rtcSignaling);
    // Here the code sits in the middle of a sentence. It is recognised there, and only the code
    // itself ends up in the result, not the words around it.
    const auto fromSentence = CustomerErrorClassification::fromRtcSignalingError(
        QVariantMap { { QStringLiteral("message"), QStringLiteral("Admission failed: RTC-ADMISSION-EXPIRED for this channel") } });
    EXPECT_EQ(fromSentence.state, State::rtcAdmissionExpired);
    EXPECT_EQ(fromSentence.code, QStringLiteral("rtc_admission_expired"));
    // A number carries no text to search, and neither does the empty value below; both end as an
    // unavailable service and do not throw.
    const auto number = CustomerErrorClassification::fromRtcSignalingError(42);
    EXPECT_EQ(number.state, State::serviceUnavailable);
    EXPECT_EQ(number.code, QStringLiteral("service_unavailable"));
    EXPECT_EQ(CustomerErrorClassification::fromRtcSignalingError(QVariant()).state, State::serviceUnavailable);
}

TEST(CustomerErrorTaxonomy, MalformedParsingAndJson)
{
    // The caller may name what was malformed, and that text is normalised like any other code.
    // Without it the general malformed_response is used.
    const auto malformed
        = CustomerErrorClassification::malformedResponse(Source::localContract, QStringLiteral("Malformed Bootstrap-Config"));
    EXPECT_EQ(malformed.state, State::malformedResponse);
    EXPECT_EQ(malformed.source, Source::localContract);
    EXPECT_EQ(malformed.code, QStringLiteral("malformed_bootstrap_config"));
    EXPECT_EQ(CustomerErrorClassification::malformedResponse(Source::customerApi).code, QStringLiteral("malformed_response"));

    // Surrounding spaces are forgiven but capitals are not: "Timeout" is no state name, and a
    // blank text gives no value.
    EXPECT_EQ(CustomerErrorClassification::parseErrorState(QStringLiteral(" timeout ")), State::timeout);
    EXPECT_FALSE(CustomerErrorClassification::parseErrorState(QStringLiteral("Timeout")));
    EXPECT_FALSE(CustomerErrorClassification::parseErrorState(QStringLiteral("  ")));
    EXPECT_EQ(CustomerErrorClassification::parseUserState(QStringLiteral("supportRequired")), User::supportRequired);

    // The comparison is byte for byte, so it also fixes the order of the keys. This classification
    // has no status, and the key for it is left out altogether, not written as null.
    EXPECT_EQ(malformed.toJson(),
        QByteArray(R"({"source":"localContract","state":"malformedResponse","user_state":"supportRequired",)"
                   R"("code":"malformed_bootstrap_config","retryable":false,"terminal":true,)"
                   R"("title":"Service response unavailable","message":"Zelmor could not read the Customer Panel response."})"));
    const auto withStatus = CustomerErrorClassification::fromCustomerApi(std::nullopt, { .statusCode = 503 });
    // When a status exists, its key stands between the code and the retryable mark.
    EXPECT_TRUE(withStatus.toJson().contains(R"("code":"service_unavailable","status_code":503,"retryable":true)"));

    // The exception takes its code, state, message and retryable mark from the classification, so
    // code that catches it need not classify the failure again.
    const auto exception = AccountRepositoryException::fromCustomerError(withStatus);
    EXPECT_EQ(exception.code(), QStringLiteral("service_unavailable"));
    EXPECT_EQ(exception.state(), State::serviceUnavailable);
    EXPECT_EQ(exception.message(), withStatus.message);
    EXPECT_TRUE(exception.retryable());
}
