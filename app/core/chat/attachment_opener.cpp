/*
 * Downloads an attachment, writes it to disk and decides whether the desktop may open it. open()
 * takes one of two routes to a saved file: a temporary one for view-only attachments, listed for
 * removal by the destructor, or a new file in the received folder under a name from freeNameIn().
 * Both routes then meet at mayLaunchSomething(), and only a file that passes it reaches the launch
 * callback. The result tells opened, kept or failed, with the path when a file was saved for the
 * user.
 */
#include "core/chat/attachment_opener.h"

#include "core/chat/chat_send_results.h"
#include "core/helper/errors/errors.h"
#include "core/network/customer_api_client.h"
#include "core/network/http_client.h"
#include "core/network/http_types.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

namespace zelmor {

bool mayLaunchSomething(const QString &path)
{
    static const QStringList launchingSuffixes { QStringLiteral("desktop"), QStringLiteral("appimage"), QStringLiteral("sh"),
        QStringLiteral("bash"), QStringLiteral("zsh"), QStringLiteral("csh"), QStringLiteral("ksh"), QStringLiteral("fish"),
        QStringLiteral("py"), QStringLiteral("pyw"), QStringLiteral("pl"), QStringLiteral("rb"), QStringLiteral("php"),
        QStringLiteral("js"), QStringLiteral("jar"), QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("exe"),
        QStringLiteral("msi"), QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("com"), QStringLiteral("ps1"),
        QStringLiteral("vbs"), QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("flatpakref"), QStringLiteral("snap") };
    static const QStringList launchingTypes { QStringLiteral("application/x-desktop"), QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"), QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/vnd.appimage"), QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-java-archive"), QStringLiteral("application/x-executable-script"), QStringLiteral("text/x-python"),
        QStringLiteral("text/x-perl"), QStringLiteral("application/x-perl"), QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-php"), QStringLiteral("application/javascript"), QStringLiteral("text/javascript") };
    const QFileInfo info(path);
    // suffix() is the part after the last dot, so "report.pdf.SH" is caught by "sh" whatever its
    // case.
    if (info.isExecutable() || launchingSuffixes.contains(info.suffix(), Qt::CaseInsensitive))
        return true;
    // The name and the content both: a script named "notes.txt" still starts with "#!".
    const QMimeDatabase types;
    // Either guess is enough: an executable renamed to "photo.png" has a harmless extension but is
    // still recognised by its content.
    for (const QMimeType &type :
        { types.mimeTypeForFile(path, QMimeDatabase::MatchExtension), types.mimeTypeForFile(path, QMimeDatabase::MatchContent) }) {
        for (const QString &launching : launchingTypes) {
            // inherits() is also true for types derived from a listed one, so the list need not
            // name each variant.
            if (type.inherits(launching))
                return true;
        }
    }
    // Catches scripts whose interpreter has no type in the list above.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

AttachmentOpener::AttachmentOpener(std::shared_ptr<SharedPrefsStorageService> prefs, Launch launch, QString receivedFolder)
    : _prefs(std::move(prefs))
    , _launch(std::move(launch))
    , _received(std::move(receivedFolder))
{
    // open() uses both without checking again, and calling an empty std::function would throw.
    if (!_prefs || !_launch)
        throw ArgumentError(QStringLiteral("The attachment opener needs the preferences and a way to open files."));
}

AttachmentOpener::~AttachmentOpener()
{
    // Removed this late because the program that was handed the file may still be reading it after
    // the launch returns.
    for (const QString &path : std::as_const(_viewOnlyFiles))
        QFile::remove(path);
}

QString AttachmentOpener::defaultReceivedFolder()
{
    // Only builds the path; open() creates the folder when it first saves there.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Zelmor/received");
}

AttachmentOpener::Launch AttachmentOpener::desktopLaunch()
{
    // True means the request was handed over or the opener process started, not that the file was
    // shown.
    return [](const QString &path) {
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            return true;
        // A platform plugin without desktop services (offscreen, some minimal sessions): the
        // desktop's own opener, given the saved file as one argument.
        return QProcess::startDetached(QStringLiteral("xdg-open"), { path });
    };
}

QString AttachmentOpener::freeNameIn(const QString &folder, const QString &name)
{
    const QString clean = cleanAttachmentName(name);
    const QFileInfo info(clean);
    // Numbers go before the last suffix: "a.tar.gz" becomes "a.tar (2).gz". A name such as
    // ".profile" has an empty base name, so all of it serves as the stem and gives ".profile (2)".
    const QString stem = info.completeBaseName().isEmpty() ? clean : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() || info.completeBaseName().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = clean;
    // The answer holds only for the moment of the check, which is why open() still creates the
    // file as new only.
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + candidate); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    return candidate;
}

QCoro::Task<AttachmentOpened> AttachmentOpener::open(QString name, qint64, QString address, bool viewOnly)
{
    // Only paths of the customer API: another origin would get the session header.
    const QUrl url(address);
    // A default AttachmentOpened means failed with an empty path.
    if (address.isEmpty() || !url.isRelative())
        co_return AttachmentOpened {};
    HttpOptions options;
    options.responseType = HttpResponseType::bytes;
    options.receiveTimeoutMs = 120'000;
    HttpResponse answer;
    try {
        const auto client = CustomerApiClient::instance().clientFor(*_prefs);
        // Only the path part is requested: for "/files/7?x=1" that is "/files/7", so a query in
        // the address is not sent on.
        answer = co_await client->get(url.path(), {}, options);
    } catch (const std::exception &) {
        co_return AttachmentOpened {};
    }

    QString path;
    if (viewOnly) {
        // Private to the user (0600), with an unpredictable name; removed when the opener goes.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zelmor-view-XXXXXX-") + cleanAttachmentName(name));
        // The QTemporaryFile is destroyed at the end of this block, before the launch below; with
        // automatic removal the file would be gone by then. The cleaned name ends the template so
        // that the suffix survives for choosing a program.
        file.setAutoRemove(false);
        if (!file.open() || file.write(answer.body) != answer.body.size())
            co_return AttachmentOpened {};
        path = file.fileName();
        // Listed before the launch check, so a view-only file that is kept unopened is removed by
        // the destructor as well.
        _viewOnlyFiles << path;
    } else {
        if (!QDir().mkpath(_received))
            co_return AttachmentOpened {};
        // Opened as new only: an existing file is never written over, even by a race.
        for (int attempt = 0; attempt < 100 && path.isEmpty(); ++attempt) {
            // If another program takes "a.pdf" between the check and the open, the open fails and
            // the next round tries "a (2).pdf". The limit of 100 rounds also ends the loop when
            // the folder cannot be written to.
            const QString candidate = _received + QLatin1Char('/') + freeNameIn(_received, name);
            QFile file(candidate);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (file.write(answer.body) != answer.body.size()) {
                    // A partly written file would otherwise stay in the folder under the
                    // attachment's real name.
                    file.remove();
                    co_return AttachmentOpened {};
                }
                path = candidate;
            }
        }
        if (path.isEmpty())
            co_return AttachmentOpened {};
    }
    // Both file objects have gone out of scope here, so the file is closed before it is inspected
    // or opened. The check runs on the saved file because it needs the final name, the content and
    // the permissions.
    if (mayLaunchSomething(path))
        co_return AttachmentOpened { AttachmentOpened::How::keptUnopened, path };
    // Failed with a path means the file was saved but no program took it, so the caller can still
    // point the user to it.
    co_return AttachmentOpened { _launch(path) ? AttachmentOpened::How::opened : AttachmentOpened::How::failed, path };
}

} // namespace zelmor
