#include "core/navigation/navigator_key.h"

namespace zelmor {

NavigatorKey::NavigatorKey(QObject *parent)
    : QObject(parent)
{
}

NavigatorKey &NavigatorKey::instance()
{
    static auto *key = new NavigatorKey(nullptr);
    return *key;
}

void NavigatorKey::attach(QQuickItem *navigator, QQuickItem *overlay)
{
    _navigator = navigator;
    _overlay = overlay;
    Q_EMIT changed();
}

void NavigatorKey::detach(QQuickItem *navigator)
{
    if (_navigator != navigator)
        return;
    _navigator = nullptr;
    _overlay = nullptr;
    Q_EMIT changed();
}

} // namespace zelmor
