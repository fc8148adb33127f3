#pragma once

#include <QObject>

namespace zelmor {

class AlertCentre;

// Makes sure the user hears about alerts: starts the alert centre, catches up missed wake events
// at start and on every return to the foreground, and tells the centre whether the app is on
// screen.
class Reachability : public QObject
{
    Q_OBJECT
public:
    explicit Reachability(AlertCentre &centre, QObject *parent = nullptr);
    static Reachability &instance();

    void start();
    void resumed();
    void backgrounded();
    void makeSureThisDeviceIsReachable();
    [[nodiscard]] bool isStarted() const { return _started; }

private:
    void catchUp();

    AlertCentre &_centre;
    bool _started = false;
};

} // namespace zelmor
