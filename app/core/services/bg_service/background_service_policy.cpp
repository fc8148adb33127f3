/*
 * Decides whether a background workload may run and in which mode, through a chain of checks where
 * the first failure supplies the reason. The chain goes from the user's switch and the feature
 * policy to the workload kind, then the session's own conditions, and last the platform. Nothing
 * is kept between calls, so equal input gives an equal decision.
 */
#include "core/services/bg_service/background_service_policy.h"

namespace zelmor {

namespace {

BackgroundWorkDecision refused(QString reason)
{
    return { false, BackgroundExecutionMode::disabled, std::move(reason), std::nullopt, false, false };
}

} // namespace

BackgroundWorkDecision BackgroundServicePolicy::evaluate(const BackgroundServicePolicyInput &input) const
{
    // Tested before the feature, so when both are off the reason is the user's switch.
    if (!input.enabled)
        return refused(QStringLiteral("background_disabled_by_user"));
    if (!input.featureAllowed) {
        // A reason made only of spaces trims to empty and takes the fallback text, so this refusal
        // never carries a blank reason.
        const QString reason = input.featureRefusal.trimmed();
        return refused(reason.isEmpty() ? QStringLiteral("background_audio_disabled") : reason);
    }
    // Only the PTT session passes on to the checks below; the other workloads are refused whatever
    // was granted.
    switch (input.workload) {
    case BackgroundWorkload::telemetryUpload:
        return refused(QStringLiteral("telemetry_policy_denied"));
    case BackgroundWorkload::offlineRetry:
        return refused(QStringLiteral("retry_queue_empty"));
    case BackgroundWorkload::sosEvent:
        return refused(QStringLiteral("sos_policy_denied"));
    case BackgroundWorkload::locationTelemetry:
        return refused(QStringLiteral("location_policy_denied"));
    case BackgroundWorkload::pttAudioSession:
        break;
    }
    if (!input.rtcAdmissionPresent)
        return refused(QStringLiteral("missing_rtc_admission"));
    if (!input.joinedApprovedChannel)
        return refused(QStringLiteral("not_joined_to_approved_channel"));
    if (!input.microphoneGranted)
        return refused(QStringLiteral("microphone_permission_denied"));
    switch (input.platform) {
    // Notification permission counts on this platform alone, because only this decision asks for
    // an ongoing notice.
    case ZelmorClientPlatform::android:
        if (!input.notificationsGranted)
            return refused(QStringLiteral("notification_permission_denied"));
        return { true, BackgroundExecutionMode::androidForegroundService, QStringLiteral("android_ptt_foreground_service"), std::nullopt,
            true, true };
    case ZelmorClientPlatform::ios:
        return { true, BackgroundExecutionMode::iosOsManagedAudio, QStringLiteral("ios_os_managed_audio_session_only"), std::nullopt, false,
            false };
    default:
        return { true, BackgroundExecutionMode::foregroundOnly, QStringLiteral("foreground_only_ptt_session"), std::nullopt, false, false };
    }
}

} // namespace zelmor
