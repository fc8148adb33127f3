#pragma once

// The call wire format: what the server's "/calls/" endpoints answer, read by every calling area.

#include "core/network/link_quality.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

enum class CallParticipantState { joined, ringing, declined, missed, left };
QString callParticipantStateName(CallParticipantState state);
// The four named states; every other text (absent included) is left.
CallParticipantState callParticipantStateFromWire(const QString &word);

// Reading rules shared by the records. A value of the wrong kind for an integer field (a text, a
// list) or a list field that is not a list makes the whole record fail with FormatError, which
// the operation that read it turns into "no answer".
struct CallParticipant
{
    qint64 userId = 0;
    QString name = QStringLiteral("Member");
    bool hasAvatar = false;
    CallParticipantState state = CallParticipantState::left;
    bool isHost = false;
    bool isSelf = false;

    static CallParticipant fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const CallParticipant &) const = default;
};

// A call as the server reports it.
struct CallState
{
    QString callId;
    QString status;
    bool outgoing = false;
    qint64 peerId = 0;
    QString peerName = QStringLiteral("Member");
    bool peerHasAvatar = false;
    QString rtcRoom;
    bool isGroup = false;
    QList<CallParticipant> participants;
    qint64 onCallCount = 0;
    std::optional<LinkQuality> peerLink;
    bool peerReconnecting = false;
    QString declineReason;
    qint64 peerRank = 0;
    qint64 peerTeamRank = 0;

    // None for anything but an object; FormatError for a field of the wrong kind.
    static std::optional<CallState> fromJson(const QJsonValue &json);
    // Without peer_link, peer_reconnecting and decline_reason.
    [[nodiscard]] QJsonObject toJson() const;

    [[nodiscard]] bool isRinging() const { return status == QLatin1String("ringing"); }
    [[nodiscard]] bool isAnswered() const { return status == QLatin1String("answered"); }
    // Ended, rejected, declined, dropped, missed or cancelled.
    [[nodiscard]] bool isOver() const;
    [[nodiscard]] int ringingCount() const;
    [[nodiscard]] bool anybodyElseIsOn() const;
    // A group call nobody has joined yet while somebody still rings.
    [[nodiscard]] bool waitingForTheFirst() const;

    bool operator==(const CallState &) const = default;
};

enum class CallOutcome { completed, declined, rejected, noAnswer, missed, cancelled, failed };
// "declined" is declined on an outgoing row and rejected on an incoming one.
CallOutcome parseCallOutcome(const QString &outcome, bool outgoing);

struct CallLogPeer
{
    qint64 userId = 0;
    QString name = QStringLiteral("Member");
    bool answered = false;

    static CallLogPeer fromJson(const QJsonObject &json);
    bool operator==(const CallLogPeer &) const = default;
};

// One row of the call history.
struct CallLogEntry
{
    QString callId;
    QString kind = QStringLiteral("direct");
    qint64 peerId = 0;
    QString peerName = QStringLiteral("Member");
    bool peerHasAvatar = false;
    bool outgoing = false;
    QString outcome;
    bool answered = false;
    qint64 durationSeconds = 0;
    QList<CallLogPeer> peers;
    qint64 peerCount = 0;
    QString declineReason;
    std::optional<QString> ago;
    // Local time.
    std::optional<QDateTime> at;

    static CallLogEntry fromJson(const QJsonObject &json);
    [[nodiscard]] CallOutcome result() const { return parseCallOutcome(outcome, outgoing); }
    [[nodiscard]] bool isGroup() const { return kind == QLatin1String("group"); }
    // A group row: every peer's id above 0; another row: the peer when at least 1.
    [[nodiscard]] QList<qint64> callablePeerIds() const;
};

struct CallHistoryPage
{
    QList<CallLogEntry> calls;
    std::optional<qint64> nextBeforeId;
    bool hasMore = false;

    // The answer's `data`: the empty page unless it is an object with a `calls` list;
    // FormatError for a row with a field of the wrong kind.
    static CallHistoryPage fromData(const QJsonValue &data);
    static const CallHistoryPage &empty();
};

// What placing a call answers: a call or an error code; both none when the server said yes but
// sent no readable call.
struct CallStartResult
{
    std::optional<CallState> call;
    std::optional<QString> error;
    // A 2xx answer that was no readable call but named one: the server may have started it.
    std::optional<QString> unreadCallId;
};

} // namespace zelmor
