/*
 * Reads the channel list answer and the RTC admission answer from decoded JSON into typed models,
 * and writes the channel list back as JSON for its cache. Reading runs top down: the list reads
 * its channels, and each channel reads its permissions. toJson() mirrors that path key by key, so
 * a key added on one side needs the other. The admission answer is only read: its address is
 * checked against the trusted hosts, and some of its parts are parsed and then dropped. Reader
 * errors are not caught here, so a part that a reader throws on fails the whole answer.
 */
#include "core/customer_contract/customer_channel_models.h"

#include "core/customer_contract/customer_contract_models.h"
#include "core/customer_contract/customer_contract_readers.h"
#include "core/helper/errors/errors.h"

#include <QUrl>

namespace zelmor {

using namespace contract;

namespace {

// Matched at the start of the path, so "/v1/maps/tiles/0/0/0.png" is refused.
const QString kTilePathPrefix = QStringLiteral("/maps/tiles/");

} // namespace

CustomerChannelPermissionModel CustomerChannelPermissionModel::fromJson(const QVariantMap &json)
{
    CustomerChannelPermissionModel model;
    model.canListen = isTrue(json.value(QStringLiteral("can_listen")));
    model.canSpeak = isTrue(json.value(QStringLiteral("can_speak")));
    model.canSendSos = isTrue(json.value(QStringLiteral("can_send_sos")));
    model.canViewMap = isTrue(json.value(QStringLiteral("can_view_map")));
    model.canWhisper = isTrue(json.value(QStringLiteral("can_whisper")));
    model.recordingAllowed = isTrue(json.value(QStringLiteral("recording_allowed")));
    return model;
}

QVariantMap CustomerChannelPermissionModel::toJson() const
{
    return { { QStringLiteral("can_listen"), canListen }, { QStringLiteral("can_speak"), canSpeak },
        { QStringLiteral("can_send_sos"), canSendSos }, { QStringLiteral("can_view_map"), canViewMap },
        { QStringLiteral("can_whisper"), canWhisper }, { QStringLiteral("recording_allowed"), recordingAllowed } };
}

CustomerChannelModel CustomerChannelModel::fromJson(const QVariantMap &json)
{
    CustomerChannelModel model;
    model.channelId = requiredString(json, QStringLiteral("channel_id"));
    model.name = requiredString(json, QStringLiteral("name"));
    model.permissions = CustomerChannelPermissionModel::fromJson(requiredMap(json, QStringLiteral("permissions")));
    model.branchId = optionalString(json, QStringLiteral("branch_id"));
    model.departmentId = optionalString(json, QStringLiteral("department_id"));
    // A missing icon or colour becomes an empty string, while the two ids above stay unset;
    // toJson() relies on that difference.
    model.icon = optionalString(json, QStringLiteral("icon")).value_or(QString());
    model.colour = optionalString(json, QStringLiteral("colour")).value_or(QString());
    return model;
}

QVariantMap CustomerChannelModel::toJson() const
{
    QVariantMap json { { QStringLiteral("channel_id"), channelId }, { QStringLiteral("name"), name } };
    // Empty means not given, so the key is left out and fromJson() reads it back as empty. The ids
    // below are written whenever they are set.
    if (!icon.isEmpty())
        json.insert(QStringLiteral("icon"), icon);
    if (!colour.isEmpty())
        json.insert(QStringLiteral("colour"), colour);
    if (branchId)
        json.insert(QStringLiteral("branch_id"), *branchId);
    if (departmentId)
        json.insert(QStringLiteral("department_id"), *departmentId);
    json.insert(QStringLiteral("permissions"), permissions.toJson());
    return json;
}

std::optional<QString> CustomerChannelListResponseModel::approvedMapTileUrlTemplateOf(const QVariant &value)
{
    const QString trimmed = variantText(value).value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The checks run on a copy with the placeholders filled in, because strict parsing rejects
    // braces. A path "/maps/tiles/{z}/{x}/{y}.png" is tested as "/maps/tiles/0/0/0.png".
    QString probe = trimmed;
    probe.replace(QLatin1String("{z}"), QLatin1String("0"))
        .replace(QLatin1String("{x}"), QLatin1String("0"))
        .replace(QLatin1String("{y}"), QLatin1String("0"));
    // "?" and "#" are checked on the text: QUrl splits them off without a word.
    if (probe.contains(QLatin1Char('?')) || probe.contains(QLatin1Char('#')))
        return std::nullopt;
    const QUrl uri(probe, QUrl::StrictMode);
    // Tiles are fetched without a user's say; plain http would let anyone on the path change them.
    if (!uri.isValid() || uri.scheme().toLower() != QLatin1String("https") || uri.host().isEmpty() || uri.hasQuery() || uri.hasFragment()
        || !hasSafePathSegments(uri) || !uri.path(QUrl::FullyEncoded).startsWith(kTilePathPrefix))
        return std::nullopt;
    // Returns the text with its placeholders, not the probe, so that tile numbers can still be
    // filled in and reading the cached value again gives the same result.
    return trimmed;
}

CustomerChannelListResponseModel CustomerChannelListResponseModel::fromJson(const QVariantMap &json)
{
    CustomerChannelListResponseModel model;
    const QVariant channels = json.value(QStringLiteral("channels"));
    if (!isList(channels))
        throw FormatError(QStringLiteral("channels must be a list."));
    for (const QVariant &entry : channels.toList()) {
        // A single entry that is not an object aborts the read instead of being skipped, so a
        // caller never gets a shortened list.
        if (!isMap(entry))
            throw TypeError(QStringLiteral("A channel entry is not an object."));
        model.channels.append(CustomerChannelModel::fromJson(asMap(entry)));
    }
    model.policyRevision = requiredInt(json, QStringLiteral("policy_revision"));
    // A template that fails the checks becomes none, and the channels are still accepted.
    model.approvedMapTileUrlTemplate = approvedMapTileUrlTemplateOf(json.value(QStringLiteral("approved_map_tile_url_template")));
    return model;
}

QVariantMap CustomerChannelListResponseModel::toJson() const
{
    QVariantList list;
    for (const auto &channel : channels)
        list.append(channel.toJson());
    QVariantMap json { { QStringLiteral("channels"), list }, { QStringLiteral("policy_revision"), policyRevision } };
    if (approvedMapTileUrlTemplate)
        json.insert(QStringLiteral("approved_map_tile_url_template"), *approvedMapTileUrlTemplate);
    return json;
}

TurnCredentialModel TurnCredentialModel::fromJson(const QVariantMap &json)
{
    TurnCredentialModel model;
    model.urls = stringList(json.value(QStringLiteral("urls")));
    model.username = requiredString(json, QStringLiteral("username"));
    model.password = requiredString(json, QStringLiteral("password"));
    model.expiresAt = requiredDateTime(json);
    return model;
}

RtcAdmissionResponseModel RtcAdmissionResponseModel::fromJson(const QVariantMap &json, const CustomerTrustedHosts &trusted)
{
    RtcAdmissionResponseModel model;
    const QVariant turn = json.value(QStringLiteral("turn"));
    model.signalingUrl = optionalString(json, QStringLiteral("signaling_url"));
    // Checked before the admission token is read. A missing address passes and leaves signalingUrl
    // unset.
    if (model.signalingUrl && !trusted.admitsSignalingUrl(*model.signalingUrl))
        throw FormatError(QStringLiteral("signaling_url is not trusted."));
    // Only the word "granted" grants; any other word reads as denied.
    model.decision = enumToken(json.value(QStringLiteral("decision"))) == QLatin1String("granted") ? RtcAdmissionDecision::granted
                                                                                                   : RtcAdmissionDecision::denied;
    // The number is not kept; the call is there for its check alone.
    requiredInt(json, QStringLiteral("policy_revision"));
    model.rtcAdmissionToken = optionalString(json, QStringLiteral("rtc_admission_token"));
    model.expiresAt = optionalDateTime(json, QStringLiteral("expires_at"));
    // A value that is not a map, such as null, is passed over. A map must parse as full TURN
    // credentials or the admission fails, though the result is dropped.
    if (turn.typeId() == QMetaType::QVariantMap)
        TurnCredentialModel::fromJson(turn.toMap());
    enumToken(json.value(QStringLiteral("monitoring_scope"))); // every word is a valid scope
    model.denialCode = optionalString(json, QStringLiteral("denial_code"));
    const QVariant policy = json.value(QStringLiteral("platform_policy"));
    if (policy.typeId() == QMetaType::QVariantMap)
        CustomerPlatformPolicyResultModel::fromJson(policy.toMap());
    return model;
}

// The decision word alone is not enough: "granted" with a missing or blank token gives false, so a
// caller that tests this first can rely on having a token.
bool RtcAdmissionResponseModel::isGranted() const
{
    return decision == RtcAdmissionDecision::granted && rtcAdmissionToken && !rtcAdmissionToken->trimmed().isEmpty();
}

} // namespace zelmor
