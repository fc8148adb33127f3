/*
 * Drives the Me tab: it reads the user card from the local store and the own-profile facts, and
 * turns calls from QML into detached coroutines for accounts, pictures and sign-out. Profile
 * changes, role changes and a new frame all lead to rebuild(), which also starts the avatar
 * request. The coroutines copy the shared services they need before waiting, then test a QPointer
 * to the controller, since the tab may be gone by then. A new picture travels from choice sheet to
 * file dialog, crop sheet and upload, with a signal to QML between the steps. Members are used
 * without locks, so calls belong on the controller's own thread.
 */
#include "application/presentation/screens/ptt/me_tab_controller.h"

#include "application/presentation/screens/ptt/ptt_home_shell.h"
#include "application/presentation/screens/settings/sheets/about_you_sheet_state.h"
#include "application/presentation/screens/settings/sheets/avatar_choice_sheet_state.h"
#include "application/presentation/screens/settings/sheets/picture_crop_sheet_state.h"
#include "application/presentation/widgets/prompts/prompts.h"
#include "core/account/my_account.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/account_scope/session_keys.h"
#include "core/async/async.h"
#include "core/config/server_choice_keys.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/localization/ptt_localizations.h"
#include "core/media/person_picture_store.h"
#include "core/navigation/app_router.h"
#include "core/notifications/app_notifications.h"
#include "core/notifications/toast_utils.h"
#include "core/profile/customer_profile_service.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QFile>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QUrl>

#include <functional>

