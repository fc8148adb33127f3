#pragma once

// The channel sync answer and the RTC admission answer.

#include "core/customer_contract/customer_trusted_hosts.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace zelmor {

struct CustomerChannelPermissionModel
{
    bool canListen = false;
    bool canSpeak = false;
    bool canSendSos = false;
    bool canViewMap = false;
    bool canWhisper = false;
    bool recordingAllowed = false;

    static CustomerChannelPermissionModel fromJson(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;
    bool operator==(const CustomerChannelPermissionModel &) const = default;
};

struct CustomerChannelModel
{
    QString channelId;
    QString name;
    CustomerChannelPermissionModel permissions;
    std::optional<QString> branchId;
    std::optional<QString> departmentId;
    QString icon;
    QString colour;

    static CustomerChannelModel fromJson(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;
    bool operator==(const CustomerChannelModel &) const = default;
};

// Cached by the channel repository as toJson() and read again, so the written form reads back
// to an equal model.
struct CustomerChannelListResponseModel
{
    QList<CustomerChannelModel> channels;
    qint64 policyRevision = 0;
    std::optional<QString> approvedMapTileUrlTemplate;

    static CustomerChannelListResponseModel fromJson(const QVariantMap &json);
    [[nodiscard]] QVariantMap toJson() const;
    bool operator==(const CustomerChannelListResponseModel &) const = default;

    // The template when it is an https tile address under "/maps/tiles/" with safe segments
    // and no query or fragment; otherwise none.
    static std::optional<QString> approvedMapTileUrlTemplateOf(const QVariant &value);
};

enum class RtcAdmissionDecision { granted, denied };
enum class MonitoringScope { customerOnly, centralAllowed, none };

// TURN relay credentials of an admission; checked, then dropped on this build.
struct TurnCredentialModel
{
    QStringList urls;
    QString username;
    QString password;
    QDateTime expiresAt;
    static TurnCredentialModel fromJson(const QVariantMap &json);
};

struct RtcAdmissionResponseModel
{
    RtcAdmissionDecision decision = RtcAdmissionDecision::denied;
    std::optional<QString> rtcAdmissionToken;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> signalingUrl;
    std::optional<QString> denialCode;

    // A "signaling_url" that is not a signalling address on one of `trusted`'s hosts fails the
    // read ("signaling_url is not trusted."): the admission token must not go anywhere else.
    static RtcAdmissionResponseModel fromJson(const QVariantMap &json, const CustomerTrustedHosts &trusted);
    [[nodiscard]] bool isGranted() const;
};

} // namespace zelmor
