#pragma once

// Opening a message's attachment: the file is fetched by the application with the session in a
// header (the address with the token is never handed to another program), saved under a cleaned
// name in the received folder, and that file is opened. A file its sender marked view-only goes
// to a private temporary file, removed when the opener goes. A file that could run a program
// (a launcher, a script, an executable) is kept where it was saved and not handed to the desktop.
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelmor {

class SharedPrefsStorageService;

// What became of an attachment: handed to a program, kept unopened because it could run one, or
// not fetched or not taken. `path` names the saved file when there is one.
struct AttachmentOpened
{
    enum class How { opened, keptUnopened, failed };
    How how = How::failed;
    QString path;

    explicit operator bool() const { return how == How::opened; }
};

// The desktop may run such a file instead of showing it: by its name, its content or its exec bit.
bool mayLaunchSomething(const QString &path);

class AttachmentOpener
{
public:
    // Opens a local file in the desktop's program for it; false when none took it.
    using Launch = std::function<bool(const QString &path)>;

    AttachmentOpener(std::shared_ptr<SharedPrefsStorageService> prefs, Launch launch, QString receivedFolder = defaultReceivedFolder());
    ~AttachmentOpener();
    AttachmentOpener(const AttachmentOpener &) = delete;
    AttachmentOpener &operator=(const AttachmentOpener &) = delete;

    // "Zelmor/received" under the documents folder.
    static QString defaultReceivedFolder();
    // The desktop's handler for local files.
    static Launch desktopLaunch();

    // Fetches the attachment at `address` (a path under the customer API) and opens the saved
    // file. `name` is cleaned before it names a file.
    QCoro::Task<AttachmentOpened> open(QString name, qint64 messageId, QString address, bool viewOnly = false);

    // A name in the folder not taken yet: "a.pdf", then "a (2).pdf", "a (3).pdf"…
    static QString freeNameIn(const QString &folder, const QString &name);

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    Launch _launch;
    QString _received;
    QStringList _viewOnlyFiles;
};

} // namespace zelmor
