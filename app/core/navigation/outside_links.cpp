#include "core/navigation/outside_links.h"

#include "core/chat/message_bodies.h"
#include "core/chat/message_text.h"
#include "core/notifications/app_notifications.h"

#include <QDesktopServices>

namespace zelmor {

LinkOpener::~LinkOpener() = default;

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
