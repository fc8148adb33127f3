/*
 * Keeps the own picture on this device as a PNG file, as base64 text or as a preset key, and turns
 * a cut-out into the JPEG for upload. keepOwnPicture and keepOwnPreset write the account's
 * preferences, OwnPictureKept::read loads them back, and ownPictureOnThisDevice picks one source
 * from them: file first, then bytes, then preset. Functions that replace or drop the stored path
 * read it beforehand, while it can still name the file to delete.
 */
#include "core/profile/own_picture.h"

#include "core/account_scope/customer_account_scope.h"
#include "core/async/worker.h"
#include "core/profile/customer_profile_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace zelmor {

namespace {
const QString filePrefix = QStringLiteral("profile_avatar_");

QString storedText(const SharedPrefsStorageService &prefs, const QString &key)
{
    // A missing key and one holding only spaces both read as empty text, so callers need just an
    // isEmpty check.
    return prefs.getStringValue(OwnPictureKeys::mine(prefs, key)).value_or(QString()).trimmed();
}

// Only files named as this device names them, inside its own folder.
bool isOwnPictureFile(const QString &path)
{
    const QFileInfo info(path);
    // Prefix, suffix and folder must all match, because removeOwnPictureFile deletes whatever
    // passes here and the path comes from preferences.
    return info.fileName().startsWith(filePrefix) && info.suffix() == QLatin1String("png")
        && QDir(info.absolutePath()) == QDir(ownPictureFolder());
}
} // namespace

QString OwnPictureKeys::mine(const SharedPrefsStorageService &prefs, const QString &key)
{
    return CustomerAccountScope::activeScopedKey(prefs, key);
}

OwnPictureKept OwnPictureKept::read(const SharedPrefsStorageService &prefs)
{
    OwnPictureKept kept;
    kept.path = storedText(prefs, OwnPictureKeys::path);
    kept.bytes = storedText(prefs, OwnPictureKeys::bytes);
    kept.preset = storedText(prefs, OwnPictureKeys::preset);
    kept.scale = prefs.getDoubleValue(OwnPictureKeys::mine(prefs, OwnPictureKeys::scale), 1.0);
    kept.rotation = int(prefs.getIntValue(OwnPictureKeys::mine(prefs, OwnPictureKeys::rotation), 0));
    return kept;
}

OwnPictureSource ownPictureOnThisDevice(const OwnPictureKept &kept)
{
    using Kind = OwnPictureSource::Kind;
    const QString path = kept.path.trimmed();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        // The remainder keeps the sign of the rotation, so 4 is added before the second one: -1
        // gives -1, then 3, and 5 gives 1. The scale is clamped beside it, so a stored 0.4 is
        // drawn at 1.0.
        const int turns = ((kept.rotation % 4) + 4) % 4;
        return { Kind::file, QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(), std::clamp(kept.scale, 1.0, 3.0), turns };
    }
    const QByteArray base64 = kept.bytes.trimmed().toLatin1();
    if (!base64.isEmpty()) {
        // Decoding serves only as a check: the default mode would skip illegal characters, this
        // option rejects the text. The data URL then reuses the stored base64 instead of encoding
        // it again.
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            return { Kind::bytes, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(base64) };
    }
    if (!kept.preset.trimmed().isEmpty())
        return { Kind::preset, kept.preset.trimmed() };
    return {};
}

QString ownPictureFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/documents");
    QDir().mkpath(folder);
    return folder;
}

std::optional<QString> writeOwnPictureFile(const QString &folder, const QByteArray &png, qint64 nowMs)
{
    if (!QDir().mkpath(folder))
        return std::nullopt;
    // The time makes the name: 1700000000000 gives profile_avatar_1700000000000.png. Two pictures
    // with the same nowMs share one path.
    const QString path = QDir(folder).absoluteFilePath(filePrefix + QString::number(nowMs) + QStringLiteral(".png"));
    // QSaveFile writes to a temporary file and renames it on commit, so a failed or short write
    // leaves no half-written picture under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        return std::nullopt;
    return path;
}

void removeOwnPictureFile(const QString &path)
{
    if (!path.trimmed().isEmpty() && isOwnPictureFile(path))
        QFile::remove(path);
}

