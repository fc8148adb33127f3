/*
 * Turns the many ways a customer request, device approval or voice connection can fail into one
 * classification with a state, a code, retry flags and a text for the user. Each from... function
 * first normalizes the code it was given and looks it up in an alias table; if the code is
 * unknown, it falls back to the HTTP status, the approval status or a fixed outcome. The outcome
 * found picks a row of a fixed table, and make() builds the result from that row. The same names
 * serve for writing states as text and for parsing them back. AccountRepositoryException carries a
 * classification on as an exception.
 */
#include "core/helper/errors/customer_error_taxonomy.h"

#include "core/helper/json_text.h"
#include "core/helper/variant_kinds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

#include <array>

namespace zelmor {

namespace {

using State = CustomerErrorState;
using User = CustomerUserState;
using Source = CustomerErrorSource;

// Finer than the public state: branchNotFound, branchMismatch, requestRejected and accessDenied
// all end in State::requestRejected, but with different texts or user states. The values are
// indexes into the table in row(), so a new one must be inserted at the same position in both.
enum class Outcome {
    invalidCredentials,
    branchNotFound,
    branchMismatch,
    wrongBranch,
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
    accessDenied,
    unknown,
};

// What make() copies into a classification for one outcome. retryable and terminal are separate
// flags, and the row for unknown sets neither.
struct OutcomeRow
{
    State state;
    User user;
    bool retryable;
    bool terminal;
    const char *title;
    const char *message;
    const char *fallbackCode; // nullptr: the matched code itself
    bool alwaysCustomerApi; // the outcome names its own source
};

// Returns a reference into a static table, so it stays valid for the whole run of the program.
const OutcomeRow &row(Outcome outcome)
{
    // Rows stand in the order of Outcome. A row too many does not compile, but a row too few does:
    // the last one is then zero-filled and has no title or message.
    static const std::array<OutcomeRow, 25> rows { {
        { State::invalidCredentials, User::checkCredentials, false, true, "Login failed", "Username or password is incorrect.", nullptr,
            false },
        { State::requestRejected, User::checkCredentials, false, true, "Check the address",
            "This server has no branch with that code. Use the address on its own, or ask your admin.", nullptr, false },
        { State::requestRejected, User::checkCredentials, false, true, "Check the address",
            "That branch code does not belong to this address. Check it with your admin.", nullptr, false },
        { State::invalidCredentials, User::checkCredentials, false, true, "Wrong branch",
            "Your account is not on that branch. Sign in with your own branch code, or ask your admin.", nullptr, false },
        { State::sessionExpired, User::signInAgain, true, false, "Session expired", "Please sign in again.", "session_expired", false },
        { State::approvalPending, User::waitingForApproval, false, true, "Approval pending",
            "This device is waiting for Customer Admin approval.", "customer_admin_review_required", false },
        { State::approvalRejected, User::accessDisabled, false, true, "Registration rejected",
            "This device registration was rejected by Customer Admin.", "customer_admin_rejected", false },
        { State::duplicateDevice, User::waitingForApproval, false, true, "Registration already submitted",
            "This device already has a registration request. Wait for Customer Admin approval or log in if it was approved.",
            "duplicate_device", false },
        { State::deviceDisabled, User::accessDisabled, false, true, "Device disabled", "This device is disabled by Customer Admin.",
            "device_disabled", false },
        { State::userDisabled, User::accessDisabled, false, true, "Account disabled", "This account is disabled by Customer Admin.",
            "user_disabled", false },
        { State::channelDenied, User::policyDenied, false, true, "Channel unavailable", "Customer policy did not allow this channel.",
            "channel_denied", false },
        { State::zonePolicyDenied, User::policyDenied, false, true, "Location policy denied",
            "Customer zone policy did not allow this session.", "zone_policy_denied", false },
        { State::rtcAdmissionDenied, User::policyDenied, false, true, "Channel unavailable",
            "Customer policy did not allow this channel session.", nullptr, false },
        { State::rtcAdmissionMissing, User::retryLater, true, false, "Connection not ready",
            "Request channel access before connecting to voice.", nullptr, false },
        { State::rtcAdmissionExpired, User::retryLater, true, false, "Connection expired",
            "Request channel access again before connecting to voice.", nullptr, false },
        { State::rtcAdmissionInvalid, User::policyDenied, false, true, "Voice access denied",
            "Customer policy did not allow this voice connection.", nullptr, false },
        { State::rateLimited, User::retryLater, true, false, "Try again later", "Too many login attempts. Please wait and try again.",
            "rate_limited", false },
        { State::networkUnavailable, User::connectionUnavailable, true, false, "Customer Panel unavailable",
            "Check your connection and try again.", "network_unavailable", false },
        { State::timeout, User::connectionUnavailable, true, false, "Request timed out",
            "Customer Panel did not respond in time. Try again.", "timeout", false },
        { State::serviceUnavailable, User::retryLater, true, false, "Service unavailable",
            "Customer Panel is unavailable. Please try again later.", "service_unavailable", false },
        { State::malformedResponse, User::supportRequired, false, true, "Service response unavailable",
            "Zelmor could not read the Customer Panel response.", "malformed_response", false },
        { State::serverError, User::retryLater, true, false, "Service error", "Customer Panel could not complete the request. Try again.",
            "server_error", true },
        { State::requestRejected, User::supportRequired, false, true, "Request rejected", "Customer Panel rejected the request.",
            "request_rejected", true },
        { State::requestRejected, User::accessDisabled, false, true, "Access denied",
            "This account or device is not allowed to use this app. Ask your admin.", "access_denied", true },
        { State::unknown, User::unknown, false, false, "Request failed", "Zelmor could not complete the request.", "unknown_error", true },
    } };
    // There is no range check; the outcome must be one of the enumerators.
    return rows[size_t(outcome)];
}

// A specific code from the server is kept, and the fallback replaces only a blank one.
QString fallbackCode(const QString &code, const QString &fallback)
{
    const QString trimmed = code.trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// Builds every classification in this file. The status is only recorded here; choosing an outcome
// from it is up to the caller.
CustomerErrorClassification make(Outcome outcome, Source source, const QString &code, std::optional<int> status)
{
    const OutcomeRow &r = row(outcome);
    CustomerErrorClassification c;
    c.source = r.alwaysCustomerApi ? Source::customerApi : source;
    c.state = r.state;
    c.userState = r.user;
    // A 401 without a code gives "session_expired", while a 401 with the unlisted code "foo" keeps
    // "foo". Rows without a fallback take the code as it is, so callers must pass one that is not
    // empty.
    c.code = r.fallbackCode ? fallbackCode(code, QString::fromLatin1(r.fallbackCode)) : code;
    c.statusCode = status;
    c.retryable = r.retryable;
    c.terminal = r.terminal;
    c.title = QString::fromUtf8(r.title);
    c.message = QString::fromUtf8(r.message);
    return c;
}

// The initializer_list does not own its elements. They live as long as the static table because
// the table is initialized directly with braces; an Alias filled from a temporary list elsewhere
// would dangle.
struct Alias
{
    std::initializer_list<const char *> codes;
    Outcome outcome;
};

// Compares whole codes exactly, so the code must have gone through normalizeCode() first. An empty
// code matches nothing.
std::optional<Outcome> knownOutcome(const QString &code)
{
    // Codes are written in normalized form: lower case, with underscores. Normalizing does not
    // split camel case, so "blacklistDenied" arrives as "blacklistdenied" and needs its own entry
    // beside "blacklist_denied". No code is listed twice, so the order of the entries does not
    // matter.
    static const Alias table[] = {
        { { "customer_auth_invalid_credentials", "invalid_credentials" }, Outcome::invalidCredentials },
        { { "branch_not_found" }, Outcome::branchNotFound },
        { { "branch_mismatch" }, Outcome::branchMismatch },
        { { "customer_auth_wrong_branch" }, Outcome::wrongBranch },
        { { "customer_auth_invalid_token", "invalid_session", "session_expired", "expired_session", "unauthorized" },
            Outcome::sessionExpired },
        { { "customer_admin_review_required", "customer_device_pending", "device_pending", "approval_pending" }, Outcome::approvalPending },
        { { "customer_admin_rejected", "customer_device_rejected", "approval_rejected", "device_rejected" }, Outcome::approvalRejected },
        { { "duplicate_device", "device_duplicate", "registration_duplicate" }, Outcome::duplicateDevice },
        { { "device_disabled", "disabled_device" }, Outcome::deviceDisabled },
        { { "customer_account_disabled", "user_disabled", "disabled_user", "account_disabled" }, Outcome::userDisabled },
        { { "channel_denied", "channel_not_allowed", "channel_permission_denied", "channel_disabled", "disabled_channel" },
            Outcome::channelDenied },
        { { "zone_policy_denied", "blacklist_denied", "blacklistdenied", "whitelist_denied", "whitelistdenied", "unknown_denied",
              "unknowndenied" },
            Outcome::zonePolicyDenied },
        { { "rtc_admission_denied" }, Outcome::rtcAdmissionDenied },
        { { "missing_rtc_admission", "rtc_admission_required", "rtc_token_missing" }, Outcome::rtcAdmissionMissing },
        { { "expired_rtc_admission", "rtc_admission_expired", "rtc_token_expired" }, Outcome::rtcAdmissionExpired },
        { { "invalid_rtc_admission", "rtc_token_invalid", "wrong_rtc_audience", "channel_mismatch", "policy_mismatch", "rtc_token_replayed",
              "policy_revision_stale", "policy_revision_mismatch" },
            Outcome::rtcAdmissionInvalid },
        { { "rate_limited", "too_many_requests" }, Outcome::rateLimited },
        { { "network_unavailable", "connection_error" }, Outcome::networkUnavailable },
        { { "timeout", "request_timeout" }, Outcome::timeout },
        { { "service_unavailable", "rtc_service_unavailable" }, Outcome::serviceUnavailable },
        { { "malformed_response", "malformed_bootstrap_config", "malformed_device_registration_response" }, Outcome::malformedResponse },
    };
    for (const auto &alias : table)
        for (const char *name : alias.codes)
            if (code == QLatin1String(name))
                return alias.outcome;
    return std::nullopt;
}

// No value means that the code is not in the table, which leaves the caller to choose its own
// fallback.
std::optional<CustomerErrorClassification> fromKnownCode(const QString &code, Source source, std::optional<int> status)
{
    const auto outcome = knownOutcome(code);
    if (!outcome)
        return std::nullopt;
    return make(*outcome, source, code, status);
}

// Searches a payload of any shape, depth first, for the text most likely to be a code. With {
// "error": { "code": "channel_denied" } } the outer map has only "error", the call recurses into
// it and returns "channel_denied". The result may be free text that is not normalized, so the
// caller normalizes it before the lookup.
std::optional<QString> reasonCodeFromPayload(const QVariant &payload)
{
    if (!payload.isValid() || payload.isNull())
        return std::nullopt;
    if (payload.typeId() == QMetaType::QVariantMap) {
        const auto map = payload.toMap();
        // The order is the priority: the dedicated code keys come before "message" and "error",
        // which may hold prose or a nested object. The first text that is not blank wins, whether
        // or not it is a known code.
        for (const auto *key : { "code", "reason_code", "error_code", "denial_code", "message", "error" }) {
            const QVariant value = map.value(QString::fromLatin1(key));
            if (!value.isValid() || value.isNull())
                continue;
            const auto found = reasonCodeFromPayload(value);
            // A blank text does not end the search; the next key may still hold a code.
            if (found && !found->trimmed().isEmpty())
                return found;
        }
        return std::nullopt;
    }
    if (isList(payload)) {
        for (const auto &item : payload.toList()) {
            const auto found = reasonCodeFromPayload(item);
            if (found && !found->trimmed().isEmpty())
                return found;
        }
        return std::nullopt;
    }
    const QString text = variantText(payload).value_or(QString());
    const QString normal = CustomerErrorClassification::normalizeCode(text);
    // These codes are also recognized inside a longer sentence. "RTC admission denied: zone"
    // normalizes to "rtc_admission_denied:_zone", which contains "rtc_admission_denied", and that
    // code alone is returned. The whole text would not match in knownOutcome().
    static const char *const contained[]
        = { "rtc_admission_denied", "missing_rtc_admission", "rtc_admission_required", "expired_rtc_admission", "rtc_admission_expired",
              "invalid_rtc_admission", "channel_mismatch", "policy_mismatch", "policy_revision_stale", "policy_revision_mismatch",
              "channel_denied", "disabled_channel", "service_unavailable", "rtc_service_unavailable" };
    for (const char *code : contained)
        if (normal.contains(QLatin1String(code)))
            return QString::fromLatin1(code);
    // Without a contained code the original text is returned, possibly empty; the loops above skip
    // it when it is blank.
    return text;
}

// Finds the enumerator by comparing the text with what the naming function returns, so writing and
// parsing cannot drift apart. Outer spaces are ignored but case is not: "rateLimited" is found,
// "ratelimited" is not.
template <typename Enum, size_t N>
std::optional<Enum> parseName(const QString &text, const std::array<Enum, N> &values, QString (*name)(Enum))
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const auto value : values)
        if (name(value) == trimmed)
            return value;
    return std::nullopt;
}

} // namespace

