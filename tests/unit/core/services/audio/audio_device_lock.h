#pragma once

#include <QDir>
#include <QLockFile>

namespace zelmor::testing {

// The test sound server is one for all test processes; tests that play, record or load sinks on
// it take turns (ctest runs test processes side by side).
class AudioDeviceLock
{
public:
    AudioDeviceLock()
        : _lock(QDir::temp().filePath(QStringLiteral("zelmor-audio-device.lock")))
    {
        _lock.setStaleLockTime(0);
        _lock.lock();
    }

private:
    QLockFile _lock;
};

} // namespace zelmor::testing
