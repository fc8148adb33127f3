/*
 * Shows alerts and notices with buttons through the desktop's notification service on the session
 * bus. SystemNotices picks the desktop to use and passes alerts on to it. For a notice with
 * buttons, the id the server returns is registered with one process-wide listener, which matches
 * later button signals to the stored callback until the notice is closed.
 */
#include "core/notifications/system_notices.h"

#include "core/helper/errors/errors.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QHash>
#include <QLoggingCategory>
#include <QVariantMap>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcNotices, "zelmor.notices")

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// How long the notification server shows an alert; -1 would leave it to the server.
constexpr int kShowForMs = 10'000;
} // namespace

DesktopNotices::~DesktopNotices() = default;

QCoro::Task<bool> FreedesktopNotices::notify(QString summary, QString body, bool urgent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcNotices) << "no session bus: the alert could not be shown on the desktop";
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // Urgency 2 is "critical": the server keeps it until the user dismisses it.
    const QVariantMap hints { { QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgent ? 2 : 1) } };
    // The arguments follow the order of Notify: application name, id to replace (0 for a new
    // notice), icon, summary, body, actions, hints, timeout. A timeout of 0 means the notice does
    // not expire, so an urgent alert stays while others get 10000 ms.
    call << QStringLiteral("Zelmor") << uint(0) << QString() << summary << plainBody(body) << QStringList() << hints
         << (urgent ? 0 : kShowForMs);
    const QDBusPendingReply<uint> reply = co_await bus.asyncCall(call);
    if (reply.isError()) {
        qCWarning(lcNotices) << "the desktop did not show the alert:" << reply.error().name();
        co_return false;
    }
    co_return true;
}

// The co_return after the throw makes this a coroutine, so the error travels in the task and
// surfaces where it is awaited.
QCoro::Task<std::optional<uint>> DesktopNotices::notifyWithActions(
    QString, QString, QList<QPair<QString, QString>>, std::function<void(QString)>)
{
    throw StateError(QStringLiteral("This desktop cannot show notices with buttons."));
    co_return std::nullopt;
}

void DesktopNotices::close(uint)
{
    throw StateError(QStringLiteral("This desktop cannot close notices."));
}

namespace {

// The bus tells every client of every button pressed; this keeps the presses of our own notices.
class FreedesktopPresses : public QObject
{
    Q_OBJECT
public:
    static FreedesktopPresses &instance()
    {
        static FreedesktopPresses presses;
        return presses;
    }
    void expect(uint id, std::function<void(QString)> pressed)
    {
        if (!_listening) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            // The flag takes the result of this connection, so after a failure the next notice
            // tries again, while a success keeps the signals from being connected twice.
            _listening = bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
            bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
        }
        _pressed.insert(id, std::move(pressed));
    }
    void forget(uint id) { _pressed.remove(id); }

private Q_SLOTS:
    void actionInvoked(uint id, const QString &key)
    {
        // The callback is copied out before it runs, because it may close its own notice, which
        // removes the entry from the hash. An id that is not ours yields an empty function and is
        // ignored.
        const auto callback = _pressed.value(id);
        if (callback)
            callback(key);
    }
    // Frees the callback, with whatever it captured, once the server reports the notice gone for
    // any reason.
    void closed(uint id, uint) { _pressed.remove(id); }

private:
    bool _listening = false;
    QHash<uint, std::function<void(QString)>> _pressed;
};

} // namespace

QCoro::Task<std::optional<uint>> FreedesktopNotices::notifyWithActions(
    QString summary, QString body, QList<QPair<QString, QString>> actions, std::function<void(QString)> pressed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcNotices) << "no session bus: the notice could not be shown on the desktop";
        co_return std::nullopt;
    }
    QStringList words;
    // The server expects keys and labels in one flat list, alternating: the pairs (yes, Accept)
    // and (no, Decline) become yes, Accept, no, Decline.
    for (const auto &[key, label] : std::as_const(actions))
        words << key << label;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints { { QStringLiteral("urgency"), QVariant::fromValue<uchar>(2) } };
    call << QStringLiteral("Zelmor") << uint(0) << QString() << summary << plainBody(body) << words << hints << 0;
    const QDBusPendingReply<uint> reply = co_await bus.asyncCall(call);
    if (reply.isError()) {
        qCWarning(lcNotices) << "the desktop did not show the notice:" << reply.error().name();
        co_return std::nullopt;
    }
    // Registration has to wait for the reply, since the server chooses the id by which presses are
    // matched.
    FreedesktopPresses::instance().expect(reply.value(), std::move(pressed));
    co_return reply.value();
}

void FreedesktopNotices::close(uint id)
{
    // Forgotten first, and even without a bus, so no press arriving after this call reaches the
    // callback.
    FreedesktopPresses::instance().forget(id);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    call << id;
    // The reply is not awaited, so a failure to close goes unreported.
    bus.asyncCall(call);
}

QString FreedesktopNotices::plainBody(const QString &text)
{
    // Servers may read the body as markup, so "a < b" is sent as "a &lt; b" and shows as written.
    // The summary is plain text by the specification and goes unescaped.
    return text.toHtmlEscaped();
}

namespace {
std::shared_ptr<DesktopNotices> &desktopSlot()
{
    static std::shared_ptr<DesktopNotices> desktop;
    return desktop;
}
} // namespace

SystemNotices::SystemNotices(std::shared_ptr<DesktopNotices> desktop, QObject *parent)
    : QObject(parent)
    , _desktop(std::move(desktop))
{ }

SystemNotices &SystemNotices::instance()
{
    static SystemNotices notices(nullptr);
    return notices;
}

void SystemNotices::setDesktopForTests(std::shared_ptr<DesktopNotices> desktop)
{
    desktopSlot() = std::move(desktop);
}

std::shared_ptr<DesktopNotices> SystemNotices::desktop()
{
    // A desktop given to the constructor wins over the one in the shared slot; with neither, a new
    // FreedesktopNotices is made for the call, which works because the callbacks live in the
    // process-wide listener.
    std::shared_ptr<DesktopNotices> desktop = _desktop ? _desktop : desktopSlot();
    return desktop ? desktop : std::make_shared<FreedesktopNotices>();
}

QCoro::Task<bool> SystemNotices::show(AppAlert alert)
{
    // This local share keeps the desktop alive while the coroutine is suspended, even if the slot
    // is replaced meanwhile.
    std::shared_ptr<DesktopNotices> desktop = this->desktop();
    co_return co_await desktop->notify(alert.title, alert.body, alert.kind == AlertKind::emergency);
}

void SystemNotices::setLastPressed(const QString &payload)
{
    _lastPressed = payload;
    Q_EMIT lastPressedChanged();
}

PhoneWake &PhoneWake::instance()
{
    static PhoneWake wake;
    return wake;
}

} // namespace zelmor

#include "system_notices.moc"