QString customerErrorSourceName(CustomerErrorSource source)
{
    // There is no default branch, so a compiler can warn when a source is added without a name. A
    // value outside the enumerators gives an empty text.
    switch (source) {
    case Source::customerApi:
        return QStringLiteral("customerApi");
    case Source::localContract:
        return QStringLiteral("localContract");
    case Source::rtcAdmission:
        return QStringLiteral("rtcAdmission");
    case Source::rtcSignaling:
        return QStringLiteral("rtcSignaling");
    }
    return {};
}

QString customerErrorStateName(CustomerErrorState state)
{
    // Indexed by the numeric value of the state, without a range check. A new state needs its name
    // at the same position here and a larger array in parseErrorState().
    static const char *const names[] = { "invalidCredentials", "sessionExpired", "approvalPending", "approvalRejected", "duplicateDevice",
        "deviceDisabled", "userDisabled", "channelDenied", "zonePolicyDenied", "rtcAdmissionDenied", "rtcAdmissionMissing",
        "rtcAdmissionExpired", "rtcAdmissionInvalid", "rateLimited", "networkUnavailable", "timeout", "serviceUnavailable",
        "malformedResponse", "serverError", "requestRejected", "unknown" };
    return QString::fromLatin1(names[size_t(state)]);
}

QString customerUserStateName(CustomerUserState state)
{
    // Follows the numeric order of CustomerUserState in the same way; parseUserState() relies on
    // there being nine names.
    static const char *const names[] = { "checkCredentials", "signInAgain", "waitingForApproval", "accessDisabled", "policyDenied",
        "connectionUnavailable", "retryLater", "supportRequired", "unknown" };
    return QString::fromLatin1(names[size_t(state)]);
}

