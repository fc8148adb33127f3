/*
 * Builds the JSON bodies of the sign-in, registration, refresh and scoped session requests, and
 * reads the answers into typed models. A device descriptor from forDevice() holds the fingerprint
 * hash and a client platform descriptor from forPlatform(); requests that describe the device send
 * the two as sibling "device" and "client_platform" blocks. Answers go the other way: the login
 * and registration readers hand sub-objects to the approval, session, user and policy readers.
 * Errors thrown by those readers pass through, so no half-filled model is returned. The code keeps
 * no state between calls.
 */
#include "core/customer_contract/customer_contract_models.h"

#include "build_settings.h"
#include "core/config/client_platform.h"
#include "core/customer_contract/customer_contract_readers.h"

#include <QCryptographicHash>

namespace zelmor {

using namespace contract;

// currentCustomerClientPlatform() matches against these words too, so changing one affects
// detection as well as requests. The switch has no default, so compilers can warn about an
// unhandled new enumerator; a value outside the enum gives a null string.
QString customerClientPlatformWire(CustomerClientPlatform platform)
{
    switch (platform) {
    case CustomerClientPlatform::android:
        return QStringLiteral("android");
    case CustomerClientPlatform::ios:
        return QStringLiteral("ios");
    case CustomerClientPlatform::windowsDesktop:
        return QStringLiteral("windows_desktop");
    case CustomerClientPlatform::linuxDesktop:
        return QStringLiteral("linux_desktop");
    case CustomerClientPlatform::web:
        return QStringLiteral("web");
    }
    return {};
}

CustomerClientPlatform currentCustomerClientPlatform()
{
    const QString word = ClientPlatform::customerPlatform();
    // Only the two desktop words are tried: "linux_desktop" gives linuxDesktop, and a word that
    // matches neither falls through to windowsDesktop below.
    for (auto platform : { CustomerClientPlatform::windowsDesktop, CustomerClientPlatform::linuxDesktop })
        if (customerClientPlatformWire(platform) == word)
            return platform;
    return CustomerClientPlatform::windowsDesktop;
}

// These words match the ones CustomerApprovalStateModel::fromJson() looks for, so keep the two in
// step.
QString customerApprovalStatusName(CustomerApprovalStatus status)
{
    switch (status) {
    case CustomerApprovalStatus::pending:
        return QStringLiteral("pending");
    case CustomerApprovalStatus::approved:
        return QStringLiteral("approved");
    case CustomerApprovalStatus::rejected:
        return QStringLiteral("rejected");
    case CustomerApprovalStatus::disabled:
        return QStringLiteral("disabled");
    }
    return {};
}

namespace {

// Means a mobile operating system, tablets included: an "ipad" device runs as ios and gives true.
// forPlatform() tells tablet from phone by the device kind.
bool isPhone(CustomerClientPlatform platform)
{
    return platform == CustomerClientPlatform::android || platform == CustomerClientPlatform::ios;
}

QString osFamilyOf(CustomerClientPlatform platform)
{
    switch (platform) {
    case CustomerClientPlatform::android:
        return QStringLiteral("android");
    case CustomerClientPlatform::ios:
        return QStringLiteral("ios");
    case CustomerClientPlatform::windowsDesktop:
        return QStringLiteral("windows");
    case CustomerClientPlatform::linuxDesktop:
        return QStringLiteral("linux");
    case CustomerClientPlatform::web:
        return QStringLiteral("web");
    }
    return {};
}

QString officialClientIdOf(CustomerClientPlatform platform)
{
    switch (platform) {
    case CustomerClientPlatform::android:
        return QStringLiteral("zelmor.android.official");
    case CustomerClientPlatform::ios:
        return QStringLiteral("zelmor.ios.official");
    case CustomerClientPlatform::web:
        return QStringLiteral("zelmor.web.official");
    default:
        return QStringLiteral("zelmor.desktop.official");
    }
}

QString buildVersion()
{
    return QString::fromUtf8(build::appVersion);
}

// An unset value leaves its key out, while a set but empty string is written.
void putOptional(QVariantMap &map, const QString &key, const std::optional<QString> &value)
{
    if (value)
        map.insert(key, *value);
}

} // namespace

CustomerClientPlatformDescriptorModel CustomerClientPlatformDescriptorModel::forPlatform(
    CustomerClientPlatform platform, const QString &deviceKind, const QString &applicationVersion)
{
    // An empty argument takes the build's version. The text is split at the first plus sign:
    // "2.3.1+45" has it at index 5, giving name "2.3.1" and build "45". A version without one
    // becomes the name as a whole and leaves the build empty.
    const QString version = applicationVersion.isEmpty() ? buildVersion() : applicationVersion;
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    const QString name = (plus < 0 ? version : version.left(plus)).trimmed();
    const QString build = plus < 0 ? QString() : version.mid(plus + 1).trimmed();

    CustomerClientPlatformDescriptorModel model;
    model.osFamily = osFamilyOf(platform);
    model.osVersion = customerClientPlatformWire(platform);
    // Only the two exact kinds below count as tablets; other kinds on a mobile system are phones.
    // Web takes the else branch, so it reports form factor "desktop" and surface "desktop_app"
    // while its family and client id say web.
    if (isPhone(platform))
        model.formFactor = (deviceKind == QLatin1String("android_tablet") || deviceKind == QLatin1String("ipad")) ? QStringLiteral("tablet")
                                                                                                                  : QStringLiteral("phone");
    else
        model.formFactor = QStringLiteral("desktop");
    model.deviceKind = deviceKind.trimmed();
    model.clientSurface = isPhone(platform) ? QStringLiteral("mobile_app") : QStringLiteral("desktop_app");
    // The fallbacks keep both fields filled: "+7" gives "1.0.0" and "7", and "2.3.1" gives "2.3.1"
    // and "1".
    model.appVersion = name.isEmpty() ? QStringLiteral("1.0.0") : name;
    model.appBuild = build.isEmpty() ? QStringLiteral("1") : build;
    model.appChannel = QStringLiteral("stable");
    model.officialClientId = officialClientIdOf(platform);
    model.integrityState = isPhone(platform) ? QStringLiteral("present") : QStringLiteral("not_supported");
    return model;
}

CustomerClientPlatformDescriptorModel CustomerClientPlatformDescriptorModel::current()
{
    return forPlatform(currentCustomerClientPlatform(), WhatKindOfDevice::guessedNow());
}

QVariantMap CustomerClientPlatformDescriptorModel::toJson() const
{
    QVariantMap json { { QStringLiteral("os_family"), osFamily }, { QStringLiteral("os_version"), osVersion },
        { QStringLiteral("form_factor"), formFactor }, { QStringLiteral("client_surface"), clientSurface },
        { QStringLiteral("app_version"), appVersion }, { QStringLiteral("app_build"), appBuild },
        { QStringLiteral("app_channel"), appChannel }, { QStringLiteral("official_client_id"), officialClientId },
        { QStringLiteral("integrity_state"), integrityState } };
    if (!deviceKind.isEmpty())
        json.insert(QStringLiteral("device_kind"), deviceKind);
    return json;
}

QString CustomerDeviceDescriptorModel::fingerprintHashOf(const QString &deviceId)
{
    // Trimming first gives "abc" and " abc " the same hash; letter case still matters. The 32-byte
    // digest becomes 64 hex digits, 71 characters with the prefix. A change to these steps would
    // give an existing device a different fingerprint.
    const QByteArray digest = QCryptographicHash::hash(deviceId.trimmed().toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("sha256:") + QString::fromLatin1(digest.toHex());
}

CustomerDeviceDescriptorModel CustomerDeviceDescriptorModel::forDevice(
    const QString &deviceId, CustomerClientPlatform platform, const QString &deviceKind)
{
    // For linuxDesktop the model and display name are both "linux_desktop_client" and the system
    // name is "linux_desktop". The identifier is stored as passed, while its hash is taken from
    // the trimmed text.
    CustomerDeviceDescriptorModel model;
    const QString word = customerClientPlatformWire(platform);
    model.deviceId = deviceId;
    model.platform = platform;
    model.appVersion = buildVersion();
    model.deviceModel = word + QStringLiteral("_client");
    model.deviceFingerprintHash = fingerprintHashOf(deviceId);
    model.displayName = model.deviceModel;
    model.osName = word;
    model.clientPlatform = CustomerClientPlatformDescriptorModel::forPlatform(platform, deviceKind);
    return model;
}

QString CustomerDeviceDescriptorModel::canonicalFingerprintHash() const
{
    // A stored hash wins and is returned trimmed; forDevice() fills it, so its descriptors return
    // here.
    const QString stored = deviceFingerprintHash.trimmed();
    if (!stored.isEmpty())
        return stored;
    if (deviceId.startsWith(QLatin1String("sha256:")))
        return deviceId;
    return QStringLiteral("sha256:") + deviceId;
}

QVariantMap CustomerDeviceDescriptorModel::toJson() const
{
    return { { QStringLiteral("device_id"), deviceId }, { QStringLiteral("platform"), customerClientPlatformWire(platform) },
        { QStringLiteral("app_version"), buildVersion() }, { QStringLiteral("device_model"), deviceModel },
        { QStringLiteral("device_fingerprint_hash"), deviceFingerprintHash }, { QStringLiteral("display_name"), displayName },
        { QStringLiteral("os_name"), osName }, { QStringLiteral("client_platform"), clientPlatform.toJson() } };
}

// Unlike toJson(), this form has no "device_id" entry, so the two must not be swapped in a
// request. The client platform is absent as well; requests that use this block add it beside the
// block, not inside it.
QVariantMap CustomerDeviceDescriptorModel::toCustomerApiJson() const
{
    QVariantMap json { { QStringLiteral("device_fingerprint_hash"), canonicalFingerprintHash() } };
    if (!displayName.trimmed().isEmpty())
        json.insert(QStringLiteral("display_name"), displayName);
    return json;
}

QVariantMap CustomerLoginRequestModel::toJson() const
{
    QVariantMap json { { QStringLiteral("credentials"),
                           QVariantMap { { QStringLiteral("login_identifier"), loginIdentifier }, { QStringLiteral("secret"), secret } } },
        { QStringLiteral("device"), device.toCustomerApiJson() }, { QStringLiteral("client_platform"), device.clientPlatform.toJson() } };
    // Tested and sent trimmed: " A1 " goes out as "A1", and a blank code is not sent.
    if (panelCode && !panelCode->trimmed().isEmpty())
        json.insert(QStringLiteral("customer_panel_code"), panelCode->trimmed());
    return json;
}

QVariantMap CustomerGuestLoginRequestModel::toJson() const
{
    return { { QStringLiteral("device"), device.toCustomerApiJson() },
        { QStringLiteral("client_platform"), device.clientPlatform.toJson() } };
}

QVariantMap CustomerDeviceRegistrationRequestModel::toJson() const
{
    QVariantMap user { { QStringLiteral("display_name"), displayName } };
    // A blank contact is left out, but the secret is tested without trimming, so one made of
    // spaces is still sent.
    if (!contact.trimmed().isEmpty())
        user.insert(QStringLiteral("contact"), contact);
    if (!secret.isEmpty())
        user.insert(QStringLiteral("secret"), secret);
    return { { QStringLiteral("requested_user"), user }, { QStringLiteral("device"), device.toCustomerApiJson() },
        { QStringLiteral("client_platform"), device.clientPlatform.toJson() } };
}

// Carries no device block, so the model holds a platform descriptor itself instead of taking it
// from a device.
QVariantMap CustomerRefreshSessionRequestModel::toJson() const
{
    return { { QStringLiteral("refresh_token"), refreshToken }, { QStringLiteral("client_platform"), clientPlatform.toJson() } };
}

QVariantMap CustomerScopedSessionRequestModel::toJson() const
{
    QVariantMap json { { QStringLiteral("session_token"), sessionToken }, { QStringLiteral("device"), device.toCustomerApiJson() },
        { QStringLiteral("client_platform"), device.clientPlatform.toJson() } };
    // Presence decides, not content: an empty scope map is still sent as an empty object.
    if (requestedScope)
        json.insert(QStringLiteral("requested_scope"), *requestedScope);
    return json;
}

CustomerApprovalStateModel CustomerApprovalStateModel::fromJson(const QVariantMap &json)
{
    CustomerApprovalStateModel model;
    // Status starts as pending, and a word other than the three below leaves it there, so an
    // unknown status never counts as approved.
    const QString token = enumToken(json.value(QStringLiteral("status")));
    if (token == QLatin1String("approved"))
        model.status = CustomerApprovalStatus::approved;
    else if (token == QLatin1String("rejected"))
        model.status = CustomerApprovalStatus::rejected;
    else if (token == QLatin1String("disabled"))
        model.status = CustomerApprovalStatus::disabled;
    model.reasonCode = optionalString(json, QStringLiteral("reason_code"));
    model.message = optionalString(json, QStringLiteral("message"));
    return model;
}

CustomerSessionModel CustomerSessionModel::fromJson(const QVariantMap &json)
{
    CustomerSessionModel model;
    model.accessToken = requiredString(json, QStringLiteral("access_token"));
    model.refreshToken = optionalString(json, QStringLiteral("refresh_token"));
    model.expiresAt = requiredDateTime(json);
    model.tokenType = optionalString(json, QStringLiteral("token_type")).value_or(QStringLiteral("Bearer"));
    return model;
}

CustomerUserModel CustomerUserModel::fromJson(const QVariantMap &json)
{
    CustomerUserModel model;
    model.userId = requiredString(json, QStringLiteral("user_id"));
    model.displayName = requiredString(json, QStringLiteral("display_name"));
    // The results are dropped because the model has no fields for them; the calls matter only for
    // how optionalString treats a bad value.
    optionalString(json, QStringLiteral("branch_id"));
    optionalString(json, QStringLiteral("department_id"));
    return model;
}

CustomerPlatformPolicyResultModel CustomerPlatformPolicyResultModel::fromJson(const QVariantMap &json)
{
    CustomerPlatformPolicyResultModel model;
    // A string here, although the policy_revision of the channel list and of the admission answer
    // is read as an integer.
    model.policyRevision = requiredString(json, QStringLiteral("policy_revision"));
    model.policyHash = requiredString(json, QStringLiteral("policy_hash"));
    model.decision = requiredEnumString(json, QStringLiteral("decision"), { QStringLiteral("allow"), QStringLiteral("deny") });
    model.denyCode = optionalString(json, QStringLiteral("deny_code"));
    model.redactedDenialSummary = optionalString(json, QStringLiteral("redacted_denial_summary"));
    model.operatorHint = optionalString(json, QStringLiteral("operator_hint"));
    return model;
}

QVariantMap CustomerPlatformPolicyResultModel::toJson() const
{
    QVariantMap json { { QStringLiteral("policy_revision"), policyRevision }, { QStringLiteral("policy_hash"), policyHash },
        { QStringLiteral("decision"), decision } };
    putOptional(json, QStringLiteral("deny_code"), denyCode);
    putOptional(json, QStringLiteral("redacted_denial_summary"), redactedDenialSummary);
    putOptional(json, QStringLiteral("operator_hint"), operatorHint);
    return json;
}

CustomerLoginResponseModel CustomerLoginResponseModel::fromJson(const QVariantMap &json)
{
    const QVariant session = json.value(QStringLiteral("session"));
    const QVariant user = json.value(QStringLiteral("user"));
    CustomerLoginResponseModel model;
    // The approval is the one sub-object that must be there. Session and user are optional, so a
    // pending answer can arrive without them; when one is a map, though, it must parse completely
    // or the whole read fails.
    model.approval = CustomerApprovalStateModel::fromJson(requiredMap(json, QStringLiteral("approval")));
    if (isMap(session))
        model.session = CustomerSessionModel::fromJson(asMap(session));
    if (isMap(user))
        model.user = CustomerUserModel::fromJson(asMap(user));
    // Read for the check only, like the platform policy below; neither is stored.
    optionalInt(json, QStringLiteral("policy_revision"));
    const QVariant policy = json.value(QStringLiteral("platform_policy"));
    if (isMap(policy))
        CustomerPlatformPolicyResultModel::fromJson(asMap(policy));
    model.serverTime = optionalDateTime(json, QStringLiteral("server_time"));
    model.appPermissions = boolMapOrEmpty(json.value(QStringLiteral("app_permissions")));
    model.uploadLimitMb = intOrZero(json.value(QStringLiteral("upload_limit_mb")));
    const QVariant principal = json.value(QStringLiteral("principal"));
    // isMap() is tested first, so an answer without a principal gives false and asMap() is not
    // reached.
    model.mustChangePassword = isMap(principal) && isTrue(asMap(principal).value(QStringLiteral("must_change_password")));
    return model;
}

// Both conditions are needed: an approved answer without a session has no access token to work
// with, and a session that comes with a pending, rejected or disabled status does not open the
// app.
bool CustomerLoginResponseModel::canEnterApp() const
{
    return approval.status == CustomerApprovalStatus::approved && session.has_value();
}

// Unlike the login answer, this one yields no session, only an id, the approval state and an
// optional time. The platform policy is parsed for its checks and dropped.
CustomerDeviceRegistrationResponseModel CustomerDeviceRegistrationResponseModel::fromJson(const QVariantMap &json)
{
    CustomerDeviceRegistrationResponseModel model;
    model.registrationId = requiredString(json, QStringLiteral("registration_id"));
    model.approval = CustomerApprovalStateModel::fromJson(requiredMap(json, QStringLiteral("approval")));
    const QVariant policy = json.value(QStringLiteral("platform_policy"));
    if (isMap(policy))
        CustomerPlatformPolicyResultModel::fromJson(asMap(policy));
    model.submittedAt = optionalDateTime(json, QStringLiteral("submitted_at"));
    return model;
}

bool CustomerDeviceRegistrationResponseModel::isDuplicateDevice() const
{
    // Looks at the reason code, not the status. Case and surrounding spaces are ignored, so "
    // Duplicate_Device " matches; a missing code becomes an empty string and gives false.
    return approval.reasonCode.value_or(QString()).trimmed().toLower() == QLatin1String("duplicate_device");
}

} // namespace zelmor
