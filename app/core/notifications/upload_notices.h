#pragma once

// The sending notice of an upload on the desktop: a freedesktop notification that follows the
// upload's progress and carries a Stop action.
#include "core/chat/sends_in_flight.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>

namespace zelmor {

class DesktopUploadNotices final : public QObject, public UploadNotices
{
    Q_OBJECT
public:
    // `pressed` gets the action of a pressed notice ("send-stop:" + id).
    explicit DesktopUploadNotices(std::function<void(const QString &actionId)> pressed, QObject *parent = nullptr);

    void show(const PendingAttachment &upload, const QString &title, double howFar, const QString &stopAction) override;
    void takeDown(const QString &uploadId) override;

private Q_SLOTS:
    void actionInvoked(uint notificationId, const QString &actionKey);
    void notificationClosed(uint notificationId, uint reason);

private:
    QCoro::Task<> notify(QString uploadId, QString title, int percent, QString stopAction);
    std::function<void(const QString &)> _pressed;
    QHash<QString, uint> _ids; // upload id → the server's notification id
    QHash<QString, int> _shownPercent;
    QSet<QString> _takenDown;
};

} // namespace zelmor
