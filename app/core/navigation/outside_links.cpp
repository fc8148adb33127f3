/*
 * Hands links from messages to the desktop. The short openTheLink supplies the desktop opener and
 * the process-wide toasts to the longer one, which checks the text, tries to open the address and
 * turns a refusal or failure into a toast and false. It does not ask canOpen first; that is a
 * separate question for callers.
 */
#include "core/navigation/outside_links.h"

#include "core/chat/message_bodies.h"
#include "core/chat/message_text.h"
#include "core/notifications/app_notifications.h"

#include <QDesktopServices>
#include <QProcess>
#include <QRegularExpression>

namespace zelmor {

LinkOpener::~LinkOpener() = default;

bool LinkOpener::canOpen(const QUrl &)
{
    // An opener that cannot tell counts as able; subclasses override this when they can find out.
    return true;
}

bool DesktopLinkOpener::canOpen(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return true;
    // The scheme goes to the tool as one argument, never through a shell.
    if (scheme.isEmpty() || !QRegularExpression(QStringLiteral("^[a-z][a-z0-9+.-]*$")).match(scheme).hasMatch())
        return false;
    QProcess query;
    query.start(
        QStringLiteral("xdg-mime"), { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme });
    // Blocks the calling thread for up to two seconds. A tool that cannot be started also ends
    // here. After the kill, the short wait lets the process end before its QProcess object is
    // destroyed.
    if (!query.waitForFinished(2000)) {
        query.kill();
        query.waitForFinished(500);
        return false;
    }
    // Empty output means no default handler, even when the exit code is 0.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

bool DesktopLinkOpener::open(const QUrl &address)
{
    return QDesktopServices::openUrl(address);
}

bool openTheLink(const QString &text)
{
    DesktopLinkOpener desktop;
    return openTheLink(text, desktop, AppNotifications::instance());
}

bool openTheLink(const QString &text, LinkOpener &opener, AppNotifications &toasts)
{
    // A message may carry any scheme; only web pages and mail leave the application.
    const QUrl address(WordsAndLinks::addressOf(text), QUrl::StrictMode);
    if (!isOpenableLink(text)) {
        toasts.error(QStringLiteral("That is not an address this can open."));
        return false;
    }
    try {
        if (opener.open(address))
            return true;
        toasts.error(QStringLiteral("Nothing on this device opens links."));
    } catch (const std::exception &) {
        toasts.error(QStringLiteral("That link could not be opened."));
    }
    return false;
}

} // namespace zelmor
