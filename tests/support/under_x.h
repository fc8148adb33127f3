#pragma once

#include <QString>

namespace zelmor::testing {

struct UnderX
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs a shell script in a private X server (xvfb-run), stdout and stderr together. The server has
// no GPU: programs it starts draw with the software scene graph on the basic render loop, since the
// threaded GL loop waits for ever on its first frame there.
UnderX runUnderX(const QString &script, int timeoutMs);

} // namespace zelmor::testing
