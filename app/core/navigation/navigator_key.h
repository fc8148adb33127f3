#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace zelmor {

// The root navigator, as far as other parts need it: the item pages are shown in, and the overlay
// above it into which floating layers (toasts) are inserted. Both are absent until the root view
// has built its navigator.
class NavigatorKey : public QObject
{
    Q_OBJECT
public:
    static NavigatorKey &instance();

    void attach(QQuickItem *navigator, QQuickItem *overlay);
    void detach(QQuickItem *navigator);

    [[nodiscard]] QQuickItem *navigator() const { return _navigator; }
    [[nodiscard]] QQuickItem *overlay() const { return _overlay; }

Q_SIGNALS:
    void changed();

private:
    explicit NavigatorKey(QObject *parent);
    QPointer<QQuickItem> _navigator;
    QPointer<QQuickItem> _overlay;
    // The process-wide toasts draw into this overlay from the first attach on.
    bool _toastsDrawnHere = false;
};

} // namespace zelmor
