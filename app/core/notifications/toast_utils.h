#pragma once

#include "core/notifications/app_notifications.h"

#include <QString>

namespace zelmor {

// A toast whose kind follows from its wording.
class ToastUtils
{
public:
    static void showCustomPositionedToast(const QString &text, const QString &icon = {});
    // Error words first, then success words; otherwise info. Never warning.
    static AppToastType inferType(const QString &text);
};

} // namespace zelmor
