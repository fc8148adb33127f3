#pragma once

// The talk screen's rules that depend on nothing but their inputs: the floor line, who blocks
// a press and the sentence that says why, and channel look-ups.

#include "application/domain/entities/channel_entity.h"
#include "core/notices/notice_item_entity.h"
#include "core/ptt/ptt_floor_control_state.h"

#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// The floor line and the speak permission a floor state gives.
struct TalkFloorLine
{
    bool speakPermission = true;
    QString statusText;
    bool operator==(const TalkFloorLine &) const = default;
};
[[nodiscard]] TalkFloorLine talkFloorLineFor(const PttFloorControlState &floor);

// Both priorities are known and the holder's is lower than mine.
[[nodiscard]] bool talkHolderOutranked(const PttFloorControlState &floor);

// "<name> is speaking..." for a remote press or holder; "Someone" stands in for a blank name.
[[nodiscard]] QString talkSpeakingLine(const QString &name);

// What the press rules read of the screen.
struct TalkRuleInputs
{
    bool joined = false;
    bool whisperMode = false;
    bool speakPermission = true;
    QString statusText;
    PttFloorControlState floor;
    bool canTransmitOnSelectedChannel = false;
};
[[nodiscard]] bool talkBlockedByRemoteSpeaker(const TalkRuleInputs &in);
[[nodiscard]] QString talkRemoteSpeakerName(const TalkRuleInputs &in);
// The sentence the talk control shows while it is held disabled; none when nothing blocks.
[[nodiscard]] std::optional<QString> talkBlockedMessage(const TalkRuleInputs &in);

// "<name> in whispering mode with you": the floor line while somebody whispers to the user.
[[nodiscard]] QString talkWhisperLine(const QString &name);

// What is read aloud of the due notices: the first one, and how many more wait; "" for none.
[[nodiscard]] QString talkUnreadNoticesSpeech(const QList<NoticeItemEntity> &notices);

// Channel look-ups, in list order.
[[nodiscard]] std::optional<ChannelEntity> talkChannelByName(const QList<ChannelEntity> &channels, const QString &name);
[[nodiscard]] std::optional<ChannelEntity> talkChannelById(const QList<ChannelEntity> &channels, const QString &id);
// The channel's PTT id: its remote id when it can be joined for talking, else "".
[[nodiscard]] QString talkPttIdOf(const ChannelEntity &channel);
// The first channel with a non-blank remote id that may be listened to; "" when none.
[[nodiscard]] QString talkFirstJoinableChannelName(const QList<ChannelEntity> &channels);

} // namespace zelmor
