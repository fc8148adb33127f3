#pragma once

#include "core/calling/call_link.h"
#include "core/calling/call_records.h"
#include "core/network/link_quality.h"

#include <QString>

namespace zelmor {

enum class CallMood { waiting, live, trouble, over };
QString callMoodName(CallMood mood);

// What the call screen reads off a call, its link and its polls; pure, so the tables are tested
// apart from the page.
struct CallScreenFacts
{
    CallState call;
    bool incoming = false;
    CallLinkState link = CallLinkState::connecting;
    int failedPolls = 0;
    qint64 elapsedSeconds = 0;
};

class CallScreenRules
{
public:
    static constexpr int troublePolls = 3;

    static QString statusLine(const CallScreenFacts &facts);
    static CallMood mood(const CallScreenFacts &facts);
    // The first two words of the peer's name, "They" for none, cut to 17 characters and "…" from 19.
    static QString shortPeerName(const QString &peerName);
    // Empty when there is nothing to say.
    static QString networkLine(const LinkReading &reading, const CallState &call);
    // The first character of the trimmed name in upper case, "?" for a blank one.
    static QString initialOf(const QString &name);
    static QString participantStateWord(CallParticipantState state);
    static QString qualityName(CallQuality quality);
    // 0 ringing (or anything unknown), 1 answered, 2 over: a call's status never moves back.
    static int progressOf(const CallState &call);
};

} // namespace zelmor
