#pragma once

#include <QObject>

#include <utility>

namespace zelmor {

// Fires whenever the stored sign-in changed (cleared, or ended by a refresh), so the router runs
// its redirect again and lists bound to the account refresh.
class SessionState : public QObject
{
    Q_OBJECT
public:
    static SessionState &instance();
    void notifyListeners() { Q_EMIT changed(); }

    // The stored sign-in ended without the user asking (its session was gone): the next way into
    // the sign-in page says so, once.
    void noteSessionEnded() { _sessionEnded = true; }
    bool takeSessionEnded() { return std::exchange(_sessionEnded, false); }

Q_SIGNALS:
    void changed();

private:
    SessionState() = default;
    bool _sessionEnded = false;
};

} // namespace zelmor
