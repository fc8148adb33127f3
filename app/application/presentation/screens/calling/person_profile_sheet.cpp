/*
 * Opens the sheet about one person over the window of the item that asks for it, and carries out
 * messaging and calling from there. The QML-facing methods of PersonProfileSheets start the work
 * detached or in a guarded zone, while PersonProfileSheet::open builds the sheet and completes
 * only when that object is destroyed. Messaging leaves the peer in ChatPendingTargets and unwinds
 * the router; calling goes through a launcher object kept under the item.
 */
#include "application/presentation/screens/calling/person_profile_sheet.h"

#include "application/presentation/screens/calling/call_history_controller.h"
#include "core/async/async.h"
#include "core/chat/chat_unread_store.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/navigation/app_router.h"
#include "core/navigation/navigator_key.h"
#include "core/policy/app_permissions.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace zelmor {

namespace {

const QString origin = QStringLiteral("PersonProfileSheet");

// Awaiter that always suspends and resumes the coroutine from inside the sheet's destroyed signal.
// The sheet is already being torn down by then, so code after the wait must not touch it.
struct SheetGone
{
    QObject *sheet;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> frame) const
    {
        QObject::connect(sheet, &QObject::destroyed, QCoreApplication::instance(), [frame] { frame.resume(); });
    }
    void await_resume() const noexcept { }
};

AppPermissions permissions()
{
    return AppPermissions::of(*sl().get<SharedPrefsStorageService>());
}

// The arguments are taken by value because the avatar lookup may suspend this coroutine, and
// references could dangle by then. The context is a QPointer for the same reason: if the item is
// gone after the lookup, no sheet opens.
QCoro::Task<> openPerson(QPointer<QObject> context, qint64 userId, QString name, QString subtitle, bool hasAvatar)
{
    PersonProfileSheet::Named named { {}, std::move(name), std::move(subtitle), userId };
    if (hasAvatar) {
        const std::optional<QString> address = co_await personAvatarUrl(userId);
        named.avatarUrl = address.value_or(QString());
    }
    if (!context)
        co_return;
    co_await PersonProfileSheet::open(context.data(), std::move(named));
}

} // namespace

QCoro::Task<> PersonProfileSheet::open(QObject *context, Named named)
{
    auto *item = qobject_cast<QQuickItem *>(context);
    QQmlEngine *engine = qmlEngine(context);
    if (!item || !item->window() || !engine)
        throw StateError(QStringLiteral("The person sheet needs an item shown in a window."));
    // The navigator's overlay serves only when it is in the item's own window; otherwise that
    // window's content item takes its place, so the sheet never appears in another window.
    QQuickItem *overlay = NavigatorKey::instance().overlay();
    if (!overlay || overlay->window() != item->window())
        overlay = item->window()->contentItem();
    QQmlComponent component(engine, QUrl(screenFile));
    // A component that is still loading is treated as a failure, so screenFile has to be an
    // address that loads at once, such as a local one.
    if (!component.isReady())
        throw StateError(QStringLiteral("The person sheet could not be made: ") + component.errorString());
    // The keys must match property names of the sheet's QML. "parent" sets the visual parent,
    // which is separate from the QObject parent set below.
    const QVariantMap initial {
        { QStringLiteral("parent"), QVariant::fromValue(overlay) },
        { QStringLiteral("userId"), named.userId },
        { QStringLiteral("name"), named.name },
        { QStringLiteral("avatarUrl"), named.avatarUrl },
        { QStringLiteral("subtitle"), named.subtitle },
        { QStringLiteral("context"), QVariant::fromValue(context) },
    };
    QObject *sheet = component.createWithInitialProperties(initial, qmlContext(overlay));
    if (!sheet)
        throw StateError(QStringLiteral("The person sheet could not be made: ") + component.errorString());
    // Ties the sheet's life to the overlay: if the overlay is destroyed first, the sheet goes with
    // it and the wait below still ends.
    sheet->setParent(overlay);
    // The sheet destroys itself once closed, which the engine allows only for objects it owns.
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    QMetaObject::invokeMethod(sheet, "open");
    // Resumed as the sheet goes (it destroys itself once closed); a queued wait would arrive after it.
    co_await SheetGone { sheet };
}

