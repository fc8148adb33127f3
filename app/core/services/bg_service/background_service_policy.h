#pragma once

#include "core/config/client_platform.h"

#include <QString>

#include <optional>

namespace zelmor {

enum class BackgroundWorkload { pttAudioSession, telemetryUpload, offlineRetry, sosEvent, locationTelemetry };
enum class BackgroundExecutionMode { disabled, foregroundOnly, androidForegroundService, iosOsManagedAudio };

struct BackgroundServicePolicyInput
{
    ZelmorClientPlatform platform = currentClientPlatform();
    BackgroundWorkload workload = BackgroundWorkload::pttAudioSession;
    // The user's own switch ("BackgroundService").
    bool enabled = false;
    // The server feature "background_audio"; `featureRefusal` is its decision's reason when it
    // refuses. Kept apart from `enabled` so that a policy refusal is not reported as the user's.
    bool featureAllowed = false;
    QString featureRefusal;
    bool rtcAdmissionPresent = false;
    bool joinedApprovedChannel = false;
    bool microphoneGranted = false;
    bool notificationsGranted = false;
};

struct BackgroundWorkDecision
{
    bool allowed = false;
    BackgroundExecutionMode mode = BackgroundExecutionMode::disabled;
    QString reason;
    std::optional<QString> detail; // every decision leaves it empty
    bool needsOngoingNotice = false;
    // Whether the PTT session service should be started.
    bool startsPttService = false;
    bool operator==(const BackgroundWorkDecision &) const = default;
};

// May a background workload run, and how. Pure and stateless. Only the PTT session is ever asked
// about on a desktop; the other workloads are refused.
class BackgroundServicePolicy
{
public:
    [[nodiscard]] BackgroundWorkDecision evaluate(const BackgroundServicePolicyInput &input) const;
};

} // namespace zelmor
