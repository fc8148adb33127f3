#pragma once

#include <QObject>

namespace zelmor {

// Fires whenever the stored sign-in changed (cleared, or ended by a refresh), so the router runs
// its redirect again and lists bound to the account refresh. Carries no data of its own.
class SessionState : public QObject
{
    Q_OBJECT
public:
    static SessionState &instance();
    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    SessionState() = default;
};

} // namespace zelmor