// Brings different spellings of a code to the one form used in the alias table: " Channel - Denied
// " becomes "channel_denied". No code gives an empty text, which no alias matches.
QString CustomerErrorClassification::normalizeCode(const std::optional<QString> &code)
{
    if (!code)
        return {};
    static const QRegularExpression runs(QStringLiteral("[\\s\\-]+"));
    // Trimming comes first, otherwise outer spaces would turn into underscores. Each run of spaces
    // and hyphens becomes a single underscore, while underscores already there are left alone.
    return code->trimmed().toLower().replace(runs, QStringLiteral("_"));
}

// Checks go from the most to the least specific: first the transport flags, then the server's
// code, then the HTTP status. A 400 with the code "invalid_credentials" is therefore a failed
// login, not a rejected request.
CustomerErrorClassification CustomerErrorClassification::fromCustomerApi(
    const std::optional<QString> &code, const CustomerApiFailure &failure)
{
    const QString normal = normalizeCode(code);
    const auto status = failure.statusCode;
    // The transport flags are tested before the code, so a code that came along does not change
    // the outcome, though it is kept as the code of the result.
    if (failure.timeout)
        return make(Outcome::timeout, Source::customerApi, normal, status);
    if (failure.connectionFailure)
        return make(Outcome::networkUnavailable, Source::customerApi, normal, status);
    // A cancelled request borrows the row of a rejected one, which is terminal and not retryable.
    // Both flags and the message are replaced, since the user may simply try again; the title and
    // user state stay those of the row.
    if (failure.cancelled) {
        auto c = make(Outcome::requestRejected, Source::customerApi, QStringLiteral("request_cancelled"), status);
        c.code = QStringLiteral("request_cancelled");
        c.retryable = true;
        c.terminal = false;
        c.message = QStringLiteral("Request was cancelled. Try again when you are ready.");
        return c;
    }
    if (auto known = fromKnownCode(normal, Source::customerApi, status))
        return *known;
    // A missing status counts as 0, which matches no branch below and stays unknown, as does a
    // status such as 404.
    const int s = status.value_or(0);
    Outcome outcome = Outcome::unknown;
    // 502, 503 and 504 must be tested before the general range from 500 up, which would otherwise
    // report them as serverError. What is left for that range is, for example, 500 or 501.
    if (s == 400)
        outcome = Outcome::requestRejected;
    else if (s == 401)
        outcome = Outcome::sessionExpired;
    else if (s == 403)
        outcome = Outcome::accessDenied;
    else if (s == 408)
        outcome = Outcome::timeout;
    else if (s == 423)
        outcome = Outcome::approvalPending;
    else if (s == 425 || s == 429)
        outcome = Outcome::rateLimited;
    else if (s == 502 || s == 503 || s == 504)
        outcome = Outcome::serviceUnavailable;
    else if (s >= 500)
        outcome = Outcome::serverError;
    return make(outcome, Source::customerApi, normal, status);
}

