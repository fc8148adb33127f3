#pragma once

#include "core/notifications/app_alert.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

#include <memory>
#include <optional>

namespace zelmor {

// The desktop's own notifications. The program uses freedesktop notifications over the session
// bus; tests give a recorder.
class DesktopNotices
{
public:
    virtual ~DesktopNotices();
    // True once the notification server took it; false when there is none or it refused.
    virtual QCoro::Task<bool> notify(QString summary, QString body, bool urgent) = 0;
    // A notice that stays until closed, with buttons (key, label); `pressed` gets the key of the
    // button pressed ("default" for the notice itself). None when the desktop did not show it.
    // A desktop without buttons throws StateError.
    virtual QCoro::Task<std::optional<uint>> notifyWithActions(
        QString summary, QString body, QList<QPair<QString, QString>> actions, std::function<void(QString)> pressed);
    virtual void close(uint id);
};

// org.freedesktop.Notifications on the session bus.
class FreedesktopNotices final : public DesktopNotices
{
public:
    QCoro::Task<bool> notify(QString summary, QString body, bool urgent) override;
    QCoro::Task<std::optional<uint>> notifyWithActions(
        QString summary, QString body, QList<QPair<QString, QString>> actions, std::function<void(QString)> pressed) override;
    void close(uint id) override;
    // The body as the notification server reads it: servers may take markup there, and the
    // server's alert text is plain text, so its markup characters are escaped.
    static QString plainBody(const QString &text);
};

// The operating-system notices: an alert shown while the window is hidden or minimised. The
// upload progress notices and unread clearing of phone platforms have nothing to do here.
class SystemNotices : public QObject
{
    Q_OBJECT
public:
    explicit SystemNotices(std::shared_ptr<DesktopNotices> desktop, QObject *parent = nullptr);
    static SystemNotices &instance();

    void start() { _started = true; }
    [[nodiscard]] bool isStarted() const { return _started; }
    // True when the desktop showed it.
    QCoro::Task<bool> show(AppAlert alert);

    // The payload of the last pressed notice ("" when it had none).
    [[nodiscard]] std::optional<QString> lastPressed() const { return _lastPressed; }
    void setLastPressed(const QString &payload);

    // The desktop notices in use: the test's, else the session bus's.
    [[nodiscard]] std::shared_ptr<DesktopNotices> desktop();

    // Tests: the desktop notices behind the process-wide instance (nullptr restores the bus).
    static void setDesktopForTests(std::shared_ptr<DesktopNotices> desktop);

Q_SIGNALS:
    void lastPressedChanged();

private:
    std::shared_ptr<DesktopNotices> _desktop;
    bool _started = false;
    std::optional<QString> _lastPressed;
};

// Push wake-ups: nothing delivers them on the desktop, so there is nothing to register.
class PhoneWake
{
public:
    static PhoneWake &instance();
    QCoro::Task<> start() { co_return; }
};

} // namespace zelmor
