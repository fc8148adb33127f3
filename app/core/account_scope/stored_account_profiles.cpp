/*
 * Converts the account list between profile structs and the JSON text of one preference, and maps
 * status values to words and back. read() parses the whole text on each call and find() searches
 * that result, so there is no cache to keep in step. To change one profile, read the list, alter
 * it and give the full list to write(), which replaces everything stored; a write by someone else
 * in between would be lost. Each field name toJson() writes must stay among those fromJson() looks
 * for.
 */
#include "core/account_scope/stored_account_profiles.h"

#include "core/account_scope/account_log.h"
#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace zelmor {

// The single definition of the category that account_log.h declares; a second one would clash at
// link time.
Q_LOGGING_CATEGORY(lcAccount, "zelmor.account")

const QString StoredAccountProfiles::preferenceKey = QStringLiteral("account_profiles");

namespace {

// The first of `keys` that is present and not null, as text.
std::optional<QString> firstText(const QJsonObject &json, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = json.value(QLatin1String(key));
        // Null is passed over like a missing key, so { "serverId": null, "server_id": "s1" } gives
        // "s1". An empty string is a value and ends the search.
        if (value.isUndefined() || value.isNull())
            continue;
        return jsonValueText(value);
    }
    return std::nullopt;
}

// Leaves the key out when there is no value; fromJson() then reads the field back as unset.
void putOptional(QJsonObject &json, const char *key, const std::optional<QString> &value)
{
    if (value)
        json.insert(QLatin1String(key), *value);
}

} // namespace

QString accountStatusName(AccountStatus status)
{
    // There is no default label, so a compiler that checks switches can point out a new status
    // without a word.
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

// Case and outer blanks do not matter: " Banned " gives blocked. Each word from
// accountStatusName() leads back to its own status, while synonyms are not kept: "active" is
// written back as "approved".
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
    // An unknown word must not let an account in, and canEnterApp() refuses pending.
    return AccountStatus::pending;
}

// A missing field is no error: the plain texts become empty and the optional fields stay unset.
AccountProfileEntity StoredAccountProfiles::fromJson(const QJsonObject &json)
{
    AccountProfileEntity p;
    p.id = firstText(json, { "id" }).value_or(QString());
    p.serverId = firstText(json, { "serverId", "server_id" }).value_or(QString());
    p.displayName = firstText(json, { "displayName", "display_name", "name" }).value_or(QString());
    p.userId = firstText(json, { "userId", "user_id" }).value_or(QString());
    // An entry without a mode counts as a user account, so canEnterApp() judges it by its status
    // alone.
    p.authMode = firstText(json, { "authMode", "auth_mode" }).value_or(AccountProfileEntity::userAuthMode);
    // Taken when the JSON has one, but toJson() does not write it, so a profile that went through
    // the store comes back without a token.
    p.token = firstText(json, { "token" });
    p.status = accountStatusFromText(firstText(json, { "status" }).value_or(QString()));
    p.statusMessage = firstText(json, { "statusMessage", "status_message" });
    p.reasonCode = firstText(json, { "reasonCode", "reason_code" });
    if (const auto state = firstText(json, { "errorState", "error_state" }))
        p.errorState = CustomerErrorClassification::parseErrorState(*state);
    if (const auto state = firstText(json, { "userState", "user_state" }))
        p.userState = CustomerErrorClassification::parseUserState(*state);
    // Only a JSON true counts; the text "true", the number 1 and a missing key all give false.
    p.retryable = json.value(QStringLiteral("retryable")) == QJsonValue(true);
    p.terminal = json.value(QStringLiteral("terminal")) == QJsonValue(true);
    p.createdAt = parseIsoDateTime(firstText(json, { "createdAt", "created_at" }));
    p.loginEmail = firstText(json, { "loginEmail", "login_email" });
    p.connectionCode = firstText(json, { "connectionCode", "connection_code" });
    p.host = firstText(json, { "host" });
    return p;
}

QJsonObject StoredAccountProfiles::toJson(const AccountProfileEntity &p)
{
    QJsonObject json;
    json.insert(QStringLiteral("id"), p.id);
    json.insert(QStringLiteral("serverId"), p.serverId);
    json.insert(QStringLiteral("displayName"), p.displayName);
    json.insert(QStringLiteral("userId"), p.userId);
    json.insert(QStringLiteral("authMode"), p.authMode);
    json.insert(QStringLiteral("status"), accountStatusName(p.status));
    putOptional(json, "statusMessage", p.statusMessage);
    putOptional(json, "reasonCode", p.reasonCode);
    // The state is stored by name, so that name must be one parseErrorState() can read back.
    if (p.errorState)
        json.insert(QStringLiteral("errorState"), customerErrorStateName(*p.errorState));
    if (p.userState)
        json.insert(QStringLiteral("userState"), customerUserStateName(*p.userState));
    json.insert(QStringLiteral("retryable"), p.retryable);
    json.insert(QStringLiteral("terminal"), p.terminal);
    // An unset time is written as null instead of being left out; firstText() skips null, so it
    // still reads back as unset.
    json.insert(QStringLiteral("createdAt"), p.createdAt ? QJsonValue(toIsoUtc(*p.createdAt)) : QJsonValue(QJsonValue::Null));
    putOptional(json, "loginEmail", p.loginEmail);
    putOptional(json, "connectionCode", p.connectionCode);
    putOptional(json, "host", p.host);
    return json;
}

QList<AccountProfileEntity> StoredAccountProfiles::read(const SharedPrefsStorageService &prefs)
{
    QList<AccountProfileEntity> profiles;
    const auto raw = prefs.getStringValue(preferenceKey);
    if (!raw || raw->trimmed().isEmpty())
        return profiles;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8(), &error);
    // After a parse error the document is null and so not an array either: this one test covers
    // broken text and JSON of another shape.
    if (!doc.isArray()) {
        qCWarning(lcAccount) << "Stored account list is unreadable and was ignored:" << error.errorString();
        return profiles;
    }
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject()) {
            // Logs the position only, so no profile data reaches the log.
            qCWarning(lcAccount) << "Skipped stored account" << i << "(not an object)";
            continue;
        }
        profiles.append(fromJson(array.at(i).toObject()));
    }
    return profiles;
}

QCoro::Task<> StoredAccountProfiles::write(std::reference_wrapper<SharedPrefsStorageService> prefs, QList<AccountProfileEntity> profiles)
{
    QJsonArray array;
    for (const auto &profile : profiles)
        array.append(toJson(profile));
    // An empty list is stored as "[]", which read() returns as no profiles.
    co_await prefs.get().setStringValue(preferenceKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

std::optional<AccountProfileEntity> StoredAccountProfiles::find(
    const SharedPrefsStorageService &prefs, const QString &serverId, const QString &accountId)
{
    const QString server = serverId.trimmed();
    const QString account = accountId.trimmed();
    // The list is a temporary that lives until the loop ends, so the match can be moved out of it.
    // The first match in stored order wins; ids are compared as stored, without normalizeId().
    for (auto &profile : read(prefs)) {
        if (profile.id.trimmed() == account && profile.serverId.trimmed() == server)
            return std::move(profile);
    }
    return std::nullopt;
}

} // namespace zelmor