// A known reason code wins over the approval status, so a rejected device with the reason
// "device_disabled" is reported as disabled.
CustomerErrorClassification CustomerErrorClassification::fromApproval(const std::optional<QString> &reasonCode, const QString &status)
{
    const QString normal = normalizeCode(reasonCode);
    if (auto known = fromKnownCode(normal, Source::customerApi, std::nullopt))
        return *known;
    // The status gets the same normalization as a code, so "Pending" and " pending " are accepted
    // too.
    const QString normalStatus = normalizeCode(status);
    Outcome outcome = Outcome::unknown;
    if (normalStatus == QLatin1String("pending"))
        outcome = Outcome::approvalPending;
    else if (normalStatus == QLatin1String("rejected"))
        outcome = Outcome::approvalRejected;
    else if (normalStatus == QLatin1String("disabled"))
        outcome = Outcome::accessDenied;
    // A reason that is not in the alias table still reaches the result as its code. Without a
    // reason, "disabled" gives "access_denied".
    return make(outcome, Source::customerApi, normal, std::nullopt);
}

CustomerErrorClassification CustomerErrorClassification::fromRtcAdmissionDenial(const std::optional<QString> &denialCode)
{
    if (auto known = fromKnownCode(normalizeCode(denialCode), Source::rtcAdmission, std::nullopt))
        return *known;
    // Here an unknown denial code is dropped and not passed on. The row for this outcome has no
    // fallback code, so a fixed one is given.
    return make(Outcome::rtcAdmissionDenied, Source::rtcAdmission, QStringLiteral("rtc_admission_denied"), std::nullopt);
}

