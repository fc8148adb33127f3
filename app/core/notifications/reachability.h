#pragma once

#include <QObject>

#include <memory>

namespace zelmor {

class AlertCentre;
class SharedPrefsStorageService;

// Makes sure the user hears about alerts: starts the alert centre, catches up missed wake events
// at start and on every return to the foreground, and tells the centre whether the app is on
// screen.
class Reachability : public QObject
{
    Q_OBJECT
public:
    explicit Reachability(AlertCentre &centre, QObject *parent = nullptr);
    static Reachability &instance();

    // By the composition root, before start: the preferences that keep the wake cursor.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);

    // Start and resume catch up on missed wake events: each throws StateError when nothing was
    // attached.
    void start();
    void resumed();
    void backgrounded();
    void makeSureThisDeviceIsReachable();
    [[nodiscard]] bool isStarted() const { return _started; }

private:
    void catchUp();

    AlertCentre &_centre;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    bool _started = false;
};

} // namespace zelmor
