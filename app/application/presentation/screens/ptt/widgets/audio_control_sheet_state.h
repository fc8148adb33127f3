#pragma once

#include "core/services/audio/audio_route_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// The open audio control sheet: the outputs to pick from (loaded once when it opens), the
// route choice and the notification switch, straight on the audio route controller.
class AudioControlSheetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{route, label, current}] in the controller's order; current marks every option on the
    // controller's present route.
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool notificationsSilenced READ notificationsSilenced NOTIFY changed)

public:
    explicit AudioControlSheetState(QObject *parent = nullptr);
    AudioControlSheetState(AudioRouteController &controller, QObject *parent);

    [[nodiscard]] QVariantList options() const;
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool notificationsSilenced() const { return _controller.notificationsSilenced(); }

    // Picks the option at `index`; `chosen(route)` follows once the controller applied it.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void setNotificationsSilenced(bool silenced);

Q_SIGNALS:
    void changed();
    void chosen(int route);

private:
    QCoro::Task<> load();
    QCoro::Task<> chooseAsync(AudioOutputOption option);

    AudioRouteController &_controller;
    QList<AudioOutputOption> _options;
    bool _loading = true;
};

} // namespace zelmor
