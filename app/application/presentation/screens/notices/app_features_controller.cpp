/*
 * Takes a one-time snapshot of the account's standing and app capabilities for a screen to show.
 * The constructor does all the work: it reads the ledger and the account, counts and groups the
 * rows, and only then marks everything as seen. That order matters, as the change marks have to be
 * read before they are cleared.
 */
#include "application/presentation/screens/notices/app_features_controller.h"

#include "core/account/my_account.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/permissions/app_capability_ledger.h"
#include "core/storage_services/shared_prefs_storage_service.h"

namespace zelmor {

namespace {

// The switch has no default, so a compiler can warn when a new area lacks a word; a value outside
// the enum gives an empty string.
QString areaWord(AppCapabilityArea area)
{
    switch (area) {
    case AppCapabilityArea::people:
        return QStringLiteral("people");
    case AppCapabilityArea::chat:
        return QStringLiteral("chat");
    case AppCapabilityArea::talk:
        return QStringLiteral("talk");
    case AppCapabilityArea::map:
        return QStringLiteral("map");
    case AppCapabilityArea::calls:
        return QStringLiteral("calls");
    case AppCapabilityArea::profile:
        return QStringLiteral("profile");
    }
    return {};
}

// The tag is set only for a capability just granted or just removed, and is empty for other
// standings.
QVariantMap row(const AppCapabilityStatus &status)
{
    const QString tag = status.standing == AppCapabilityStanding::justGranted ? QStringLiteral("new")
        : status.standing == AppCapabilityStanding::justRemoved               ? QStringLiteral("removed")
                                                                              : QString();
    return { { QStringLiteral("key"), status.capability.key }, { QStringLiteral("title"), status.capability.title },
        { QStringLiteral("description"), status.capability.description }, { QStringLiteral("icon"), status.capability.icon },
        { QStringLiteral("on"), status.isOn() }, { QStringLiteral("tag"), tag } };
}

} // namespace

AppFeaturesController::AppFeaturesController(QObject *parent)
    : QObject(parent)
{
    if (!sl().isRegistered<CapabilityStatusSource>()) {
        // A constructor made by QML must not throw: the zone reports the missing service.
        GuardedZone::report(
            std::make_exception_ptr(StateError(QStringLiteral("No capability ledger is registered."))), QStringLiteral("app_features"));
        // Leaves before anything is read or marked as seen.
        return;
    }
    auto ledger = sl().get<CapabilityStatusSource>();
    auto &prefs = *sl().get<SharedPrefsStorageService>();
    const QList<AppCapabilityStatus> statuses = ledger->statuses();
    MyAccount &me = MyAccount::instance();
    _rank = me.rank();
    // Off a team, the rank is 0 and the name empty, whatever the account still holds.
    _teamRank = me.onATeam() ? me.teamRank() : 0;
    _teamName = me.onATeam() ? me.team() : QString();
    _standingChanged = me.hasNews(prefs);

    _total = int(statuses.size());
    for (const AppCapabilityStatus &s : statuses) {
        if (s.isOn())
            ++_onCount;
        // A changed capability is listed here and again in its area's group below.
        if (s.changed())
            _changed.append(row(s));
    }
    // This list fixes the order of the groups, and an area without capabilities still gets a group
    // with empty rows. A new area has to be added here too, or its rows count in the total but
    // appear in no group.
    for (AppCapabilityArea area : { AppCapabilityArea::people, AppCapabilityArea::chat, AppCapabilityArea::talk, AppCapabilityArea::map,
             AppCapabilityArea::calls, AppCapabilityArea::profile }) {
        QVariantList rows;
        for (const AppCapabilityStatus &s : statuses)
            if (s.capability.area == area)
                rows.append(row(s));
        _groups.append(QVariantMap { { QStringLiteral("area"), areaWord(area) }, { QStringLiteral("rows"), rows } });
    }
    // What this opening shows stays on screen; the marks clear for the next one.
    ledger->markSeen();
    me.markSeen(prefs);
}

} // namespace zelmor
