#pragma once

#include <QString>

namespace zelmor {

struct Cli004AuthStatusMessage
{
    bool localised = false;
    QString textOrKey; // a text key when localised, else the text to show
    QString code; // "unknown_failure", "trusted_setup_required", "customer_panel_response", "local_auth_rate_limited"
};

// What a refused sign-in or registration shows: a fixed sentence when the trusted server setup
// is at fault, the server's own sentence otherwise.
class Cli004AuthStatusPolicy
{
public:
    static Cli004AuthStatusMessage fromFailureMessage(const QString &message);
};

} // namespace zelmor
