/*
 * Makes recording files in a temporary folder of this process and passes finished ones to the
 * uploads. newRecordingFile() gets its folder from privateVoiceFolder(), while uploadSpoken()
 * takes any file path and removes that file once its upload no longer needs it.
 */
#include "core/chat/voice_files.h"

#include "core/helper/errors/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace zelmor {

QString privateVoiceFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    // The folder can vanish while the program runs, for example when temporary files are cleaned
    // up; a new one is then made under another name.
    if (!folder || !folder->isValid() || !QDir(folder->path()).exists()) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zelmor-voice-XXXXXX"));
        if (!folder->isValid()) {
            folder.reset();
            throw StateError(QStringLiteral("The private recordings folder could not be made."));
        }
        QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return folder->path();
}

QString newRecordingFile(const QString &stem)
{
    const QString folder = privateVoiceFolder();
    for (int n = 1; n <= 100; ++n) {
        const QString name = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".m4a"));
        // NewOnly makes the open fail when the name exists, so testing and creating are one step.
        // With "memo" taken, the next try is "memo-2.m4a". Any other failure to open also uses up
        // one of the 100 tries.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return file.fileName();
        }
    }
    throw StateError(QStringLiteral("No recording file could be made."));
}

} // namespace zelmor

#include "core/chat/sends_in_flight.h"

#include <QFileInfo>

namespace zelmor {

QCoro::Task<> uploadSpoken(
    std::shared_ptr<SharedPrefsStorageService> prefs, SendsInFlight &sends, PendingAttachment to, SpokenMessage spoken, int limitMb)
{
    const QFileInfo file(spoken.file);
    // Without a file nothing is sent and no error is raised.
    if (!file.isFile())
        co_return;
    to.kind = ChatAttachmentKind::voice;
    to.path = spoken.file;
    to.name = file.fileName();
    to.totalBytes = file.size();
    to.durationMs = spoken.durationMs;
    to.levels = spoken.levels;
    // An id set by the caller is kept; otherwise "memo-2.m4a" gives "voice-memo-2".
    if (to.id.isEmpty())
        to.id = QStringLiteral("voice-") + file.completeBaseName();
    // Copied because `to` is moved into begin(), and the id is needed afterwards to look up the
    // result.
    const QString id = to.id;
    co_await sends.begin(std::move(prefs), std::move(to), limitMb);
    // A failed upload keeps its file for "Try again"; the folder goes when the program ends.
    if (const auto upload = sends.upload(id); !upload || upload->arrived)
        QFile::remove(spoken.file);
}

} // namespace zelmor
