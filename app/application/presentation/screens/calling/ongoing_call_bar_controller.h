#pragma once

#include "core/time/clock.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

namespace zelmor {

class OngoingCall;

// What the ongoing-call bar shows of the call in progress, redrawn every second while it runs.
class OngoingCallBarController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // An answered call that is not over.
    Q_PROPERTY(bool shown READ shown NOTIFY viewChanged)
    Q_PROPERTY(QString title READ title NOTIFY viewChanged)
    Q_PROPERTY(QString clock READ clock NOTIFY viewChanged)

public:
    explicit OngoingCallBarController(QObject *parent = nullptr);
    OngoingCallBarController(OngoingCall &ongoing, Clock &clock, QObject *parent = nullptr);
    ~OngoingCallBarController() override;

    [[nodiscard]] bool shown() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString clock() const;
    // Ends the call (not waited for).
    Q_INVOKABLE void hangUp();

Q_SIGNALS:
    void viewChanged();

private:
    OngoingCall &_ongoing;
    std::unique_ptr<Ticker> _ticker;
    bool _wasShown = false;
};

} // namespace zelmor