namespace zelmor {

namespace {
Q_LOGGING_CATEGORY(lcMe, "zelmor.me")

const QString origin = QStringLiteral("MeTab");

// A missing key and a value of blanks both come back empty, so callers need a single isEmpty()
// test before they choose a fallback.
QString storedText(const SharedPrefsStorageService &prefs, const QString &key)
{
    return prefs.getStringValue(key).value_or(QString()).trimmed();
}

QString guestWord()
{
    return LocalizationScope::instance().text(QStringLiteral("ptt.guest"));
}

// A top-level route whose screen is part of this build.
bool routeBuilt(const QString &name)
{
    // A route can be listed while its screen is not compiled in, so the name alone is not enough:
    // the screen must also exist among the Qt resources.
    for (const RouteDef &route : AppRouteConfig::routes()) {
        if (route.name == name)
            return QFile::exists(QStringLiteral(":/Zelmor/") + route.screen);
    }
    return false;
}

// The steps of a sign-out, run as one task under the holding card.
QCoro::Task<SignOutOutcome> runSignOut(std::shared_ptr<MeTabAccounts> accounts)
{
    // The shared pointer is a by-value parameter, so the coroutine frame itself keeps the accounts
    // object alive until the sequence ends.
    co_return co_await accounts->signOut();
}
} // namespace

MeTabController::Dependencies MeTabController::productionDependencies()
{
    // The store and the accounts object are shared, while router and toasts are plain pointers to
    // singletons that the controller must not delete.
    Dependencies deps;
    deps.prefs = sl().get<SharedPrefsStorageService>();
    deps.accounts = std::make_shared<MeTabAccounts>(MeTabAccounts::productionDependencies());
    deps.router = &AppRouter::instance();
    deps.toasts = &AppNotifications::instance();
    return deps;
}

MeTabController::MeTabController(QObject *parent)
    : MeTabController(productionDependencies(), parent)
{ }

MeTabController::MeTabController(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , _deps(std::move(dependencies))
{
    // This must come before the first rebuild(), which dereferences the store without a check.
    // Later methods rely on it too and use the router and toasts directly.
    if (!_deps.prefs || !_deps.accounts || !_deps.router || !_deps.toasts)
        throw StateError(QStringLiteral("The Me tab is missing one of its services."));
    // The whole card follows the own-profile signal and the own facts.
    connect(&OwnProfileSignal::instance(), &OwnProfileSignal::notified, this, &MeTabController::rebuild);
    connect(&MyAccount::instance(), &MyAccount::changed, this, &MeTabController::rebuild);
    // No frame is set yet, so the role and team texts go in empty here; setFrame() runs the
    // rebuild again once they can be read.
    rebuild();
}

MeTabController::~MeTabController()
{
    // ~QObject would cut this connection too, but only after this class's members are destroyed.
    // Cutting it here keeps the lambda from reaching them in between.
    QObject::disconnect(_noticesWatch);
}

void MeTabController::setFrame(PttHomeShellState *frame)
{
    if (_frame == frame)
        return;
    // Without this the former frame would go on triggering rebuilds. Disconnecting an empty
    // connection, as on the first call, does nothing.
    QObject::disconnect(_frameRole);
    _frame = frame;
    if (frame)
        _frameRole = connect(frame, &PttHomeShellState::roleChanged, this, &MeTabController::rebuild);
    // Runs for a null frame as well, so that the old frame's role and team texts leave the card.
    // It comes before frameChanged, whose listeners then find the card already up to date.
    rebuild();
    Q_EMIT frameChanged();
}

void MeTabController::setShown(bool shown)
{
    if (_shown == shown)
        return;
    _shown = shown;
    Q_EMIT shownChanged();
}

// Works in two stages: the card and the kept picture are read and announced at once, then
// loadAvatarAddress() fetches the addresses and announces the picture a second time. The former
// server address stays in place until that answer arrives.
void MeTabController::rebuild()
{
    const SharedPrefsStorageService &prefs = *_deps.prefs;
    QString pageName = storedText(prefs, PttSessionKeys::displayName);
    if (pageName.isEmpty())
        pageName = guestWord();
    _card = meCardFacts(
        MeOwnFacts::of(MyAccount::instance()), pageName, _frame ? _frame->roleText() : QString(), _frame ? _frame->teamText() : QString());
    // The stored name already fell back to the guest word, but the facts may yield another name.
    // This second test keeps the card's name from being empty whatever they give.
    if (_card.name.isEmpty())
        _card.name = guestWord();
    _connection.clear();
    for (const QString &key : { PttSessionKeys::activeChannelName, PttSessionKeys::roomName, ServerChoiceKeys::activeConnectionCode }) {
        // The first of the three that is stored wins, even when another one says more.
        if (const auto value = prefs.getStringValue(key)) {
            // Presence decides, not content: if the channel name is stored as blanks and the room
            // name is "Ops", the label becomes empty and "Ops" is not looked at.
            _connection = value->trimmed();
            break;
        }
    }
    // An absent key gives an empty optional, which never equals a string, so a device without the
    // entry counts as not logged in.
    _loggedIn = prefs.getStringValue(SessionKeys::authMode) == QStringLiteral("logged_in");
    Q_EMIT cardChanged();
    _onThisDevice = ownPictureOnThisDevice(OwnPictureKept::read(prefs));
    // A preset is drawn from its address, which is asked for below.
    _presetKey = _onThisDevice.kind == OwnPictureSource::Kind::preset ? _onThisDevice.value : QString();
    // At this point the value is a preset's key, not something that can be drawn. It is moved to
    // _presetKey and emptied here, so that QML does not take the key for a picture source while
    // the address is being fetched.
    if (!_presetKey.isEmpty())
        _onThisDevice.value.clear();
    Q_EMIT pictureChanged();
    startDetached(loadAvatarAddress(), origin);
}

// Gives QML a stable word for the enum. The initial leaves the switch and shares the final return,
// so a value outside the enum also ends up as "initial".
QString MeTabController::keptKind() const
{
    switch (_onThisDevice.kind) {
    case OwnPictureSource::Kind::file:
        return QStringLiteral("file");
    case OwnPictureSource::Kind::bytes:
        return QStringLiteral("bytes");
    case OwnPictureSource::Kind::preset:
        return QStringLiteral("preset");
    case OwnPictureSource::Kind::initial:
        break;
    }
    return QStringLiteral("initial");
}

QCoro::Task<> MeTabController::loadAvatarAddress()
{
    QPointer<MeTabController> self(this);
    // Numbers the requests so that only the newest may write. If two rebuilds start asks 1 and 2
    // and the answer to 1 arrives last, 1 no longer equals _avatarAsk and is dropped.
    const int ask = ++_avatarAsk;
    // The service is built on a reference to this store, so the frame holds a share of it. Being
    // declared first, it is also destroyed after the service.
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    CustomerProfileService service(*prefs);
    std::optional<QString> address;
    // A preset the device keeps is drawn from its own address; the server's picture goes over it.
    std::optional<QString> presetAddress;
    // Copied before the first wait, because a rebuild during the wait may replace _presetKey.
    const QString presetKey = _presetKey;
    const qint64 userId = MyAccount::instance().userId();
    // An id below 1 means there is no user to ask about; the address then stays unset and ends up
    // empty.
    if (userId >= 1)
        address = co_await service.avatarUrl(userId);
    // A request that has been overtaken skips its second query. The order of the tests matters:
    // self has to be checked before the member _avatarAsk is read.
    if (self && ask == _avatarAsk && !presetKey.isEmpty())
        presetAddress = co_await service.presetImageUrl(presetKey);
    if (!self || ask != _avatarAsk)
        co_return;
    // No answer clears the former address, so that an earlier picture does not stay drawn over the
    // kept one.
    _avatarAddress = address.value_or(QString());
    if (!presetKey.isEmpty()) {
        // Without an address the preset cannot be drawn: the initial stands in.
        if (presetAddress)
            _onThisDevice.value = *presetAddress;
        else
            _onThisDevice = {};
    }
    Q_EMIT pictureChanged();
}

void MeTabController::loadAccounts()
{
    startDetached(loadAccountsAsync(), origin);
}

QCoro::Task<> MeTabController::loadAccountsAsync()
{
    QPointer<MeTabController> self(this);
    std::shared_ptr<MeTabAccounts> accounts = _deps.accounts;
    const std::optional<QString> activeId = CustomerAccountScope::activeAccountId(*_deps.prefs);
    const QList<AccountProfileEntity> kept = co_await accounts->signedInAccounts();
    const QHash<QString, QString> labels = accounts->hostLabels();
    // Leaving here keeps the former rows and the loading flag as they were.
    if (!self || !_shown)
        co_return;
    // Holds the signed-in accounts even when no rows are shown: with one account _kept has one
    // entry and _accounts none, with two both have two. _account() searches this list, not the
    // rows.
    _kept = kept;
    _accounts.clear();
    // A single account (the active one, as a rule) needs no list.
    if (kept.size() >= 2) {
        for (const AccountProfileEntity &account : kept) {
            // Labels may be incomplete after a failure, so a server without one is shown by its
            // id.
            const QString hostLabel = labels.value(account.serverId, account.serverId);
            _accounts.append(QVariantMap {
                { QStringLiteral("id"), account.id },
                { QStringLiteral("name"), account.displayName },
                { QStringLiteral("initial"), accountInitial(account.displayName) },
                { QStringLiteral("email"), accountEmailLine(account) },
                { QStringLiteral("connection"), connectionUrlLabel(account.connectionCode, account.host, hostLabel) },
                { QStringLiteral("active"), activeId && *activeId == account.id },
            });
        }
    }
    _accountsLoading = false;
    Q_EMIT accountsChanged();
}

// Returns a copy rather than a pointer into _kept, because a reload during a caller's wait
// replaces that list.
std::optional<AccountProfileEntity> MeTabController::_account(const QString &id) const
{
    for (const AccountProfileEntity &account : _kept) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

void MeTabController::switchAccount(const QString &accountId)
{
    startDetached(switchAccountAsync(accountId), origin);
}

// The id is taken by value: the QML call that passed the string has returned long before the
// coroutine finishes.
QCoro::Task<> MeTabController::switchAccountAsync(QString accountId)
{
    QPointer<MeTabController> self(this);
    const auto account = _account(accountId);
    if (!account)
        throw ArgumentError(QStringLiteral("No such saved account."), accountId, QStringLiteral("accountId"));
    std::shared_ptr<MeTabAccounts> accounts = _deps.accounts;
    AppRouter *router = _deps.router;
    AppNotifications *toasts = _deps.toasts;
    const std::optional<QString> refused = co_await accounts->switchTo(*account);
    if (refused) {
        // The flags stay as they were and so does the tab: the user sees why.
        if (self && _shown)
            toasts->error(*refused, QStringLiteral("switch-account"));
        co_return;
    }
    // The frame is refreshed even when the tab is hidden, since the active account has changed
    // either way; only the navigation needs the tab on screen.
    if (self)
        _refreshConnection();
    if (self && _shown)
        router->go(QStringLiteral("entry"));
}

QString MeTabController::removeQuestion(const QString &accountId) const
{
    const auto account = _account(accountId);
    return QStringLiteral("Remove ") + (account ? account->displayName : QString())
        + QStringLiteral(" from this device? You can sign in again later.");
}

void MeTabController::removeAccount(const QString &accountId)
{
    startDetached(removeAccountAsync(accountId), origin);
}

QCoro::Task<> MeTabController::removeAccountAsync(QString accountId)
{
    QPointer<MeTabController> self(this);
    std::shared_ptr<MeTabAccounts> accounts = _deps.accounts;
    if (!co_await accounts->remove(accountId))
        throw StateError(QStringLiteral("Saved accounts cannot be removed in this build: no account repository."));
    if (!self)
        co_return;
    _refreshConnection();
    // Reloading replaces both _kept and the rows. When only one account is left, the rows become
    // empty and the section disappears.
    co_await loadAccountsAsync();
}

void MeTabController::addAccount()
{
    // The channel is left even if the tab is no longer shown; only the navigation after it depends
    // on that.
    if (_deps.accounts)
        _deps.accounts->leaveChannel();
    if (_shown)
        _deps.router->go(QStringLiteral("server_setup"), { { QStringLiteral("add"), QStringLiteral("1") } });
}

void MeTabController::signOut(QQuickItem *context)
{
    startDetached(confirmAndSignOut(context), origin);
}

// Asks first, then runs the sequence, then reports. The item, the tab and its visibility are
// tested after each of the first two waits, because the dialog and the holding card both need a
// live item to open over.
QCoro::Task<> MeTabController::confirmAndSignOut(QQuickItem *context)
{
    QPointer<MeTabController> self(this);
    QPointer<QQuickItem> where(context);
    std::shared_ptr<MeTabAccounts> accounts = _deps.accounts;
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    AppRouter *router = _deps.router;
    AppNotifications *toasts = _deps.toasts;

    const QString serverId = CustomerAccountScope::activeServerId(*prefs);
    // Only whether this list is empty matters: it tells the dialog if another account on the same
    // server is signed in here.
    const auto others = co_await accounts->signedInAccountsExcept(CustomerAccountScope::activeAccountIdForServer(*prefs, serverId));
    if (!self || !_shown || !where)
        co_return;
    QString label = storedText(*prefs, PttSessionKeys::displayName);
    if (label.isEmpty())
        label = QStringLiteral("this account");
    const bool confirmed = co_await confirmSignOut(where, label, !others.isEmpty());
    if (!confirmed || !self || !_shown || !where)
        co_return;

    // bind_front hands the accounts object over as an argument, which is copied into the frame of
    // runSignOut. The captures of a coroutine lambda would instead live in the closure and end
    // with it, even while the coroutine is suspended.
    std::function<QCoro::Task<SignOutOutcome>()> sequence = std::bind_front(&runSignOut, accounts);
    auto holding = runWhileHolding<SignOutOutcome>(where, std::move(sequence));
    const SignOutOutcome outcome = co_await std::move(holding);

    // From here on only what was taken before the wait is used: the tab may be gone.
    const bool stillShown = self && self->_shown;
    // With the limit struck and the tab gone, the ending passes without toast or navigation. The
    // other endings still show their toast when the tab is gone.
    if (outcome.ending == SignOutEnding::clearedByLimit && !stillShown)
        co_return;
    if (outcome.ending != SignOutEnding::clearedByLimit && self)
        self->_refreshConnection();
    // Both toasts use the same key. An unreachable server is a warning and not an error, because
    // the sign-out on this device has taken place.
    if (outcome.serverUnreachable)
        toasts->warning(signedOutUnreachable, signOutKey);
    else
        toasts->success(signedOut, signOutKey, QStringLiteral("logout"));
    // A handover goes to "entry" only if the tab is still shown. The other endings go to server
    // setup and ask for the frame instead, so a hidden tab does not stop them.
    if (outcome.ending == SignOutEnding::handedOver) {
        if (stillShown)
            router->go(QStringLiteral("entry"));
        co_return;
    }
    // The frame's add-server action: server setup, while the frame is still there.
    if (self && self->_frame)
        router->go(QStringLiteral("server_setup"));
}

void MeTabController::openSettings()
{
    _openRoute(QStringLiteral("settings"), QStringLiteral("App Settings"));
}

void MeTabController::openCallHistory()
{
    _openRoute(QStringLiteral("call_history"), QStringLiteral("Call history"));
}

void MeTabController::openNotices()
{
    _deps.router->push(QStringLiteral("notices"));
    // When the notices page is closed, the frame asks for the unread notices again.
    QObject::disconnect(_noticesWatch);
    // Stack changes are ignored while the path still starts with "/notices", so a deeper page such
    // as "/notices/7" does not count as closing. The first other path cuts the watch and refreshes
    // once; reopening the page replaces the watch rather than adding a second.
    _noticesWatch = connect(_deps.router, &AppRouter::stackChanged, this, [this] {
        if (QUrl(_deps.router->location()).path().startsWith(QStringLiteral("/notices")))
            return;
        QObject::disconnect(_noticesWatch);
        if (_frame)
            _frame->refreshUnreadNotices();
    });
}

void MeTabController::reportAnswered(const QVariant &sent)
{
    // A QML undefined arrives as an invalid variant and null as a null one. Both have to be sorted
    // out before toBool(), which would turn them into false and show the failure toast.
    if (!_shown || !sent.isValid() || sent.isNull())
        return;
    if (sent.toBool())
        _deps.toasts->success(reportSent, reportKey);
    else
        _deps.toasts->error(reportFailed, reportKey);
}

void MeTabController::editProfile()
{
    const MyAccount &own = MyAccount::instance();
    AboutYouSheetState::Inputs inputs { _card.name, _card.handle, _card.roleLabel, _card.teamLabel, own.bio() };
    // The controller is the parent, so the sheet is deleted with it at the latest. The lambdas
    // hold a QPointer because the sheet may go earlier.
    auto *sheet = new AboutYouSheetState(_deps.prefs, std::move(inputs), this);
    QPointer<AboutYouSheetState> kept(sheet);
    connect(sheet, &AboutYouSheetState::answered, this, [this, kept](bool saved) {
        if (!kept)
            return;
        if (saved)
            startDetached(aboutYouAnswered(kept->result()), origin);
    });
    // Both signals lead to the same handler, and each reads the result at the moment it fires.
    // Passing it by value lets the handler go on after the sheet is gone.
    connect(sheet, &AboutYouSheetState::tookChanges, this, [this, kept] {
        if (kept)
            startDetached(aboutYouAnswered(kept->result()), origin);
    });
    Q_EMIT aboutYouSheetOpened(sheet);
}

void MeTabController::changePicture()
{
    auto *sheet = new AvatarChoiceSheetState(_deps.prefs, this);
    connect(sheet, &AvatarChoiceSheetState::answered, this,
        [this](const QVariant &choice) { startDetached(choiceAnswered(AvatarChoice::fromVariant(choice)), origin); });
    Q_EMIT choiceSheetOpened(sheet);
}

QCoro::Task<> MeTabController::choiceAnswered(std::optional<AvatarChoice> choice)
{
    QPointer<MeTabController> self(this);
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    if (!choice)
        co_return;
    // Applied with an empty key means the change has already been made, so nothing is stored here;
    // the picture store and the profile signal are only told about it.
    if (choice->applied && choice->key.isEmpty()) {
        // Another own picture in use, one deleted, or the picture made visible.
        PersonPictureStore::instance().somebodyChangedTheirPicture(MyAccount::instance().userId());
        OwnProfileSignal::instance().changed();
        _refreshConnection();
        co_return;
    }
    // A preset is stored on the device and announced even if the tab goes away during the write;
    // the toast and the frame refresh need the tab.
    if (!choice->ownPicture) {
        co_await keepOwnPreset(*prefs, choice->key);
        OwnProfileSignal::instance().changed();
        if (!self || !_shown)
            co_return;
        _toast(QStringLiteral("Profile picture updated"), QStringLiteral("check"), QStringLiteral("own-picture"));
        _refreshConnection();
        co_return;
    }
    if (_shown)
        Q_EMIT pictureFileAsked();
}

void MeTabController::pictureFileChosen(const QUrl &file)
{
    startDetached(readPickedPicture(file.isLocalFile() ? file.toLocalFile() : file.toString()), origin);
}

QCoro::Task<> MeTabController::readPickedPicture(QString path)
{
    QPointer<MeTabController> self(this);
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    QByteArray bytes;
    if (!path.trimmed().isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    // A blank path, a file that cannot be opened and an empty file all arrive here without bytes
    // and share one message.
    if (bytes.isEmpty()) {
        if (_shown)
            _toast(QStringLiteral("Could not read the selected picture"), QStringLiteral("error"), QStringLiteral("own-picture"));
        co_return;
    }
    if (!_shown)
        co_return;
    CustomerProfileService service(*prefs);
    const std::optional<AvatarChoices> situation = co_await service.wholeProfile();
    if (!self || !_shown)
        co_return;
    // Without an answer from the service the picture is treated as not reviewed and the button
    // says "Save". The flag is captured below, so the crop answer follows what the button
    // promised.
    const bool reviewed = situation && situation->reviewRequired;
    auto *sheet = new PictureCropSheetState(bytes, reviewed ? QStringLiteral("Send for checking") : QStringLiteral("Save"), this);
    connect(sheet, &PictureCropSheetState::answered, this,
        [this, reviewed](const QByteArray &png) { startDetached(cropAnswered(png, reviewed), origin); });
    Q_EMIT cropSheetOpened(sheet);
}

QCoro::Task<> MeTabController::cropAnswered(QByteArray png, bool reviewed)
{
    QPointer<MeTabController> self(this);
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    if (png.isEmpty())
        co_return;
    // A picture that needs checking is not kept on the device at this stage, so the card does not
    // show it before it has been accepted.
    if (!reviewed)
        co_await keepOwnPicture(*prefs, png, Clock::instance().nowUtc().toMSecsSinceEpoch());
    OwnProfileSignal::instance().changed();
    if (!self)
        co_return;
    _refreshConnection();
    if (_shown)
        startDetached(uploadAvatar(png), origin);
}

QCoro::Task<> MeTabController::uploadAvatar(QByteArray png)
{
    QPointer<MeTabController> self(this);
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    CustomerProfileService service(*prefs);
    // The cut-out is a PNG with clear corners, and the server is told it gets a JPEG.
    const std::optional<QByteArray> jpeg = co_await ownPictureJpeg(png);
    AvatarUploadOutcome outcome;
    // If the conversion fails nothing is sent, and the default outcome goes on to choose the
    // toast.
    if (jpeg)
        outcome = co_await service.uploadAvatarForOutcome(*jpeg);
    // The server may hold a picture for checking although none was expected when the crop sheet
    // opened. The copy that cropAnswered() kept is then removed again, whether or not the tab is
    // still there.
    if (outcome.sent && outcome.pending) {
        co_await forgetOwnPictureFile(*prefs);
        OwnProfileSignal::instance().changed();
        if (self)
            _refreshConnection();
    }
    if (!self || !_shown)
        co_return;
    const OwnPictureToast toast = uploadToast(outcome, LocalizationScope::instance().text(QStringLiteral("ptt.pictureWaiting")));
    _toast(toast.text, toast.icon, QStringLiteral("own-picture"));
    // Only a picture already in force reaches this: the picture store is told to renew it, and
    // rebuild() asks for the server's address again. A pending one has been dealt with above.
    if (outcome.sent && !outcome.pending) {
        PersonPictureStore::instance().somebodyChangedTheirPicture(MyAccount::instance().userId());
        rebuild();
    }
}

void MeTabController::lookAtMyPicture()
{
    startDetached(lookAtMyPictureAsync(), origin);
}

QCoro::Task<> MeTabController::lookAtMyPictureAsync()
{
    QPointer<MeTabController> self(this);
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    CustomerProfileService service(*prefs);
    const std::optional<AvatarChoices> situation = co_await service.wholeProfile();
    if (!self || !_shown)
        co_return;
    QStringList addresses;
    if (situation) {
        // The loop waits once per picture but touches only locals, so a single test of the tab
        // after all the waits is enough. Pictures without an address are left out.
        for (const MyPicture &picture : situation->pictures) {
            const std::optional<QString> address = co_await service.myPictureUrl(picture.id);
            if (address)
                addresses.append(*address);
        }
    }
    const qint64 userId = MyAccount::instance().userId();
    // With no own picture to show, the server's current avatar is tried instead; if that has no
    // address either, the viewer is not opened.
    if (addresses.isEmpty() && userId > 0) {
        const std::optional<QString> address = co_await service.avatarUrl(userId);
        if (address)
            addresses.append(*address);
    }
    if (!self || !_shown || addresses.isEmpty())
        co_return;
    Q_EMIT picturesToLookAt(
        addresses, _card.name, situation && situation->waiting() ? QStringLiteral("One is with an operator") : QString());
}

QCoro::Task<> MeTabController::aboutYouAnswered(std::optional<AboutYouResult> result)
{
    QPointer<MeTabController> self(this);
    std::shared_ptr<SharedPrefsStorageService> prefs = _deps.prefs;
    if (!result || !result->changedAnything())
        co_return;
    // The server took the change: the store and the signal follow whether or not the tab is
    // still there.
    if (result->nameApplied)
        co_await prefs->setStringValue(PttSessionKeys::displayName, result->displayName);
    // Comes after the name is written, because the signal leads to rebuild(), which reads the
    // display name from the store.
    OwnProfileSignal::instance().changed();
    if (!self || !_shown)
        co_return;
    if (const auto toast = aboutYouToast(*result)) {
        // The toast utility's way: the kind follows from the words.
        const QString text = toast->localised ? LocalizationScope::instance().text(toast->text) : toast->text;
        AppNotifications::Options options;
        options.type = ToastUtils::inferType(text);
        options.icon = toast->icon;
        _deps.toasts->show(text, options);
    }
    // After the frame that shows the toast.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested again because the call is queued and the tab may be hidden by then. With the
            // controller as its context, Qt drops the call if the controller is destroyed first.
            if (_shown)
                _refreshConnection();
        },
        Qt::QueuedConnection);
}

void MeTabController::_toast(const QString &text, const QString &icon, const QString &key)
{
    // The toast utility's way: the kind follows from the words.
    AppNotifications::Options options;
    // Since the kind is derived from the text, rewording a message can change how its toast looks.
    options.type = ToastUtils::inferType(text);
    options.icon = icon;
    options.dedupeKey = key;
    _deps.toasts->show(text, options);
}

void MeTabController::_openRoute(const QString &name, const QString &what)
{
    // Tested before the push, so a tile whose screen is not compiled in gives a message instead of
    // an empty page.
    if (!routeBuilt(name)) {
        _notInThisBuild(what);
        return;
    }
    _deps.router->push(name);
}

void MeTabController::_notInThisBuild(const QString &what)
{
    qCWarning(lcMe) << what << "is not in this build";
    _deps.toasts->error(what + QStringLiteral(" is not in this build."), QStringLiteral("not-in-this-build"));
}

void MeTabController::_refreshConnection()
{
    // The QPointer turns null when the frame is destroyed, so callers may come here after a wait
    // without testing the frame themselves.
    if (_frame)
        _frame->refreshConnection();
}

} // namespace zelmor
