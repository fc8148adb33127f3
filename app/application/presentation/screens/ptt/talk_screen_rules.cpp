/*
 * Turns floor states, channel lists and notices into the permissions, look-up results and
 * sentences the talk screen uses. A floor state first becomes a permission and a status line; the
 * caller keeps both and hands them back in TalkRuleInputs, where the blocking rules weigh them
 * against the floor, the whisper mode and the channel's right to transmit. The functions keep no
 * state of their own, though many of the texts depend on the current localization.
 */
#include "application/presentation/screens/ptt/talk_screen_rules.h"

#include "core/localization/ptt_localizations.h"

namespace zelmor {

bool talkHolderOutranked(const PttFloorControlState &floor)
{
    // A larger number ranks higher and a tie does not outrank: holder 2 against own 5 is true, 5
    // against 5 is false. An unknown priority on either side also gives false, so an unranked user
    // never overrides a holder.
    return floor.holderPriority() && floor.myPriority() && *floor.holderPriority() < *floor.myPriority();
}

QString talkSpeakingLine(const QString &name)
{
    const QString trimmed = name.trimmed();
    return (trimmed.isEmpty() ? l10n(QStringLiteral("ptt.someone")) : trimmed) + QLatin1Char(' ') + l10n(QStringLiteral("ptt.isSpeaking"));
}

// The permission stays true while requesting and after a denial or a timeout, so the user can
// press again. It is false while reconnecting, and when somebody else holds the floor it depends
// on rank.
TalkFloorLine talkFloorLineFor(const PttFloorControlState &floor)
{
    const QString holder = floor.name().value_or(QString()).trimmed();
    switch (floor.status()) {
    case PttFloorStatus::idle:
    case PttFloorStatus::released:
        return { true, {} };
    case PttFloorStatus::requesting:
        return { true, l10n(QStringLiteral("ptt.requestingFloor")) };
    case PttFloorStatus::granted:
        // A grant can be the user's own or another speaker's; only local() tells them apart.
        if (floor.local())
            return { true, l10n(QStringLiteral("ptt.youAreSpeaking")) };
        return { talkHolderOutranked(floor), talkSpeakingLine(holder) };
    case PttFloorStatus::busy:
        // Busy may come without a holder's name, and then the general busy text is used instead of
        // a line about "someone".
        return { talkHolderOutranked(floor), holder.isEmpty() ? l10n(QStringLiteral("ptt.floorBusy")) : talkSpeakingLine(holder) };
    case PttFloorStatus::denied:
        return { true, l10n(QStringLiteral("ptt.floorDenied")) };
    case PttFloorStatus::timeout:
        return { true, l10n(QStringLiteral("ptt.floorTimeout")) };
    case PttFloorStatus::reconnecting:
        return { false, l10n(QStringLiteral("ptt.reconnecting")) };
    }
    // Reached only by a status value outside the cases above; it is treated like an idle floor.
    return { true, {} };
}

// Not joined, whispering, holding the floor oneself and outranking the holder each rule out a
// block before the status is looked at.
bool talkBlockedByRemoteSpeaker(const TalkRuleInputs &in)
{
    if (!in.joined || in.whisperMode)
        return false;
    if (in.floor.local())
        return false;
    if (talkHolderOutranked(in.floor))
        return false;
    switch (in.floor.status()) {
    case PttFloorStatus::granted:
    case PttFloorStatus::busy:
        return true;
    case PttFloorStatus::idle:
    case PttFloorStatus::released:
        // A remote press event sets the permission and the status text without changing the floor
        // state. An idle floor with no permission and a non-blank line therefore still means that
        // somebody is speaking.
        return !in.speakPermission && !in.statusText.trimmed().isEmpty();
    // Requesting, denied, timeout and reconnecting are not the doing of a remote speaker, even
    // though reconnecting also withholds the permission.
    default:
        return false;
    }
}

// Prefers the floor's holder name and otherwise cuts the name out of the status text.
QString talkRemoteSpeakerName(const TalkRuleInputs &in)
{
    const QString holder = in.floor.name().value_or(QString()).trimmed();
    if (!holder.isEmpty())
        return holder;
    // Only a line that names a speaker gives a name: "Talk floor is busy." is nobody's name.
    QString rest = in.statusText.trimmed();
    bool named = false;
    // The second tail repeats the text of talkWhisperLine and must change with it. "Unit 7 in
    // whispering mode with you" matches at index 6, so left(6) leaves "Unit 7".
    for (const QString &tail : { QStringLiteral(" is speaking"), QStringLiteral(" in whispering mode with you") }) {
        const qsizetype at = rest.toLower().indexOf(tail);
        if (at >= 0) {
            rest = rest.left(at).trimmed();
            named = true;
        }
    }
    return !named || rest.isEmpty() ? l10n(QStringLiteral("ptt.someone")) : rest;
}

std::optional<QString> talkBlockedMessage(const TalkRuleInputs &in)
{
    // Tested first, so a listen-only channel is given as the reason even while somebody speaks or
    // whispers.
    if (in.joined && !in.canTransmitOnSelectedChannel)
        return l10n(QStringLiteral("ptt.listenOnly"));
    const auto bySpeaker = [&in] {
        return LocalizationScope::instance().format(
            QStringLiteral("ptt.blockedBySpeaker"), { { QStringLiteral("speaker"), talkRemoteSpeakerName(in) } });
    };
    // Must come before the next test, because talkBlockedByRemoteSpeaker answers false in whisper
    // mode and the message would be lost.
    if (in.whisperMode)
        return bySpeaker();
    if (!talkBlockedByRemoteSpeaker(in))
        return std::nullopt;
    QString text = bySpeaker();
    // Adds why the speaker outranks the user, when the floor state knows the reason; otherwise the
    // sentence stays as it is.
    switch (in.floor.outrankedBecause()) {
    case RankReason::team:
        text += QStringLiteral(" Their team is ranked above yours.");
        break;
    case RankReason::person:
        text += QStringLiteral(" Their rank is higher than yours.");
        break;
    case RankReason::neither:
        break;
    }
    return text;
}

QString talkPttIdOf(const ChannelEntity &channel)
{
    return channel.pttChannelId().value_or(QString());
}

std::optional<ChannelEntity> talkChannelByName(const QList<ChannelEntity> &channels, const QString &name)
{
    const QString wanted = name.trimmed();
    for (const ChannelEntity &channel : channels) {
        // The comparison is exact and case-sensitive, and the first match wins when names repeat.
        if (channel.name == wanted)
            return channel;
    }
    return std::nullopt;
}

std::optional<ChannelEntity> talkChannelById(const QList<ChannelEntity> &channels, const QString &id)
{
    const QString wanted = id.trimmed();
    for (const ChannelEntity &channel : channels) {
        if (talkPttIdOf(channel).trimmed() == wanted)
            return channel;
    }
    return std::nullopt;
}

QString talkFirstJoinableChannelName(const QList<ChannelEntity> &channels)
{
    for (const ChannelEntity &channel : channels) {
        // Both conditions are needed: a channel that may be listened to but has no remote id is
        // passed over.
        if (!channel.serverChannelId.value_or(QString()).trimmed().isEmpty() && channel.canListen)
            return channel.name;
    }
    return {};
}

QString talkWhisperLine(const QString &name)
{
    return name + QStringLiteral(" in whispering mode with you");
}

QString talkUnreadNoticesSpeech(const QList<NoticeItemEntity> &notices)
{
    if (notices.isEmpty())
        return {};
    const QString title = notices.first().title.trimmed();
    const QString description = notices.first().description.trimmed();
    QString text = QStringLiteral("Channel notice. ");
    if (!title.isEmpty()) {
        text += title;
        // Avoids doubled punctuation in the speech: "Gate closed" is followed by ". ", while "Gate
        // closed!" gets only a space.
        const bool closed = title.endsWith(QLatin1Char('.')) || title.endsWith(QLatin1Char('!')) || title.endsWith(QLatin1Char('?'));
        text += closed ? QStringLiteral(" ") : QStringLiteral(". ");
    }
    text += description;
    // The first notice is read in full, so it is not counted: three notices give 2 and "There are
    // 2 more unread notices."
    const qsizetype more = notices.size() - 1;
    if (more == 1)
        text += QStringLiteral(" There is 1 more unread notice.");
    else if (more > 1)
        text += QStringLiteral(" There are %1 more unread notices.").arg(more);
    // Removes the space left after the title when the description is empty.
    return text.trimmed();
}

} // namespace zelmor
