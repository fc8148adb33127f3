#pragma once

#include <QObject>

#include <optional>

namespace zelmor {

// Whether the desktop asks applications to turn animations off.
class MotionPreference : public QObject
{
    Q_OBJECT
public:
    static MotionPreference &instance();

    // The platform's request, unless an override is in place.
    [[nodiscard]] bool animationsOff() const;
    // Replaces the platform's answer (tests, and a desktop that reports changes); none restores it.
    void setOverride(std::optional<bool> animationsOff);

Q_SIGNALS:
    void changed();

private:
    explicit MotionPreference(QObject *parent);
    static bool platformAnimationsOff();
    std::optional<bool> _override;
};

} // namespace zelmor
