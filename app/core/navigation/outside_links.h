#pragma once

#include <QUrl>

namespace zelmor {

class AppNotifications;

// How a link leaves the application.
class LinkOpener
{
public:
    virtual ~LinkOpener();
    // Whether something took the address; may throw when asking fails.
    virtual bool open(const QUrl &address) = 0;
    // Whether something is there to open the address's scheme, where the desktop can tell.
    virtual bool canOpen(const QUrl &address);
};

// The desktop's URL handlers (QDesktopServices).
class DesktopLinkOpener final : public LinkOpener
{
public:
    bool open(const QUrl &address) override;
    // Web and mail addresses always; any other scheme when the desktop names a default handler
    // for it (xdg-mime): the desktop's opener would start even with nobody to take the address.
    bool canOpen(const QUrl &address) override;
};

// Opens a link from a message in an outside application; a refusal is told to the user as an
// error toast.
bool openTheLink(const QString &text);
bool openTheLink(const QString &text, LinkOpener &opener, AppNotifications &toasts);

} // namespace zelmor
