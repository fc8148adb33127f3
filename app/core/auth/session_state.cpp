#include "core/auth/session_state.h"

namespace zelmor {

SessionState &SessionState::instance()
{
    // Lives for the process: listeners may disconnect during shut-down in any order.
    static SessionState *state = new SessionState();
    return *state;
}

} // namespace zelmor