CustomerErrorClassification CustomerErrorClassification::fromRtcSignalingError(const QVariant &payload)
{
    // An empty payload, or one without a known code, ends in the fallback below, which is
    // retryable and not terminal.
    if (auto known = fromKnownCode(normalizeCode(reasonCodeFromPayload(payload)), Source::rtcSignaling, std::nullopt))
        return *known;
    return make(Outcome::serviceUnavailable, Source::rtcSignaling, QStringLiteral("service_unavailable"), std::nullopt);
}

CustomerErrorClassification CustomerErrorClassification::malformedResponse(CustomerErrorSource source, const QString &code)
{
    // The row keeps the source it is given, so any of the sources can report an unreadable
    // response. A blank code becomes "malformed_response".
    return make(Outcome::malformedResponse, source, normalizeCode(code), std::nullopt);
}

std::optional<CustomerErrorState> CustomerErrorClassification::parseErrorState(const QString &text)
{
    // The candidates are built from the numbers 0 to 20, so the size must equal the number of
    // names in customerErrorStateName(): a smaller one would leave states that cannot be parsed, a
    // larger one would read past the names.
    std::array<CustomerErrorState, 21> all {};
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = CustomerErrorState(i);
    return parseName(text, all, &customerErrorStateName);
}

std::optional<CustomerUserState> CustomerErrorClassification::parseUserState(const QString &text)
{
    // The same rule holds here for the nine names in customerUserStateName().
    std::array<CustomerUserState, 9> all {};
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = CustomerUserState(i);
    return parseName(text, all, &customerUserStateName);
}

