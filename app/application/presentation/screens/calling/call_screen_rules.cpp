/*
 * Turns a snapshot of a call, its voice link and its failed polls into the words and the mood the
 * call screen shows, with no state carried from one call of these functions to the next.
 * statusLine and mood are both chains of early returns in which the first match wins: the call's
 * own status outranks the link, the link outranks failed polls, and a reconnecting peer comes
 * last. The two chains are written separately, so a case added to one needs its counterpart in the
 * other for the line and the mood to agree.
 */
#include "application/presentation/screens/calling/call_screen_rules.h"

#include "core/calling/ongoing_call.h"
#include "core/helper/initial_of.h"

#include <QRegularExpression>

namespace zelmor {

QString callMoodName(CallMood mood)
{
    switch (mood) {
    case CallMood::waiting:
        return QStringLiteral("waiting");
    case CallMood::live:
        return QStringLiteral("live");
    case CallMood::trouble:
        return QStringLiteral("trouble");
    case CallMood::over:
        return QStringLiteral("over");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new one.
    return QStringLiteral("waiting");
}

QString CallScreenRules::statusLine(const CallScreenFacts &f)
{
    const CallState &call = f.call;
    if (f.incoming && call.isRinging())
        return QStringLiteral("Incoming call");
    if (!f.incoming && call.isRinging()) {
        if (call.isGroup)
            return QStringLiteral("Ringing ") + QString::number(call.ringingCount()) + QStringLiteral(" people…");
        return QStringLiteral("Calling…");
    }
    if (call.isOver())
        return QStringLiteral("Call ended");
    if (!call.isAnswered())
        return QStringLiteral("Connecting…");
    // Only a connected link leaves this switch; the other states return their own words, so the
    // clock never shows over a link that is down.
    switch (f.link) {
    case CallLinkState::connecting:
        return QStringLiteral("Connecting…");
    case CallLinkState::reconnecting:
        return QStringLiteral("Reconnecting…");
    case CallLinkState::failed:
        return QStringLiteral("No connection");
    case CallLinkState::connected:
        break;
    }
    // With troublePolls at 3, two failed polls in the facts still show the clock and the third
    // replaces it, even though the voice link reads as connected.
    if (f.failedPolls >= troublePolls)
        return QStringLiteral("Reconnecting…");
    const QString clock = OngoingCall::clock(f.elapsedSeconds);
    if (!call.isGroup) {
        if (call.peerReconnecting)
            return shortPeerName(call.peerName) + QStringLiteral(" is reconnecting…");
        return clock;
    }
    return clock + QStringLiteral(" · ") + QString::number(call.onCallCount) + QStringLiteral(" on the call");
}

CallMood CallScreenRules::mood(const CallScreenFacts &f)
{
    // Tested before the link, so a link that fails as the call ends gives "over" and not
    // "trouble".
    if (f.call.isOver())
        return CallMood::over;
    if (!f.call.isAnswered())
        return CallMood::waiting;
    if (f.link == CallLinkState::failed)
        return CallMood::trouble;
    // Only connecting and reconnecting are left here, since a failed link has already returned.
    if (f.link != CallLinkState::connected)
        return CallMood::waiting;
    if (f.failedPolls >= troublePolls)
        return CallMood::trouble;
    if (!f.call.isGroup && f.call.peerReconnecting)
        return CallMood::waiting;
    return CallMood::live;
}

QString CallScreenRules::shortPeerName(const QString &peerName)
{
    const QString trimmed = peerName.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("They");
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString two = trimmed.split(blanks, Qt::SkipEmptyParts).mid(0, 2).join(QLatin1Char(' '));
    // The size counts UTF-16 units. A name of 18 is kept whole, while one of 19 becomes 17 plus
    // the ellipsis, so the result is never longer than 18.
    if (two.size() >= 19)
        return two.left(17) + QStringLiteral("…");
    return two;
}

QString CallScreenRules::networkLine(const LinkReading &reading, const CallState &call)
{
    // The user's own network is reported before the peer's. A reading that is not connected says
    // nothing here and falls through to the peer's link; the good case below only completes the
    // switch.
    if (reading.connected && reading.quality != LinkQuality::good) {
        switch (reading.quality) {
        case LinkQuality::weak:
            return QStringLiteral("Your network is weak");
        case LinkQuality::bad:
            return QStringLiteral("Your network is very weak");
        case LinkQuality::quiet:
            return QStringLiteral("Reconnecting…");
        case LinkQuality::good:
            break;
        }
    }
    // The peer's link is optional and applies to one-to-one calls only. A quality that LinkWords
    // has no phrase for gives an empty line.
    if (!call.isGroup && call.peerLink && *call.peerLink != LinkQuality::good)
        return LinkWords::about(shortPeerName(call.peerName), *call.peerLink).value_or(QString());
    return {};
}

QString CallScreenRules::initialOf(const QString &name)
{
    // The qualifier is needed: a plain initialOf would find this member first and call itself
    // without end.
    return zelmor::initialOf(name);
}

QString CallScreenRules::participantStateWord(CallParticipantState state)
{
    switch (state) {
    case CallParticipantState::joined:
        return QStringLiteral("On the call");
    case CallParticipantState::ringing:
        return QStringLiteral("Ringing…");
    case CallParticipantState::declined:
        return QStringLiteral("Declined");
    case CallParticipantState::missed:
        return QStringLiteral("No answer");
    case CallParticipantState::left:
        return QStringLiteral("Left");
    }
    return QStringLiteral("Left");
}

QString CallScreenRules::qualityName(CallQuality quality)
{
    switch (quality) {
    case CallQuality::good:
        return QStringLiteral("good");
    case CallQuality::fair:
        return QStringLiteral("fair");
    case CallQuality::poor:
        return QStringLiteral("poor");
    case CallQuality::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

int CallScreenRules::progressOf(const CallState &call)
{
    // The numbers rise with the call's progress so that two states can be compared: a ringing
    // state (0) that arrives after an answered one (1) is recognisably older.
    if (call.isOver())
        return 2;
    return call.isAnswered() ? 1 : 0;
}

} // namespace zelmor
