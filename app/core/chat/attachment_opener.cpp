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
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

namespace zelmor {

AttachmentOpener::AttachmentOpener(std::shared_ptr<SharedPrefsStorageService> prefs, Launch launch, QString receivedFolder)
    : _prefs(std::move(prefs))
    , _launch(std::move(launch))
    , _received(std::move(receivedFolder))
{
    if (!_prefs || !_launch)
        throw ArgumentError(QStringLiteral("The attachment opener needs the preferences and a way to open files."));
}

AttachmentOpener::~AttachmentOpener()
{
    for (const QString &path : std::as_const(_viewOnlyFiles))
        QFile::remove(path);
}

QString AttachmentOpener::defaultReceivedFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Zelmor/received");
}

AttachmentOpener::Launch AttachmentOpener::desktopLaunch()
{
    return [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

QString AttachmentOpener::freeNameIn(const QString &folder, const QString &name)
{
    const QString clean = cleanAttachmentName(name);
    const QFileInfo info(clean);
    const QString stem = info.completeBaseName().isEmpty() ? clean : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() || info.completeBaseName().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = clean;
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + candidate); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    return candidate;
}

QCoro::Task<bool> AttachmentOpener::open(QString name, qint64, QString address, bool viewOnly)
{
    // Only paths of the customer API: another origin would get the session header.
    const QUrl url(address);
    if (address.isEmpty() || !url.isRelative())
        co_return false;
    HttpOptions options;
    options.responseType = HttpResponseType::bytes;
    options.receiveTimeoutMs = 120'000;
    HttpResponse answer;
    try {
        const auto client = CustomerApiClient::instance().clientFor(*_prefs);
        answer = co_await client->get(url.path(), {}, options);
    } catch (const std::exception &) {
        co_return false;
    }

    QString path;
    if (viewOnly) {
        // Private to the user (0600), with an unpredictable name; removed when the opener goes.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zelmor-view-XXXXXX-") + cleanAttachmentName(name));
        file.setAutoRemove(false);
        if (!file.open() || file.write(answer.body) != answer.body.size())
            co_return false;
        path = file.fileName();
        _viewOnlyFiles << path;
    } else {
        if (!QDir().mkpath(_received))
            co_return false;
        // Opened as new only: an existing file is never written over, even by a race.
        for (int attempt = 0; attempt < 100 && path.isEmpty(); ++attempt) {
            const QString candidate = _received + QLatin1Char('/') + freeNameIn(_received, name);
            QFile file(candidate);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                if (file.write(answer.body) != answer.body.size()) {
                    file.remove();
                    co_return false;
                }
                path = candidate;
            }
        }
        if (path.isEmpty())
            co_return false;
    }
    co_return _launch(path);
}

} // namespace zelmor
