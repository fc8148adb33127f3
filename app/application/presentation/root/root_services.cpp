#include "application/presentation/root/root_services.h"
#include "core/config/server_selectors.h"

#include "core/async/async.h"
#include "core/auth/session_state.h"
#include "core/config/bootstrap_route_guard.h"
#include "core/config/global_config.h"
#include "core/database/local_store.h"
#include "core/di/service_locator.h"
#include "core/navigation/app_router.h"
#include "core/navigation/stored_route_guard.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/reporting/client_error_reporter.h"

#include <QVariantMap>

namespace zelmor {
namespace {

QCoro::Task<> sendReport(std::shared_ptr<ClientErrorReporter> reporter, std::exception_ptr error, QStringList stack, QString source)
{
    co_await reporter->captureError(error, std::move(stack), false, std::move(source));
}

} // namespace

RootServices RootServices::production()
{
    RootServices s;
    // SocketBloc, MessageBloc, MapBloc, ParticipantsBloc and ChannelListBloc join here, taken
    // from the locator's factories, when their parts land.
    s.takeStateHolders = [] { return std::vector<std::shared_ptr<QObject>>{}; };

    // The fixed start order. A service that is not part of the application yet keeps its place
    // as a comment; its part replaces the comment with its call.
    s.startOrder = {
        // {"LiveEventNotifier.start", ...},
        // {"Reachability.start", ...},                 alert centre and wake catch-up
        // {"BlockedUsers.refresh", ...},
        // {"GlobalPreparedMessages.load", ...},
        // {"PreparedMessagesSettings.load", ...},
        // {"OperatorPreparedMessages.start", ...},
        // {"GroupChats.start", ...},
        // {"SessionKeeper.start", ...},                with prefs
        // {"ComingAndGoing.noteOpened", ...},          then watchForLeaving, on the reporter for prefs
        // {"MyAccount.start", ...},                    with prefs
        // {"DirectoryWatch.start", ...},               with prefs
        // {"VideoQuality.begin", ...},                 with prefs
        // {"AppPermissionsController.start", ...},     fetch: channel sync, then the capability snapshot
        // {"AccountLiveLink.start", ...},              signedIn: secure "api_token" non-blank
        // {"AppPermissionsController.stopWhenLost", ...}, "whisper" -> SocketService.endPttWhispering
        // {"PttSessionServiceController.initializeActionBridge", ...}, onAction -> the root view
        // {"VoicePlayback.start", ...},                nothing to do on this build
    };

    // The redirect reads the stored sign-in, and runs again whenever the sign-in changes.
    if (sl().isRegistered<SharedPrefsStorageService>()) {
        auto guard = std::make_shared<StoredRouteGuard>(prefs());
        guard->setRoutableSignedInAccount([] { return BootstrapRouteGuard::hasRoutableSignedInAccount(prefs()); });
        guard->setClearStaleSignIn([](bool clearSecureSession) {
            startDetached(BootstrapRouteGuard::clearStaleSignIn(prefs(), clearSecureSession), QStringLiteral("route_guard"));
        });
        AppRouter::instance().setGuard(guard);
        QObject::connect(&SessionState::instance(), &SessionState::changed, &AppRouter::instance(), &AppRouter::refresh,
                         Qt::UniqueConnection);
    }

    s.initDeferred = [] { return GlobalConfig::initDeferred(); };
    // Opens the local database in the background after the first frame; a failed open is
    // remembered by the store and reported to whoever needs the database.
    s.warmUpLocalStore = [] {
        if (sl().isRegistered<LocalStore>())
            sl().get<LocalStore>()->warmUp();
    };
    s.go = [](const QString &route, const QVariantMap &query) { AppRouter::instance().go(route, query); };
    s.parseImport = [](const QString &link) -> std::optional<ImportedProfileLink> {
        const auto parsed = CustomerProfileImportParser::tryParse(QUrl(link));
        if (!parsed)
            return std::nullopt;
        return ImportedProfileLink{parsed->value, parsed->source};
    };
    s.captureError = [](std::exception_ptr error, const QString &source) {
        if (!sl().isRegistered<ClientErrorReporter>())
            return;
        startDetached(sendReport(sl().get<ClientErrorReporter>(), error, GuardedZone::captureStack(), source),
                      QStringLiteral("root_view"));
    };
    return s;
}

} // namespace zelmor
