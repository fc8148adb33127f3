#pragma once

#include "core/helper/errors/errors.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

enum class CustomerErrorSource { customerApi, localContract, rtcAdmission, rtcSignaling };

enum class CustomerErrorState {
    invalidCredentials,
    sessionExpired,
    approvalPending,
    approvalRejected,
    duplicateDevice,
    deviceDisabled,
    userDisabled,
    channelDenied,
    zonePolicyDenied,
    rtcAdmissionDenied,
    rtcAdmissionMissing,
    rtcAdmissionExpired,
    rtcAdmissionInvalid,
    rateLimited,
    networkUnavailable,
    timeout,
    serviceUnavailable,
    malformedResponse,
    serverError,
    requestRejected,
    unknown,
};

enum class CustomerUserState {
    checkCredentials,
    signInAgain,
    waitingForApproval,
    accessDisabled,
    policyDenied,
    connectionUnavailable,
    retryLater,
    supportRequired,
    unknown,
};

QString customerErrorSourceName(CustomerErrorSource source);
QString customerErrorStateName(CustomerErrorState state);
QString customerUserStateName(CustomerUserState state);

// How a customer-API request failed, besides its code and status.
struct CustomerApiFailure
{
    std::optional<int> statusCode {};
    bool connectionFailure = false;
    bool timeout = false;
    bool cancelled = false;
};

// The one normalised form of every error the customer server (or the way to it) produced: what
// went wrong, what the user should do, and a title and sentence from fixed tables. Unknown codes
// travel only in `code`; they never reach the user as text.
struct CustomerErrorClassification
{
    CustomerErrorSource source = CustomerErrorSource::customerApi;
    CustomerErrorState state = CustomerErrorState::unknown;
    CustomerUserState userState = CustomerUserState::unknown;
    QString code;
    std::optional<int> statusCode;
    bool retryable = false;
    bool terminal = false;
    QString title;
    QString message;

    static CustomerErrorClassification fromCustomerApi(const std::optional<QString> &code, const CustomerApiFailure &failure = {});
    static CustomerErrorClassification fromApproval(const std::optional<QString> &reasonCode, const QString &status);
    static CustomerErrorClassification fromRtcAdmissionDenial(const std::optional<QString> &denialCode);
    // Any payload of the signalling connection: map, list, text, number or null.
    static CustomerErrorClassification fromRtcSignalingError(const QVariant &payload);
    static CustomerErrorClassification malformedResponse(
        CustomerErrorSource source, const QString &code = QStringLiteral("malformed_response"));
    static std::optional<CustomerErrorState> parseErrorState(const QString &text);
    static std::optional<CustomerUserState> parseUserState(const QString &text);

    // Trimmed, lower-cased, runs of whitespace or hyphens as "_"; none gives "".
    static QString normalizeCode(const std::optional<QString> &code);
    // The server's code in an error answer: "error" as an object (its code, reason_code or
    // error_code), "error" as text, or the top level's code, reason_code or error_code.
    static std::optional<QString> serverCodeFromBody(const QVariant &body);

    // JSON text with the keys in a fixed order; "status_code" only when there is a status.
    [[nodiscard]] QByteArray toJson() const;
};

// What repositories throw: a classification's user-facing parts.
class AccountRepositoryException : public ZelmorException
{
public:
    AccountRepositoryException(QString message, QString code, std::optional<CustomerErrorState> state = std::nullopt,
        std::optional<CustomerUserState> userState = std::nullopt, bool retryable = false, bool terminal = false);
    static AccountRepositoryException fromCustomerError(const CustomerErrorClassification &error);

    [[nodiscard]] const QString &code() const { return _code; }
    [[nodiscard]] std::optional<CustomerErrorState> state() const { return _state; }
    [[nodiscard]] std::optional<CustomerUserState> userState() const { return _userState; }
    [[nodiscard]] bool retryable() const { return _retryable; }
    [[nodiscard]] bool terminal() const { return _terminal; }
    QString toString() const override;

private:
    QString _code;
    std::optional<CustomerErrorState> _state;
    std::optional<CustomerUserState> _userState;
    bool _retryable;
    bool _terminal;
};

} // namespace zelmor
