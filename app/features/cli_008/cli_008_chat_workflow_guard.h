#pragma once

// The check the channel chat page runs before a message goes over the channel socket: the
// feature allowed, the identity complete and not reserved, a receiver for a private message,
// and the pause since the last message of the same kind passed. It keeps no state: the caller
// owns the send times and the clock.
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace zelmor {

class CustomerFeaturePolicySnapshot;
class PttLocalizations;

struct Cli008ChatWorkflowDecision
{
    bool allowed = false;
    QString code;
    std::optional<std::chrono::milliseconds> cooldownLeft; // only for the pause codes

    bool operator==(const Cli008ChatWorkflowDecision &) const = default;
};

class Cli008ChatWorkflowGuard
{
public:
    static constexpr std::chrono::milliseconds privatePause { 5000 };
    static constexpr std::chrono::milliseconds channelPause { 3000 };

    static Cli008ChatWorkflowDecision evaluate(const QString &displayName, bool isPrivate,
        const std::optional<QDateTime> &lastPrivateSentAt, const std::optional<QDateTime> &lastChannelSentAt, const QString &message,
        const QDateTime &now, const CustomerFeaturePolicySnapshot &policy, const QString &receiver, const QString &room,
        const QString &socketId);
    static std::optional<std::chrono::milliseconds> cooldownRemaining(bool isPrivate, const std::optional<QDateTime> &lastPrivateSentAt,
        const std::optional<QDateTime> &lastChannelSentAt, const QDateTime &now);
    // "zelmor system", "zelmor bot" and "system bot", in any case and spacing.
    static bool isProtectedIdentity(const QString &name);
    // The error toast's text for a refusal.
    static QString refusalText(const Cli008ChatWorkflowDecision &decision, const PttLocalizations &texts);
};

} // namespace zelmor