QCoro::Task<> keepOwnPicture(std::reference_wrapper<SharedPrefsStorageService> prefsRef, QByteArray png, qint64 nowMs)
{
    SharedPrefsStorageService &prefs = prefsRef.get();
    const QString pathKey = OwnPictureKeys::mine(prefs, OwnPictureKeys::path);
    const QString bytesKey = OwnPictureKeys::mine(prefs, OwnPictureKeys::bytes);
    // Read before the path key is overwritten below, since afterwards nothing would name the old
    // file.
    const QString previous = storedText(prefs, OwnPictureKeys::path);
    // The preset goes first, whichever way the picture is then stored, so it cannot be shown in
    // place of the new cut-out.
    co_await prefs.removeKey(OwnPictureKeys::mine(prefs, OwnPictureKeys::preset));
    const auto path = writeOwnPictureFile(ownPictureFolder(), png, nowMs);
    if (!path) {
        // Without a file the picture itself goes into the preferences as base64, the form that
        // ownPictureOnThisDevice checks and puts into a data URL.
        co_await prefs.setStringValue(bytesKey, QString::fromLatin1(png.toBase64()));
        co_return;
    }
    co_await prefs.setStringValue(pathKey, *path);
    // Scale and rotation belonged to the previous picture; left as they were, they would zoom or
    // turn the new one.
    co_await prefs.setDoubleValue(OwnPictureKeys::mine(prefs, OwnPictureKeys::scale), 1.0);
    co_await prefs.setIntValue(OwnPictureKeys::mine(prefs, OwnPictureKeys::rotation), 0);
    co_await prefs.removeKey(bytesKey);
    // Each crop writes a new file: the one it replaces would otherwise stay for good.
    if (previous != *path)
        removeOwnPictureFile(previous);
}

QCoro::Task<> forgetOwnPictureFile(std::reference_wrapper<SharedPrefsStorageService> prefsRef)
{
    SharedPrefsStorageService &prefs = prefsRef.get();
    // The path is taken out before its key is removed, and the file goes last.
    const QString previous = storedText(prefs, OwnPictureKeys::path);
    co_await prefs.removeKey(OwnPictureKeys::mine(prefs, OwnPictureKeys::path));
    co_await prefs.removeKey(OwnPictureKeys::mine(prefs, OwnPictureKeys::bytes));
    removeOwnPictureFile(previous);
}

QCoro::Task<> keepOwnPreset(std::reference_wrapper<SharedPrefsStorageService> prefsRef, QString key)
{
    SharedPrefsStorageService &prefs = prefsRef.get();
    // Needed because a stored file or stored bytes win over a preset in ownPictureOnThisDevice;
    // the new key alone would not show.
    co_await forgetOwnPictureFile(prefs);
    co_await prefs.setStringValue(OwnPictureKeys::mine(prefs, OwnPictureKeys::preset), key);
}

QCoro::Task<> forgetOwnPictureOf(std::reference_wrapper<SharedPrefsStorageService> prefsRef, QString scopeId)
{
    SharedPrefsStorageService &prefs = prefsRef.get();
    // Keys are built from the given scope id rather than from the active account, so this also
    // works for an account that is not the active one.
    const QString pathKey = CustomerAccountScope::scopedKey(OwnPictureKeys::path, scopeId);
    removeOwnPictureFile(prefs.getStringValue(pathKey).value_or(QString()).trimmed());
    for (const QString &key :
        { OwnPictureKeys::path, OwnPictureKeys::bytes, OwnPictureKeys::preset, OwnPictureKeys::scale, OwnPictureKeys::rotation })
        co_await prefs.removeKey(CustomerAccountScope::scopedKey(key, scopeId));
}

std::optional<QByteArray> ownPictureJpegNow(const QByteArray &picture)
{
    QBuffer in;
    in.setData(picture);
    QImageReader reader(&in);
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // JPEG has no transparency: the corners outside the circle become white, not black.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The painter sits in its own block so that it has finished with the image before save
        // reads it.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!opaque.save(&out, "JPEG", 90) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

QCoro::Task<std::optional<QByteArray>> ownPictureJpeg(QByteArray picture)
{
    // The bytes are captured by value, so the work owns its data while it runs on the worker.
    auto work = [picture] { return ownPictureJpegNow(picture); };
    auto encoding = onWorker(std::move(work));
    co_return co_await std::move(encoding);
}

OwnPictureToast uploadToast(const AvatarUploadOutcome &outcome, const QString &waitingText)
{
    // The order matters: a picture that was sent but still waits must be caught before the plain
    // sent case, and a refusal is told apart only when nothing was sent. A blank server message
    // gives way to waitingText.
    if (outcome.sent && outcome.pending)
        return { outcome.message.trimmed().isEmpty() ? waitingText : outcome.message, QStringLiteral("hourglass") };
    if (outcome.sent)
        return { QStringLiteral("Profile picture updated"), QStringLiteral("check") };
    if (outcome.refused)
        return { QStringLiteral("An operator has turned off putting your own photograph up here"), QStringLiteral("lock") };
    return { QStringLiteral("Could not upload the picture"), QStringLiteral("error") };
}

} // namespace zelmor
