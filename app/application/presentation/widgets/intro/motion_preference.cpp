/*
 * Answers whether animations should stay off, from an override if one is set and otherwise from
 * the system, asked afresh on each call.
 */
#include "motion_preference.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zelmor {

MotionPreference::MotionPreference(QObject *parent)
    : QObject(parent)
{ }

MotionPreference &MotionPreference::instance()
{
    static auto *preference = new MotionPreference(nullptr);
    return *preference;
}

bool MotionPreference::animationsOff() const
{
    return _override ? *_override : platformAnimationsOff();
}

void MotionPreference::setOverride(std::optional<bool> animationsOff)
{
    // Compares effective answers, so an override equal to the platform's current answer emits
    // nothing.
    const bool before = this->animationsOff();
    _override = animationsOff;
    if (before != this->animationsOff())
        Q_EMIT changed();
}

bool MotionPreference::platformAnimationsOff()
{
#ifdef Q_OS_WIN
    // "Show animations in Windows" in the accessibility settings.
    BOOL animate = TRUE;
    // A failed query falls through to false, leaving animations on.
    if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0))
        return !animate;
#endif
    return false;
}

} // namespace zelmor
