/*
 * Passes a link on to the desktop only if it meets isOpenable(), through one instance that
 * create() makes on first use and hands to every engine.
 */
#include "application/presentation/screens/gate/safe_links.h"

#include <QDesktopServices>
#include <QJSEngine>
#include <QQmlEngine>
#include <QUrl>

namespace zelmor {

SafeLinks::SafeLinks(QObject *parent)
    : QObject(parent)
{ }

SafeLinks *SafeLinks::create(QQmlEngine *, QJSEngine *)
{
    static SafeLinks *links = new SafeLinks(nullptr);
    // The static pointer outlives any engine, so the JS collector must not delete the object
    // behind it.
    QJSEngine::setObjectOwnership(links, QJSEngine::CppOwnership);
    return links;
}

bool SafeLinks::isOpenable(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !parsed.host().isEmpty();
}

bool SafeLinks::open(const QString &url) const
{
    if (!isOpenable(url))
        return false;
    return QDesktopServices::openUrl(QUrl(url.trimmed(), QUrl::StrictMode));
}

} // namespace zelmor