void PersonProfileSheet::message(qint64 userId, const QString &name)
{
    // The peer is stored before the pages are popped, so it is already there for whatever comes
    // into view. With a depth of 3, two pages are popped and the root stays.
    ChatPendingTargets::instance().setChatPeer(ChatPeer { userId, name });
    AppRouter &router = AppRouter::instance();
    while (router.depth() > 1)
        router.pop();
}

namespace {

void placeCall(QObject *context, const QString &name, qint64 userId)
{
    auto *item = qobject_cast<QQuickItem *>(context);
    QQmlEngine *engine = qmlEngine(context);
    if (!item || !engine)
        throw StateError(QStringLiteral("A call from the person sheet needs the item that raised it."));
    static const QString launcherName = QStringLiteral("person-sheet-launcher");
    // Reuses the launcher that an earlier call from the same item left behind. Only direct
    // children count, so the launcher of a nested item is not picked up.
    QObject *launcher = item->findChild<QObject *>(launcherName, Qt::FindDirectChildrenOnly);
    if (!launcher) {
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Zelmor/application/presentation/screens/calling/CallLauncher.qml")));
        if (!component.isReady())
            throw StateError(QStringLiteral("The call launcher could not be made: ") + component.errorString());
        launcher = component.createWithInitialProperties(
            { { QStringLiteral("parent"), QVariant::fromValue(item) }, { QStringLiteral("objectName"), launcherName } }, qmlContext(item));
        if (!launcher)
            throw StateError(QStringLiteral("The call launcher could not be made: ") + component.errorString());
        // findChild walks QObject children and not visual ones, so without this the next call
        // would make a second launcher. It also ends the launcher together with the item.
        launcher->setParent(item);
    }
    // QML functions with untyped parameters are registered as taking QVariant, and invokeMethod
    // matches on argument types, hence the explicit QVariant arguments.
    QMetaObject::invokeMethod(launcher, "confirmAndCall", Q_ARG(QVariant, name), Q_ARG(QVariant, userId));
}

} // namespace

void PersonProfileSheets::call(QObject *context, const QString &name, qint64 userId)
{
    GuardedZone::run([&] { placeCall(context, name, userId); }, origin);
}

PersonProfileSheets::PersonProfileSheets(QObject *parent)
    : QObject(parent)
{ }

PersonProfileSheets *PersonProfileSheets::create(QQmlEngine *, QJSEngine *)
{
    return new PersonProfileSheets(nullptr);
}

bool PersonProfileSheets::mayMessage()
{
    const AppPermissions perms = permissions();
    return perms.chatTab() && perms.privateSend();
}

bool PersonProfileSheets::mayCall()
{
    return permissions().callStart();
}

void PersonProfileSheets::openPerson(QObject *context, qint64 userId, const QString &name, const QString &subtitle, bool hasAvatar)
{
    // The qualifier reaches the free coroutine, which this member of the same name would otherwise
    // hide.
    startDetached(zelmor::openPerson(QPointer<QObject>(context), userId, name, subtitle, hasAvatar), origin);
}

void PersonProfileSheets::open(QObject *context, const QVariantMap &named)
{
    // Named is filled by position, so this order must follow its fields. A missing key gives an
    // empty string, or 0 for the user id.
    PersonProfileSheet::Named values { named.value(QStringLiteral("avatarUrl")).toString(), named.value(QStringLiteral("name")).toString(),
        named.value(QStringLiteral("subtitle")).toString(), named.value(QStringLiteral("userId")).toLongLong() };
    startDetached(PersonProfileSheet::open(context, std::move(values)), origin);
}

} // namespace zelmor
