#pragma once

// Motion sensors for tests: a sensor source registered with Qt Sensors that plays the samples a
// test hands it to every sensor started on it, so the production sensor binding runs unchanged.
#include "core/sensors/motion_sensors.h"

namespace zelmor::testing {

class PlayedMotion
{
public:
    // Registers the played accelerometer and magnetometer and makes them the default sources.
    static void install();
    // Takes them away again: the machine then has no real motion sensor.
    static void uninstall();
    // Hands one sample to every started sensor of that kind; the number that got it.
    static int play(MotionKind kind, double x, double y, double z);
    // Started sensors of that kind.
    static int started(MotionKind kind);
};

// Installs the played sensors for the lifetime of this object.
struct ScopedPlayedMotion
{
    ScopedPlayedMotion() { PlayedMotion::install(); }
    ~ScopedPlayedMotion() { PlayedMotion::uninstall(); }
    ScopedPlayedMotion(const ScopedPlayedMotion &) = delete;
    ScopedPlayedMotion &operator=(const ScopedPlayedMotion &) = delete;
};

} // namespace zelmor::testing
