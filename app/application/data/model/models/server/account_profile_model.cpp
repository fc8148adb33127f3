#include "application/data/model/models/server/account_profile_model.h"

#include "core/helper/iso_time.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace zelmor {

namespace {

std::optional<QString> textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    default:
        return std::nullopt;
    }
}

// The first of `keys` that is present and not null, as text.
std::optional<QString> firstText(const QJsonObject &json, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            continue;
        return textOf(value);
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

} // namespace zelmor
