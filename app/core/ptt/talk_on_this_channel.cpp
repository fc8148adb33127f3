/*
 * Decides whether the user may talk, whisper or send an SOS on the joined channel, from stored
 * preferences alone. Each question reads the cached channel list, finds the joined channel in it
 * and asks that channel's permissions, in most cases through the feature policy. Nothing is kept
 * between calls: the preferences are read and the cached JSON is parsed anew each time, so an
 * answer reflects what is stored at that moment.
 */
#include "core/ptt/talk_on_this_channel.h"

#include "core/policy/app_permissions.h"
#include "core/ptt/channel_list_keys.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zelmor {

namespace {

// Absent and unreadable stay apart because the SOS decision reports a different reason for each;
// the other callers only ask whether the outcome is read.
enum class CacheRead { absent, unreadable, read };

struct CachedChannels
{
    CacheRead outcome = CacheRead::absent;
    QList<CustomerChannelModel> channels;
};

// Blank text counts as absent. Text that is not a JSON object, or that the model rejects with a
// std::exception, counts as unreadable. The channel list is filled only when the outcome is read,
// and it may still be empty then.
CachedChannels readCache(const SharedPrefsStorageService &prefs)
{
    const QString text = prefs.getStringValue(ChannelListKeys::customerChannelCache).value_or(QString());
    if (text.trimmed().isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return { CacheRead::unreadable, {} };
    try {
        return { CacheRead::read, CustomerChannelListResponseModel::fromJson(doc.object().toVariantMap()).channels };
    } catch (const std::exception &) {
        return { CacheRead::unreadable, {} };
    }
}

// A missing preference and a blank one both come back as an empty string, so callers need only one
// check.
QString trimmedPref(const SharedPrefsStorageService &prefs, const QString &key)
{
    return prefs.getStringValue(key).value_or(QString()).trimmed();
}

// The joined channel among the cached ones. An id decides alone: names are not unique, and
// another channel of the same name must not lend its permissions. Without a stored active id, a
// name that exactly one channel carries.
std::optional<CustomerChannelModel> findJoined(
    const QList<CustomerChannelModel> &channels, const SharedPrefsStorageService &prefs, const QString &room)
{
    const QString activeId = trimmedPref(prefs, PttSessionKeys::activeChannelId);
    const QString activeName = trimmedPref(prefs, PttSessionKeys::activeChannelName);
    const QString wanted = room.trimmed();
    // The stored id is tried before the room. The room is tried as an id even when a stored id
    // exists but matched nothing, since it may hold either an id or a name.
    for (const QString &id : { activeId, wanted }) {
        if (id.isEmpty())
            continue;
        for (const CustomerChannelModel &channel : channels)
            if (channel.channelId == id)
                return channel;
    }
    if (!activeId.isEmpty())
        return std::nullopt;
    // The next name is tried only when the first is blank or no channel carries it. A name carried
    // twice ends the search: with active name "Ops" on two channels and room "Field" on one, the
    // result is none, not "Field".
    for (const QString &name : { activeName, wanted }) {
        if (name.isEmpty())
            continue;
        std::optional<CustomerChannelModel> found;
        int named = 0;
        for (const CustomerChannelModel &channel : channels) {
            if (channel.name == name) {
                found = channel;
                ++named;
            }
        }
        if (named == 1)
            return found;
        if (named > 1)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Folds a missing cache, an unreadable one and a channel that is not found into the same empty
// result. Use readCache() and findJoined() where the difference matters.
std::optional<CustomerChannelModel> joinedChannel(const SharedPrefsStorageService &prefs, const QString &room)
{
    const CachedChannels cache = readCache(prefs);
    if (cache.outcome != CacheRead::read)
        return std::nullopt;
    return findJoined(cache.channels, prefs, room);
}

// The checks run from general to specific: a joined room, the feature as a whole, the account's
// permission, then the channel. A refusal by an earlier one is final; the channel can only narrow
// the answer.
bool mayTalkOnJoinedChannel(const SharedPrefsStorageService &prefs)
{
    const QString room = trimmedPref(prefs, PttSessionKeys::roomName);
    if (room.isEmpty())
        return false;
    const auto policy = CustomerFeaturePolicySnapshot::fromPrefs(prefs);
    if (!policy.allows(CustomerFeature::webrtcPtt))
        return false;
    if (!AppPermissions::of(prefs).pushToTalk())
        return false;
    // No channel here also covers a cache that could not be read or a name that several channels
    // share.
    const auto channel = joinedChannel(prefs, room);
    if (!channel)
        return true;
    return policy.decisionForChannel(CustomerFeature::webrtcPtt, channel->permissions).allowed;
}

// Unlike talking, whispering does not consult the feature policy: the account's permission and the
// channel's own flag decide.
bool mayWhisperOnJoinedChannel(const SharedPrefsStorageService &prefs)
{
    const QString room = trimmedPref(prefs, PttSessionKeys::roomName);
    if (room.isEmpty())
        return false;
    if (!AppPermissions::of(prefs).whisper())
        return false;
    const auto channel = joinedChannel(prefs, room);
    return !channel || channel->permissions.canWhisper;
}

// Looks only at the channel's decision. It checks neither the account's permission nor whether a
// room is joined, which mayTalkOnJoinedChannel() does.
CustomerFeatureDecision pttTransmitDecisionForJoinedChannel(const SharedPrefsStorageService &prefs, const QString &room)
{
    const CachedChannels cache = readCache(prefs);
    if (cache.outcome != CacheRead::read)
        return CustomerFeatureDecision::allow();
    if (const auto channel = findJoined(cache.channels, prefs, room))
        return CustomerFeaturePolicySnapshot::fromPrefs(prefs).decisionForChannel(CustomerFeature::webrtcPtt, channel->permissions);
    return CustomerFeatureDecision::allow();
}

CustomerFeatureDecision sosDecisionForJoinedChannel(const SharedPrefsStorageService &prefs, const QString &room)
{
    const QString activeName = trimmedPref(prefs, PttSessionKeys::activeChannelName);
    const QString activeId = trimmedPref(prefs, PttSessionKeys::activeChannelId);
    const QString wanted = room.trimmed();
    // One non-blank value of the three is enough to go on: a stored channel name passes even when
    // the room is blank.
    if (activeName.isEmpty() && activeId.isEmpty() && wanted.isEmpty())
        return CustomerFeatureDecision::refuse(QStringLiteral("sos_requires_joined_channel"));
    // Without a readable local policy for the channel the request goes to the server, which
    // decides; the reason travels along for the trace.
    const CachedChannels cache = readCache(prefs);
    if (cache.outcome == CacheRead::absent)
        return { true, QStringLiteral("missing_channel_policy") };
    if (cache.outcome == CacheRead::unreadable)
        return { true, QStringLiteral("malformed_channel_policy") };
    if (const auto channel = findJoined(cache.channels, prefs, wanted))
        return CustomerFeaturePolicySnapshot::fromPrefs(prefs).decisionForChannel(CustomerFeature::sos, channel->permissions);
    // Also the outcome when several cached channels share the name, since findJoined() then
    // returns none.
    return { true, QStringLiteral("unknown_channel_policy") };
}

} // namespace zelmor
