/*
 * Carries a call for help from the question to the voice note. askForHelp() asks first, then finds
 * a position through whereTheyAre(), sends the call and finally starts the recording through a
 * handler that setHelpVoiceNote() must have installed beforehand. A missing position does not hold
 * the call back; it goes out without one.
 */
#include "application/presentation/screens/chat/widgets/ask_for_help.h"

#include "core/account/my_account.h"
#include "core/async/async.h"
#include "core/chat/customer_chat_service.h"
#include "core/helper/errors/errors.h"
#include "core/notifications/app_notifications.h"
#include "core/permissions/platform_permissions.h"
#include "core/services/location/device_position.h"
#include "core/time/clock.h"
#include "observability/reporting/coming_and_going.h"

namespace zelmor {

namespace {

// Held in a function so that it exists from its first use, whichever of the setter and the readers
// comes first.
HelpVoiceNote &voiceNote()
{
    static HelpVoiceNote note;
    return note;
}

QDateTime fixTime(const DevicePosition &position, Clock &clock)
{
    // A fix without a valid time is stamped with the current time; both cases come out in UTC.
    return position.at.isValid() ? position.at.toUTC() : clock.nowUtc();
}

} // namespace

HelpAsker::~HelpAsker() = default;

void setHelpVoiceNote(HelpVoiceNote note)
{
    voiceNote() = std::move(note);
}

bool helpVoiceNoteIsSet()
{
    return bool(voiceNote());
}

// Tries the device's last known position, then the last recorded place, and then a fresh fix,
// which replaces the earlier find if it arrives. Errors from the device or the permission check
// are swallowed, so the worst result is an empty position rather than a call for help that fails.
QCoro::Task<WhereTheyAre> whereTheyAre(std::shared_ptr<SharedPrefsStorageService> prefs, std::reference_wrapper<Clock> clock)
{
    WhereTheyAre found;
    try {
        const auto last = co_await withTimeout(
            DevicePositionSource::instance().lastKnown(), lastKnownWaitMs, clock.get(), QStringLiteral("last known position"));
        if (last)
            found = WhereTheyAre { fixTime(*last, clock), last->latitude, last->longitude, false };
    } catch (...) { }
    // The recorded place is consulted only if the device gave nothing, and it counts only when
    // both coordinates are present.
    if (!found.lat) {
        const ComingAndGoing::Place place = ComingAndGoing::lastKnownPlace(*prefs);
        if (place.latitude && place.longitude)
            found = WhereTheyAre { place.at, place.latitude, place.longitude, false };
    }
    try {
        PermissionStatus status = co_await PlatformPermissions::status(Permission::locationWhenInUse);
        // A plain denial is followed by one request; a permanent one is not asked about again. If
        // it is still refused, the older position is returned and marked as not live.
        if (status == PermissionStatus::denied)
            status = co_await PlatformPermissions::request(Permission::locationWhenInUse);
        if (status == PermissionStatus::denied || status == PermissionStatus::permanentlyDenied)
            co_return found;
        // The wait for a fresh fix depends on whether there is already a position to fall back on.
        const qint64 limit = found.lat ? freshFixAfterFoundMs : freshFixWaitMs;
        const auto fresh = co_await withTimeout(
            DevicePositionSource::instance().current(int(limit)), limit, clock.get(), QStringLiteral("fresh position"));
        if (fresh)
            co_return WhereTheyAre { fixTime(*fresh, clock), fresh->latitude, fresh->longitude, true };
    } catch (...) { }
    co_return found;
}

QVariantMap helpQuestion(const QString &where)
{
    return {
        { QStringLiteral("title"), QStringLiteral("Ask for help?") },
        { QStringLiteral("lines"),
            QStringList { QStringLiteral("Everybody in ") + where
                    + QStringLiteral(" is told at once, and their phones ring even with the app closed."),
                QStringLiteral("Where you are goes with it. Only the people who run this conversation, and anybody above you allowed to "
                               "see it, can read that."),
                QStringLiteral("The next minute is recorded and sent by itself. You can stop it early.") } },
        { QStringLiteral("reject"), QStringLiteral("Cancel") },
        { QStringLiteral("accept"), QStringLiteral("Ask for help") },
    };
}

QCoro::Task<> askForHelp(
    HelpAsker &asker, std::shared_ptr<SharedPrefsStorageService> prefs, HelpTarget target, std::reference_wrapper<Clock> clock)
{
    // Taken before the first wait and passed on as a guarded pointer, because the screen may be
    // gone by the time the voice note starts.
    QPointer<QObject> screen(asker.askerObject());
    const bool yes = co_await asker.askAboutHelp(helpQuestion(target.where));
    if (!yes)
        co_return;
    // Comes after the confirmation, so that cancelling neither looks up a position nor brings up a
    // permission request.
    const WhereTheyAre where = co_await whereTheyAre(prefs, clock);

    CustomerChatService chat(prefs);
    HelpCall call;
    call.groupId = target.groupId;
    call.latitude = where.lat;
    call.longitude = where.lng;
    call.callerName = MyAccount::instance().displayName();
    call.positionAt = where.at;
    call.positionIsLive = where.live;
    call.recipientId = target.recipientId;
    const SosSent sent = co_await chat.callForHelp(target.scope, call);
    // A call that was not sent ends here, so no recording is started for it.
    if (!sent.ok) {
        AppNotifications::instance().warning(
            QStringLiteral("That could not be sent. Try again, or call on a channel."), {}, QStringLiteral("error"));
        co_return;
    }
    // The call has already gone out at this point, so the person is told so before the missing
    // handler is raised as an error.
    if (!voiceNote()) {
        AppNotifications::instance().success(QStringLiteral("Help asked for."), {}, QStringLiteral("sos"));
        throw StateError(QStringLiteral("The voice note after a call for help is not wired."));
    }
    // Made before the wait: GCC 12 destroys a braced temporary inside a co_await twice.
    HelpVoiceNoteRequest request { prefs, sent.id, screen, target.scope };
    QCoro::Task<bool> note = voiceNote()(std::move(request));
    const bool started = co_await std::move(note);
    // The plain confirmation appears only when no recording started, so that the person still
    // learns that the call was sent.
    if (!started)
        AppNotifications::instance().success(QStringLiteral("Help asked for."), {}, QStringLiteral("sos"));
}

} // namespace zelmor
