/*
 * Turns a message about to be sent into a decision with a code, and a refusal's code into the
 * toast's text. The checks run in a fixed order and the first to fail decides, so a decision names
 * one reason even when several apply. Both pauses are measured against the `now` passed in, which
 * lets a caller repeat a decision exactly.
 */
#include "features/cli_008/cli_008_chat_workflow_guard.h"

#include "core/localization/ptt_localizations.h"
#include "core/policy/customer_feature_policy.h"

#include <QRegularExpression>

namespace zelmor {

namespace {
Cli008ChatWorkflowDecision refused(QString code)
{
    return { false, std::move(code), std::nullopt };
}
} // namespace

Cli008ChatWorkflowDecision Cli008ChatWorkflowGuard::evaluate(const QString &displayName, bool isPrivate,
    const std::optional<QDateTime> &lastPrivateSentAt, const std::optional<QDateTime> &lastChannelSentAt, const QString &message,
    const QDateTime &now, const CustomerFeaturePolicySnapshot &policy, const QString &receiver, const QString &room,
    const QString &socketId)
{
    // Private and channel chat are separate features, so one can be refused while the other stays
    // open. The policy's own reason becomes the code.
    const CustomerFeatureDecision feature = policy.decision(isPrivate ? CustomerFeature::privateChat : CustomerFeature::channelChat);
    if (!feature.allowed)
        return refused(feature.reason);
    if (room.trimmed().isEmpty())
        return refused(QStringLiteral("chat_room_required"));
    if (socketId.trimmed().isEmpty() || displayName.trimmed().isEmpty())
        return refused(QStringLiteral("chat_identity_required"));
    if (isProtectedIdentity(displayName))
        return refused(QStringLiteral("protected_bot_identity"));
    if (isPrivate && receiver.trimmed().isEmpty())
        return refused(QStringLiteral("chat_receiver_required"));
    // The pause comes before the message check: a blank message inside the pause is refused with
    // the cooldown code, not chat_message_required.
    if (const auto left = cooldownRemaining(isPrivate, lastPrivateSentAt, lastChannelSentAt, now))
        return { false, isPrivate ? QStringLiteral("private_chat_cooldown") : QStringLiteral("channel_chat_cooldown"), left };
    if (message.trimmed().isEmpty())
        return refused(QStringLiteral("chat_message_required"));
    return { true, QStringLiteral("allowed"), std::nullopt };
}

std::optional<std::chrono::milliseconds> Cli008ChatWorkflowGuard::cooldownRemaining(bool isPrivate,
    const std::optional<QDateTime> &lastPrivateSentAt, const std::optional<QDateTime> &lastChannelSentAt, const QDateTime &now)
{
    // Each kind has its own send time, so a channel message does not delay a private one. No
    // earlier message means no pause.
    const auto &last = isPrivate ? lastPrivateSentAt : lastChannelSentAt;
    if (!last)
        return std::nullopt;
    const std::chrono::milliseconds pause = isPrivate ? privatePause : channelPause;
    const std::chrono::milliseconds passed { last->msecsTo(now) };
    // The pause ends exactly at its length. A private message 1200 ms after the last leaves 5000 -
    // 1200 = 3800 ms; at 5000 ms nothing is left.
    if (passed >= pause)
        return std::nullopt;
    return pause - passed;
}

bool Cli008ChatWorkflowGuard::isProtectedIdentity(const QString &name)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Trimming and collapsing make "  Zelmor   BOT " equal "zelmor bot". The whole name is
    // compared, so "zelmor bot 2" is not reserved.
    const QString normal = name.trimmed().toLower().replace(whitespace, QStringLiteral(" "));
    return normal == QLatin1String("zelmor system") || normal == QLatin1String("zelmor bot") || normal == QLatin1String("system bot");
}

QString Cli008ChatWorkflowGuard::refusalText(const Cli008ChatWorkflowDecision &decision, const PttLocalizations &texts)
{
    const QString &code = decision.code;
    if (code == QLatin1String("chat_room_required"))
        return texts.text(QStringLiteral("ptt.chatRequired"));
    if (code == QLatin1String("chat_identity_required"))
        return QStringLiteral("Choose an approved operator name before using chat.");
    if (code == QLatin1String("chat_receiver_required"))
        return QStringLiteral("Select a valid participant before starting private chat.");
    if (code == QLatin1String("protected_bot_identity"))
        return QStringLiteral("Reserved Zelmor system identities cannot be used for outgoing chat.");
    if (code == QLatin1String("channel_chat_cooldown") || code == QLatin1String("private_chat_cooldown")) {
        // Whole seconds, rounded down: 3800 ms reads as 3.
        const qint64 seconds = decision.cooldownLeft ? decision.cooldownLeft->count() / 1000 : 0;
        return QStringLiteral("Please wait ") + QString::number(seconds) + QStringLiteral("s before sending another message.");
    }
    // Codes without a text of their own end here, chat_message_required among them.
    return texts.text(QStringLiteral("ptt.featureUnavailable"));
}

} // namespace zelmor
