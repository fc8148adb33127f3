/*
 * Builds account profiles from login and registration answers, and hands their storage form to
 * StoredAccountProfiles. Both builders first derive a refusal from the approval, then choose the
 * status message in a fixed order: the refusal's text, the server's own message, the
 * duplicate-device sentence, and last a default. They differ in what they grant: a login can carry
 * a token, while a registration sets none and is always marked terminal.
 */
#include "application/data/model/models/server/account_profile_model.h"

#include "core/account_scope/stored_account_profiles.h"
#include "core/customer_contract/customer_contract_models.h"
#include "core/helper/iso_time.h"
#include "core/time/clock.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace zelmor {

AccountProfileModel AccountProfileModel::fromJson(const QJsonObject &json)
{
    return AccountProfileModel(StoredAccountProfiles::fromJson(json));
}

QJsonObject AccountProfileModel::toJson() const
{
    return StoredAccountProfiles::toJson(*this);
}

// Everything else is kept, including the status: an approved profile copied with an empty token
// still reads as approved.
AccountProfileModel AccountProfileModel::copyWith(const QString &newToken) const
{
    AccountProfileModel copy = *this;
    copy.token = newToken;
    copy.mustChangePassword = false;
    return copy;
}

namespace {

const QString duplicateDeviceSentence
    = QStringLiteral("This device already has a registration request. Wait for Customer Admin approval or log in if it was approved.");

// An approved answer has no refusal, whatever its reason code says. For other statuses the reason
// code and the status name together decide the classification.
std::optional<CustomerErrorClassification> refusalOf(const CustomerApprovalStateModel &approval)
{
    if (approval.status == CustomerApprovalStatus::approved)
        return std::nullopt;
    return CustomerErrorClassification::fromApproval(approval.reasonCode, customerApprovalStatusName(approval.status));
}

// A blank message counts as none, so the callers move on to their own sentences instead of showing
// an empty line.
std::optional<QString> ownMessage(const CustomerApprovalStateModel &approval)
{
    if (approval.message && !approval.message->trimmed().isEmpty())
        return approval.message->trimmed();
    return std::nullopt;
}

bool isDuplicateDevice(const CustomerApprovalStateModel &approval)
{
    // Case and outer spaces are ignored, so " Duplicate_Device" matches too.
    return approval.reasonCode && approval.reasonCode->trimmed().toLower() == QLatin1String("duplicate_device");
}

void applyClassification(AccountProfileModel &p, const std::optional<CustomerErrorClassification> &c)
{
    // Without a classification the profile keeps the values it already has in all four fields.
    if (!c)
        return;
    p.errorState = c->state;
    p.userState = c->userState;
    p.retryable = c->retryable;
    p.terminal = c->terminal;
}

AccountStatus statusOf(CustomerApprovalStatus status)
{
    switch (status) {
    case CustomerApprovalStatus::approved:
        return AccountStatus::approved;
    case CustomerApprovalStatus::rejected:
        return AccountStatus::rejected;
    case CustomerApprovalStatus::disabled:
        return AccountStatus::blocked;
    // Pending leaves the switch and shares the final return, so a value outside the listed cases
    // also ends up as pending and not as approved.
    case CustomerApprovalStatus::pending:
        break;
    }
    return AccountStatus::pending;
}

} // namespace

AccountProfileModel AccountProfileModel::fromCustomerLogin(const QString &displayNameFallback, const QString &accountId,
    const CustomerLoginResponseModel &answer, const QString &serverId, const LoginExtras &extras)
{
    const auto refusal = refusalOf(answer.approval);
    AccountProfileModel p;
    p.id = accountId;
    p.serverId = serverId;
    // An empty name from the server is treated like a missing user, so the profile falls back to
    // the caller's name.
    p.displayName = answer.user && !answer.user->displayName.isEmpty() ? answer.user->displayName : displayNameFallback;
    p.userId = answer.user ? answer.user->userId : QString();
    p.authMode = userAuthMode;
    p.status = statusOf(answer.approval.status);
    // Both conditions are needed: a session that arrives with an unapproved answer is ignored and
    // the token stays unset.
    if (answer.approval.status == CustomerApprovalStatus::approved && answer.session)
        p.token = answer.session->accessToken;
    if (refusal)
        p.statusMessage = refusal->message;
    else if (const auto own = ownMessage(answer.approval))
        p.statusMessage = own;
    else if (isDuplicateDevice(answer.approval))
        p.statusMessage = duplicateDeviceSentence;
    else
        p.statusMessage = QStringLiteral("Login approved.");
    p.reasonCode = answer.approval.reasonCode;
    applyClassification(p, refusal);
    // The server's time is preferred; the local clock only fills in when the answer has none.
    p.createdAt = answer.serverTime ? *answer.serverTime : Clock::instance().nowUtc();
    // Without a login email in the extras, the fallback display name is stored in its place.
    p.loginEmail = extras.loginEmail ? extras.loginEmail : std::optional<QString>(displayNameFallback);
    p.connectionCode = extras.connectionCode;
    p.host = extras.host;
    p.mustChangePassword = answer.mustChangePassword;
    return p;
}

AccountProfileModel AccountProfileModel::fromCustomerDeviceRegistration(
    const QString &displayName, const QString &accountId, const CustomerDeviceRegistrationResponseModel &answer, const QString &serverId)
{
    const auto refusal = refusalOf(answer.approval);
    AccountProfileModel p;
    p.id = accountId;
    p.serverId = serverId;
    p.displayName = displayName;
    // No user exists at this point in the flow, so the registration id takes the user id's place.
    p.userId = answer.registrationId;
    p.authMode = registrationAuthMode;
    // A duplicate outranks the approval status: a pending answer with the reason
    // "duplicate_device" becomes duplicate, not pending. The login builder makes no such
    // distinction.
    p.status = isDuplicateDevice(answer.approval) ? AccountStatus::duplicate : statusOf(answer.approval.status);
    if (refusal) {
        p.statusMessage = refusal->message;
    } else if (const auto own = ownMessage(answer.approval)) {
        p.statusMessage = own;
    } else if (isDuplicateDevice(answer.approval)) {
        p.statusMessage = duplicateDeviceSentence;
    } else {
        switch (answer.approval.status) {
        case CustomerApprovalStatus::disabled:
            p.statusMessage = QStringLiteral("This account or device has been disabled.");
            break;
        case CustomerApprovalStatus::rejected:
            p.statusMessage = QStringLiteral("This device registration was rejected by Customer Admin.");
            break;
        case CustomerApprovalStatus::approved:
            p.statusMessage = QStringLiteral("This device is approved. Log in with your Customer Panel account.");
            break;
        case CustomerApprovalStatus::pending:
            p.statusMessage = QStringLiteral("This device is waiting for Customer Admin approval.");
            break;
        }
    }
    p.reasonCode = answer.approval.reasonCode;
    // Only two fields are taken over, unlike in applyClassification, because retryable and
    // terminal are fixed below for every registration, refused or not.
    if (refusal) {
        p.errorState = refusal->state;
        p.userState = refusal->userState;
    }
    p.retryable = false;
    p.terminal = true;
    p.createdAt = answer.submittedAt ? *answer.submittedAt : Clock::instance().nowUtc();
    return p;
}

} // namespace zelmor
