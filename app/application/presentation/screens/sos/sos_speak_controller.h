#pragma once

#include "core/services/location/device_position.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;
class SosSession;

// The live SOS screen: raises the SOS when first shown, shares the user's position once, and
// ends the SOS when the user asks, when the screen goes, or when the client quits.
class SosSpeakScreenController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SosSpeakController)
    // A position was found and is shown.
    Q_PROPERTY(bool hasPosition READ hasPosition NOTIFY positionChanged)
    Q_PROPERTY(double latitude READ latitude NOTIFY positionChanged)
    Q_PROPERTY(double longitude READ longitude NOTIFY positionChanged)

public:
    explicit SosSpeakScreenController(QObject *parent = nullptr);
    ~SosSpeakScreenController() override;

    [[nodiscard]] bool hasPosition() const { return _position.has_value(); }
    [[nodiscard]] double latitude() const { return _position ? _position->latitude : 0; }
    [[nodiscard]] double longitude() const { return _position ? _position->longitude : 0; }

    // Runs after the screen's first frame.
    Q_INVOKABLE void start();
    // The end button and the back action.
    Q_INVOKABLE void closeSOS();

    static constexpr int positionTimeLimitMs = 6000;

Q_SIGNALS:
    void positionChanged();
    // "ptt" (SOS not allowed) or "close" (back to the screen below, else "ptt").
    void leave(const QString &where);

private:
    QCoro::Task<> _raise();
    QCoro::Task<> _locateSelf();
    void _endOnce();

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<SosSession> _session;
    std::optional<DevicePosition> _position;
    // The SOS was raised by this screen and not ended yet.
    bool _live = false;
    bool _started = false;
};

} // namespace zelmor
