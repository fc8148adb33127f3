#pragma once

#include <QList>
#include <QString>

namespace zelmor {

enum class AppCapabilityArea { people, chat, talk, map, calls, profile };
enum class AppCapabilityStanding { allowed, blocked, justGranted, justRemoved };

struct AppCapability
{
    QString key;
    QString title;
    QString description;
    QString icon;
    AppCapabilityArea area = AppCapabilityArea::people;
};

struct AppCapabilityStatus
{
    AppCapability capability;
    AppCapabilityStanding standing = AppCapabilityStanding::allowed;

    [[nodiscard]] bool isOn() const { return standing == AppCapabilityStanding::allowed || standing == AppCapabilityStanding::justGranted; }
    [[nodiscard]] bool changed() const
    {
        return standing == AppCapabilityStanding::justGranted || standing == AppCapabilityStanding::justRemoved;
    }
};

// What the operator lets this account do, and what changed since the user last looked. The
// account capabilities service owns the catalogue and registers the ledger in the locator.
class AppCapabilityLedger
{
public:
    virtual ~AppCapabilityLedger() = default;
    // One status per catalogue capability, in catalogue order.
    virtual QList<AppCapabilityStatus> statuses() = 0;
    virtual void markSeen() = 0;
};

} // namespace zelmor
