#pragma once

// Request and answer models of the customer API's sign-in family: password and guest sign-in,
// registration requests, session refresh and the scoped (session-carrying) requests.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zelmor {

enum class CustomerClientPlatform { android, ios, windowsDesktop, linuxDesktop, web };
QString customerClientPlatformWire(CustomerClientPlatform platform);
// The platform this build reports (the words of ClientPlatform).
CustomerClientPlatform currentCustomerClientPlatform();

enum class CustomerApprovalStatus { pending, approved, rejected, disabled };
QString customerApprovalStatusName(CustomerApprovalStatus status);

// The "client_platform" block every request of the family carries.
struct CustomerClientPlatformDescriptorModel
{
    QString osFamily;
    QString osVersion;
    QString formFactor;
    QString deviceKind;
    QString clientSurface;
    QString appVersion;
    QString appBuild;
    QString appChannel;
    QString officialClientId;
    QString integrityState;

    // `applicationVersion` like "1.0.0+4"; empty takes the build's version.
    static CustomerClientPlatformDescriptorModel forPlatform(
        CustomerClientPlatform platform, const QString &deviceKind, const QString &applicationVersion = {});
    // This build's platform and device kind.
    static CustomerClientPlatformDescriptorModel current();
    [[nodiscard]] QVariantMap toJson() const;
};

// What the client says about the device. Only a hash of the device identifier goes on the wire.
struct CustomerDeviceDescriptorModel
{
    QString deviceId;
    CustomerClientPlatform platform = CustomerClientPlatform::windowsDesktop;
    QString appVersion;
    QString deviceModel;
    QString deviceFingerprintHash;
    QString displayName;
    QString osName;
    CustomerClientPlatformDescriptorModel clientPlatform;

    // Fills every field from the device identifier, as requests of this build send them.
    static CustomerDeviceDescriptorModel forDevice(const QString &deviceId, CustomerClientPlatform platform, const QString &deviceKind);
    // "sha256:" and the lower-case hex SHA-256 of the trimmed identifier's UTF-8 bytes.
    static QString fingerprintHashOf(const QString &deviceId);

    [[nodiscard]] QString canonicalFingerprintHash() const;
    [[nodiscard]] QVariantMap toJson() const;
    // The "device" block of requests.
    [[nodiscard]] QVariantMap toCustomerApiJson() const;
};

struct CustomerLoginRequestModel
{
    QString loginIdentifier;
    QString secret;
    CustomerDeviceDescriptorModel device;
    std::optional<QString> panelCode;
    [[nodiscard]] QVariantMap toJson() const;
};

struct CustomerGuestLoginRequestModel
{
    CustomerDeviceDescriptorModel device;
    [[nodiscard]] QVariantMap toJson() const;
};

struct CustomerDeviceRegistrationRequestModel
{
    QString displayName;
    QString contact;
    CustomerDeviceDescriptorModel device;
    QString secret;
    [[nodiscard]] QVariantMap toJson() const;
};

struct CustomerRefreshSessionRequestModel
{
    QString refreshToken;
    CustomerClientPlatformDescriptorModel clientPlatform;
    [[nodiscard]] QVariantMap toJson() const;
};

struct CustomerScopedSessionRequestModel
{
    QString sessionToken;
    CustomerDeviceDescriptorModel device;
    std::optional<QVariantMap> requestedScope;
    [[nodiscard]] QVariantMap toJson() const;
};

struct CustomerApprovalStateModel
{
    CustomerApprovalStatus status = CustomerApprovalStatus::pending;
    std::optional<QString> reasonCode;
    std::optional<QString> message;
    static CustomerApprovalStateModel fromJson(const QVariantMap &json);
};

struct CustomerSessionModel
{
    QString accessToken;
    std::optional<QString> refreshToken;
    QDateTime expiresAt;
    QString tokenType;
    static CustomerSessionModel fromJson(const QVariantMap &json);
};

struct CustomerUserModel
{
    QString userId;
    QString displayName;
    static CustomerUserModel fromJson(const QVariantMap &json);
};

// The server's verdict on this client platform; read to check it, not kept.
struct CustomerPlatformPolicyResultModel
{
    QString policyRevision;
    QString policyHash;
    QString decision;
    std::optional<QString> denyCode;
    std::optional<QString> redactedDenialSummary;
    std::optional<QString> operatorHint;
    static CustomerPlatformPolicyResultModel fromJson(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;
};

// The answer of password sign-in, guest sign-in and session refresh.
struct CustomerLoginResponseModel
{
    CustomerApprovalStateModel approval;
    std::optional<CustomerSessionModel> session;
    std::optional<CustomerUserModel> user;
    std::optional<QDateTime> serverTime;
    QMap<QString, bool> appPermissions;
    qint64 uploadLimitMb = 0;
    bool mustChangePassword = false;

    static CustomerLoginResponseModel fromJson(const QVariantMap &json);
    [[nodiscard]] bool canEnterApp() const;
};

struct CustomerDeviceRegistrationResponseModel
{
    QString registrationId;
    CustomerApprovalStateModel approval;
    std::optional<QDateTime> submittedAt;

    static CustomerDeviceRegistrationResponseModel fromJson(const QVariantMap &json);
    [[nodiscard]] bool isDuplicateDevice() const;
};

} // namespace zelmor
