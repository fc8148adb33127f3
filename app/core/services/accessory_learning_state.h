#pragma once

#include "core/services/accessory_models.h"

#include <optional>

namespace zelmor {

enum class AccessoryLearningStatus { idle, waiting, detected, saved, conflict, timeout, saveFailed, disconnected, unsupported };

// The status as the screens name it ("idle", "waiting", …, "saveFailed").
[[nodiscard]] QString accessoryLearningStatusName(AccessoryLearningStatus status);

// Where press-to-assign stands, with the sentence the screens show.
struct AccessoryLearningState
{
    AccessoryLearningStatus status = AccessoryLearningStatus::idle;
    std::optional<QString> stableId;
    std::optional<AccessoryHotkeyAction> action;
    std::optional<QString> message;
    std::optional<AccessoryButtonMapping> detectedMapping;
    // Leads to the platform's key-capture settings; never on a desktop.
    bool showAccessibilityPrompt = false;

    bool operator==(const AccessoryLearningState &) const = default;

    [[nodiscard]] static AccessoryLearningState idleState() { return {}; }
    // Keeps the accessory and action; always takes the message and prompt flag.
    [[nodiscard]] AccessoryLearningState copyWith(std::optional<AccessoryLearningStatus> newStatus, std::optional<QString> newMessage,
        bool prompt, std::optional<AccessoryButtonMapping> newDetected = std::nullopt) const
    {
        AccessoryLearningState s = *this;
        if (newStatus)
            s.status = *newStatus;
        s.message = std::move(newMessage);
        s.showAccessibilityPrompt = prompt;
        if (newDetected)
            s.detectedMapping = std::move(newDetected);
        return s;
    }
};

} // namespace zelmor
