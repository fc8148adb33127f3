#pragma once

#include "core/customer_contract/customer_channel_models.h"
#include "core/policy/customer_feature_policy.h"

#include <QString>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// May the user talk, or whisper, on the joined channel: the account's capability, then the
// channel's own permission from the cached channel list. A channel missing from the cache does
// not stop talking; the server decides.
bool mayTalkOnJoinedChannel(const SharedPrefsStorageService &prefs);
bool mayWhisperOnJoinedChannel(const SharedPrefsStorageService &prefs);

// The cached channel the session is on: by the active channel id or the room as an id; only when
// no active id is stored, by the active channel name or the room as a name that exactly one
// channel has. None without a readable cache or a match.
std::optional<CustomerChannelModel> joinedChannel(const SharedPrefsStorageService &prefs, const QString &room);

// Asked before a press: lenient, anything it cannot read allows.
CustomerFeatureDecision pttTransmitDecisionForJoinedChannel(const SharedPrefsStorageService &prefs, const QString &room);
// Asked before an SOS. Refused without any joined channel, or when the cached channel says no.
// A cache that is missing, unreadable or lacks the channel lets the request through to the
// server, which decides: an emergency must never be stopped by a stale local copy.
CustomerFeatureDecision sosDecisionForJoinedChannel(const SharedPrefsStorageService &prefs, const QString &room);

} // namespace zelmor
