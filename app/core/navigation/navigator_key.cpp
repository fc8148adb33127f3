/*
 * Keeps the root navigator and its overlay for the whole process and lets toasts draw into that
 * overlay. The first attach hands the notifications an object that asks the singleton for the
 * current overlay on each call, so a later attach with another overlay needs no new registration.
 * The items are held weakly and read as null once they are destroyed, even without a detach.
 */
#include "core/navigation/navigator_key.h"

#include "core/notifications/app_notifications.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace zelmor {

namespace {

// Draws the host layer into the root navigator's overlay.
class NavigatorToastOverlay final : public ToastOverlay
{
public:
    bool available() const override { return NavigatorKey::instance().overlay() != nullptr; }

    void ensureHost(AppNotifications &service) override
    {
        QQuickItem *overlay = NavigatorKey::instance().overlay();
        if (!overlay)
            return;
        // A host already in the current overlay is kept; one left in an earlier overlay is dropped
        // and built anew.
        if (_host && _host->parentItem() == overlay)
            return;
        if (_host)
            _host->deleteLater();
        QQmlEngine *engine = qmlEngine(overlay);
        if (!engine)
            return;
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Zelmor/core/notifications/ToastHost.qml")));
        QObject *made
            = component.createWithInitialProperties({ { QStringLiteral("service"), QVariant::fromValue(&service) } }, qmlContext(overlay));
        auto *host = qobject_cast<QQuickItem *>(made);
        if (!host) {
            qWarning() << "toast host could not be made:" << component.errorString();
            delete made;
            return;
        }
        // The first parent owns the host, so it dies with the overlay; the second makes it part of
        // the drawn scene.
        host->setParent(overlay);
        host->setParentItem(overlay);
        // Above every page and dialog that shares the overlay.
        host->setZ(1e6);
        _host = host;
    }

private:
    QPointer<QQuickItem> _host;
};

} // namespace

NavigatorKey::NavigatorKey(QObject *parent)
    : QObject(parent)
{ }

NavigatorKey &NavigatorKey::instance()
{
    // Never deleted, so it stays usable while static objects are torn down at exit.
    static auto *key = new NavigatorKey(nullptr);
    return *key;
}

void NavigatorKey::attach(QQuickItem *navigator, QQuickItem *overlay)
{
    _navigator = navigator;
    _overlay = overlay;
    if (!_toastsDrawnHere) {
        AppNotifications::instance().setOverlay(std::make_unique<NavigatorToastOverlay>());
        _toastsDrawnHere = true;
    }
    Q_EMIT changed();
}

void NavigatorKey::detach(QQuickItem *navigator)
{
    // A late detach must not clear a newer navigator: after attach(B), detach(A) changes nothing.
    if (_navigator != navigator)
        return;
    _navigator = nullptr;
    _overlay = nullptr;
    Q_EMIT changed();
}

} // namespace zelmor
