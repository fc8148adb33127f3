#include "core/notifications/system_notices.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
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
    call << QStringLiteral("Zelmor") << uint(0) << QString() << summary << plainBody(body) << QStringList() << hints
         << (urgent ? 0 : kShowForMs);
    const QDBusPendingReply<uint> reply = co_await bus.asyncCall(call);
    if (reply.isError()) {
        qCWarning(lcNotices) << "the desktop did not show the alert:" << reply.error().name();
        co_return false;
    }
    co_return true;
}

QString FreedesktopNotices::plainBody(const QString &text)
{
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

QCoro::Task<bool> SystemNotices::show(AppAlert alert)
{
    std::shared_ptr<DesktopNotices> desktop = _desktop ? _desktop : desktopSlot();
    if (!desktop)
        desktop = std::make_shared<FreedesktopNotices>();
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