// Takes the code out of a decoded response body. It is trimmed but not normalized, which
// fromCustomerApi() does itself. A body that is not an object has no code.
std::optional<QString> CustomerErrorClassification::serverCodeFromBody(const QVariant &body)
{
    if (body.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const auto map = body.toMap();
    // Picks the first key whose value is not null, even if its text is blank; the blank check
    // follows at the end.
    const auto firstPresent = [](const QVariantMap &from) -> std::optional<QVariant> {
        for (const auto *key : { "code", "reason_code", "error_code" }) {
            const QVariant value = from.value(QString::fromLatin1(key));
            if (value.isValid() && !value.isNull())
                return value;
        }
        return std::nullopt;
    };
    // "error" decides where the code is looked for. If it is an object, only that object is
    // searched; if it is a text that is not blank, it is the code itself; otherwise the keys of
    // the body count. So { "error": "x", "code": "y" } gives "x".
    const QVariant error = map.value(QStringLiteral("error"));
    std::optional<QVariant> found;
    if (error.typeId() == QMetaType::QVariantMap)
        found = firstPresent(error.toMap());
    else if (error.typeId() == QMetaType::QString && !error.toString().trimmed().isEmpty())
        found = error;
    else
        found = firstPresent(map);
    // A list or an object under one of the code keys cannot be a code and is not searched any
    // further.
    if (!found || isList(*found) || found->typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    const QString text = variantText(*found).value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Writes the object by hand, which keeps the keys in the order below; a QJsonObject would sort
// them.
QByteArray CustomerErrorClassification::toJson() const
{
    // Lets Qt do the quoting and escaping by way of an array of one text: ["abc"] loses its first
    // and last character and leaves "abc" with its quotes.
    const auto str
        = [](const QString &text) { return QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact).mid(1).chopped(1); };
    QByteArray out = "{";
    out += "\"source\":" + str(customerErrorSourceName(source));
    out += ",\"state\":" + str(customerErrorStateName(state));
    out += ",\"user_state\":" + str(customerUserStateName(userState));
    out += ",\"code\":" + str(code);
    // The key is left out when there is no status, rather than written as null.
    if (statusCode)
        out += ",\"status_code\":" + QByteArray::number(*statusCode);
    out += ",\"retryable\":" + QByteArray(retryable ? "true" : "false");
    out += ",\"terminal\":" + QByteArray(terminal ? "true" : "false");
    out += ",\"title\":" + str(title);
    out += ",\"message\":" + str(message);
    out += "}";
    return out;
}

AccountRepositoryException::AccountRepositoryException(QString message, QString code, std::optional<CustomerErrorState> state,
    std::optional<CustomerUserState> userState, bool retryable, bool terminal)
    : ZelmorException(std::move(message))
    , _code(std::move(code))
    , _state(state)
    , _userState(userState)
    , _retryable(retryable)
    , _terminal(terminal)
{
    // Called in the body because toString() prints _code, which is not yet set while the base
    // constructor runs.
    refreshText();
}

// The user-facing message becomes the text of the exception. The source, title and HTTP status are
// not carried over.
AccountRepositoryException AccountRepositoryException::fromCustomerError(const CustomerErrorClassification &error)
{
    return AccountRepositoryException(error.message, error.code, error.state, error.userState, error.retryable, error.terminal);
}

QString AccountRepositoryException::toString() const
{
    // Passing both values to one arg() call replaces them in a single pass, so a "%1" inside the
    // message stays as it is.
    return QStringLiteral("AccountRepositoryException(%1): %2").arg(_code, message());
}

} // namespace zelmor
