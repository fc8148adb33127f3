/*
 * Shows an upload's progress as a desktop notice over the session bus and passes a press of its
 * Stop button to a callback. show() starts a detached Notify call, and the id in the server's
 * answer is kept under the upload's id, so that later updates, presses and closings can be matched
 * to it. Because that answer comes late, takeDown() also leaves a mark that notify() reads when it
 * resumes.
 */
#include "core/notifications/upload_notices.h"

#include "core/async/async.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>

#include <cmath>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcUploadNotices, "zelmor.notices")
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

DesktopUploadNotices::DesktopUploadNotices(std::function<void(const QString &)> pressed, QObject *parent)
    : QObject(parent)
    , _pressed(std::move(pressed))
{
    if (!_pressed)
        throw ArgumentError(QStringLiteral("The upload notices need somewhere to send a pressed Stop."));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The SLOT strings are looked up at run time, so they must change together with the slots'
    // parameter types.
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

void DesktopUploadNotices::show(const PendingAttachment &upload, const QString &title, double howFar, const QString &stopAction)
{
    // 0.426 gives 43, and 1.7 is held to 100.
    const int percent = int(std::lround(std::clamp(howFar, 0.0, 1.0) * 100));
    // One update per whole percent: the notification server need not hear every packet.
    if (_ids.contains(upload.id) && _shownPercent.value(upload.id, -1) == percent)
        return;
    _shownPercent.insert(upload.id, percent);
    // Showing an upload again lifts an earlier take-down; with the mark left in place, notify()
    // would close the new notice as soon as it was answered.
    _takenDown.remove(upload.id);
    startDetached(notify(upload.id, title, percent, stopAction), QStringLiteral("upload notice"));
}

QCoro::Task<> DesktopUploadNotices::notify(QString uploadId, QString title, int percent, QString stopAction)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcUploadNotices) << "no session bus: the upload notice could not be shown";
        co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("value"), percent }, { QStringLiteral("transient"), true } };
    // A replaced id of 0 asks for a new notice, a known id updates that notice in place, and the
    // last 0 keeps it from expiring by itself.
    call << QStringLiteral("Zelmor") << _ids.value(uploadId, 0) << QString() << title.toHtmlEscaped()
         << QStringLiteral("Sending… %1%").arg(percent) << QStringList { stopAction, QStringLiteral("Stop") } << hints << 0;
    // The object may be destroyed during the wait, so no member may be touched before this pointer
    // is checked.
    QPointer<DesktopUploadNotices> self(this);
    const QDBusPendingReply<uint> reply = co_await bus.asyncCall(call);
    if (!self)
        co_return;
    if (reply.isError()) {
        qCWarning(lcUploadNotices) << "the desktop did not show the upload notice:" << reply.error().name();
        co_return;
    }
    _ids.insert(uploadId, reply.value());
    // Taken down while the server was still answering: close what it just showed.
    if (_takenDown.contains(uploadId))
        takeDown(uploadId);
}

void DesktopUploadNotices::takeDown(const QString &uploadId)
{
    _takenDown.insert(uploadId);
    _shownPercent.remove(uploadId);
    const uint id = _ids.take(uploadId);
    // No id is known, so there is nothing to close yet; if an answer is still due, the mark set
    // above makes notify() call back here.
    if (id == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    call << id;
    QDBusConnection::sessionBus().asyncCall(call);
}

void DesktopUploadNotices::actionInvoked(uint notificationId, const QString &actionKey)
{
    // Only the notices of this object; another program's presses are not ours to act on.
    for (auto it = _ids.cbegin(); it != _ids.cend(); ++it) {
        if (it.value() == notificationId && actionKey == QStringLiteral("send-stop:") + it.key()) {
            // The callback may lead to takeDown(), which changes _ids, so the loop must end here
            // without using the iterator again.
            _pressed(actionKey);
            return;
        }
    }
}

void DesktopUploadNotices::notificationClosed(uint notificationId, uint)
{
    // Only the id is dropped. show() skips a repeated percent only while an id is known, so its
    // next call puts up a new notice.
    for (auto it = _ids.begin(); it != _ids.end(); ++it) {
        if (it.value() == notificationId) {
            _ids.erase(it);
            return;
        }
    }
}

} // namespace zelmor
