#include "application/data/model/models/server/account_profile_model.h"

#include "application/data/model/customer_contract/customer_contract_models.h"
#include "core/helper/iso_time.h"
#include "core/time/clock.h"
#include "core/helper/json_text.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace zelmor {

namespace {

// The first of `keys` that is present and not null, as text.
std::optional<QString> firstText(const QJsonObject &json, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            continue;
        return jsonValueText(value);
    }
    return std::nullopt;
}

void putOptional(QJsonObject &json, const char *key, const std::optional<QString> &value)
{
    if (value)
        json.insert(QLatin1String(key), *value);
}

} // namespace

QString accountStatusName(AccountStatus status)
{
    switch (status) {
    case AccountStatus::guest:
        return QStringLiteral("guest");
    case AccountStatus::pending:
        return QStringLiteral("pending");
    case AccountStatus::approved:
        return QStringLiteral("approved");
    case AccountStatus::rejected:
        return QStringLiteral("rejected");
    case AccountStatus::blocked:
        return QStringLiteral("blocked");
    case AccountStatus::duplicate:
        return QStringLiteral("duplicate");
    }
    return QStringLiteral("pending");
}

AccountStatus accountStatusFromText(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("guest"))
        return AccountStatus::guest;
    if (word == QLatin1String("approved") || word == QLatin1String("active") || word == QLatin1String("accepted"))
        return AccountStatus::approved;
    if (word == QLatin1String("rejected") || word == QLatin1String("reject"))
        return AccountStatus::rejected;
    if (word == QLatin1String("blocked") || word == QLatin1String("banned"))
        return AccountStatus::blocked;
    if (word == QLatin1String("duplicate") || word == QLatin1String("duplicate_device"))
        return AccountStatus::duplicate;
    return AccountStatus::pending;
}

AccountProfileModel AccountProfileModel::fromJson(const QJsonObject &json)
{
    AccountProfileModel p;
    p.id = firstText(json, { "id" }).value_or(QString());
    p.serverId = firstText(json, { "serverId", "server_id" }).value_or(QString());
    p.displayName = firstText(json, { "displayName", "display_name", "name" }).value_or(QString());
    p.userId = firstText(json, { "userId", "user_id" }).value_or(QString());
    p.authMode = firstText(json, { "authMode", "auth_mode" }).value_or(userAuthMode);
    p.token = firstText(json, { "token" });
    p.status = accountStatusFromText(firstText(json, { "status" }).value_or(QString()));
    p.statusMessage = firstText(json, { "statusMessage", "status_message" });
    p.reasonCode = firstText(json, { "reasonCode", "reason_code" });
    if (const auto state = firstText(json, { "errorState", "error_state" }))
        p.errorState = CustomerErrorClassification::parseErrorState(*state);
    if (const auto state = firstText(json, { "userState", "user_state" }))
        p.userState = CustomerErrorClassification::parseUserState(*state);
    p.retryable = json.value(QStringLiteral("retryable")) == QJsonValue(true);
    p.terminal = json.value(QStringLiteral("terminal")) == QJsonValue(true);
    p.createdAt = parseIsoDateTime(firstText(json, { "createdAt", "created_at" }));
    p.loginEmail = firstText(json, { "loginEmail", "login_email" });
    p.connectionCode = firstText(json, { "connectionCode", "connection_code" });
    p.host = firstText(json, { "host" });
    return p;
}

QJsonObject AccountProfileModel::toJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("serverId"), serverId);
    json.insert(QStringLiteral("displayName"), displayName);
    json.insert(QStringLiteral("userId"), userId);
    json.insert(QStringLiteral("authMode"), authMode);
    json.insert(QStringLiteral("status"), accountStatusName(status));
    putOptional(json, "statusMessage", statusMessage);
    putOptional(json, "reasonCode", reasonCode);
    if (errorState)
        json.insert(QStringLiteral("errorState"), customerErrorStateName(*errorState));
    if (userState)
        json.insert(QStringLiteral("userState"), customerUserStateName(*userState));
    json.insert(QStringLiteral("retryable"), retryable);
    json.insert(QStringLiteral("terminal"), terminal);
    json.insert(QStringLiteral("createdAt"), createdAt ? QJsonValue(toIsoUtc(*createdAt)) : QJsonValue(QJsonValue::Null));
    putOptional(json, "loginEmail", loginEmail);
    putOptional(json, "connectionCode", connectionCode);
    putOptional(json, "host", host);
    return json;
}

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

std::optional<CustomerErrorClassification> refusalOf(const CustomerApprovalStateModel &approval)
{
    if (approval.status == CustomerApprovalStatus::approved)
        return std::nullopt;
    return CustomerErrorClassification::fromApproval(approval.reasonCode, customerApprovalStatusName(approval.status));
}

std::optional<QString> ownMessage(const CustomerApprovalStateModel &approval)
{
    if (approval.message && !approval.message->trimmed().isEmpty())
        return approval.message->trimmed();
    return std::nullopt;
}

bool isDuplicateDevice(const CustomerApprovalStateModel &approval)
{
    return approval.reasonCode && approval.reasonCode->trimmed().toLower() == QLatin1String("duplicate_device");
}

void applyClassification(AccountProfileModel &p, const std::optional<CustomerErrorClassification> &c)
{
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
    p.displayName = answer.user && !answer.user->displayName.isEmpty() ? answer.user->displayName : displayNameFallback;
    p.userId = answer.user ? answer.user->userId : QString();
    p.authMode = userAuthMode;
    p.status = statusOf(answer.approval.status);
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
    p.createdAt = answer.serverTime ? *answer.serverTime : Clock::instance().nowUtc();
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
    p.userId = answer.registrationId;
    p.authMode = registrationAuthMode;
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
