#pragma once

#include "core/sos/sos_countdown_store.h"
#include "core/time/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The SOS countdown screen: a stored countdown the user can still cancel; at zero the live SOS
// screen takes its place.
class SosScreenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The whole seconds shown: the "sos_timer" setting at first, then the seconds that remain.
    Q_PROPERTY(int seconds READ seconds NOTIFY secondsChanged)

public:
    explicit SosScreenController(QObject *parent = nullptr);
    ~SosScreenController() override;

    [[nodiscard]] int seconds() const { return _seconds; }

    // Runs after the screen's first frame.
    Q_INVOKABLE void start();
    // The cancel button.
    Q_INVOKABLE void cancelAndClose();

    // The countdown length in seconds for a "sos_timer" value: 5 when unset or not a whole
    // number, held within 5..60.
    static int countdownLength(const std::optional<QString> &setting);

Q_SIGNALS:
    void secondsChanged();
    // Where the screen goes: "ptt" (SOS not allowed), "sos_speak" (replacing this screen) or
    // "close" (back to the screen below, else "ptt").
    void leave(const QString &where);

private:
    QCoro::Task<> _startCountdown();
    void _syncCountdown();
    QCoro::Task<> _navigateToNextScreen();
    QCoro::Task<> _cancelAndClose();

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    SosCountdownStore _store;
    int _seconds = 5;
    std::unique_ptr<Ticker> _tick;
    // Set by cancel and when the screen goes.
    bool _closing = false;
    // A countdown is stored for this screen (the feature is allowed and start() ran).
    bool _counting = false;
    // The stored countdown was cleared by the natural end or by cancel.
    bool _settled = false;
    bool _appQuitting = false;
    std::optional<SosCountdownState> _active;
};

} // namespace zelmor
