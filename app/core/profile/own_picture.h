#pragma once

// The user's own picture as kept on this device: the five local keys (per account), the source
// the card draws from them, the file of a cropped picture, and the JPEG that is uploaded.
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;
struct AvatarUploadOutcome;

struct OwnPictureKeys
{
    static inline const QString path = QStringLiteral("local_profile_avatar_path");
    static inline const QString bytes = QStringLiteral("local_profile_avatar_bytes");
    static inline const QString preset = QStringLiteral("local_profile_avatar_preset");
    static inline const QString scale = QStringLiteral("local_profile_avatar_scale");
    static inline const QString rotation = QStringLiteral("local_profile_avatar_rotation");

    // The key as the active account keeps it: a shared computer must not show one user's photo on
    // the next user's card.
    static QString mine(const SharedPrefsStorageService &prefs, const QString &key);
};

// What the five keys hold, as read.
struct OwnPictureKept
{
    QString path;
    QString bytes;
    QString preset;
    double scale = 1.0;
    int rotation = 0;

    static OwnPictureKept read(const SharedPrefsStorageService &prefs);
};

// The picture the card draws while the server's is not known (or cannot be loaded).
struct OwnPictureSource
{
    enum class Kind { initial, file, bytes, preset };
    Kind kind = Kind::initial;
    // file: the file's URL; bytes: a data URL; preset: the preset key.
    QString value;
    // Only for a file: the stored scale clamped to 1..3 and the quarter turns 0..3.
    double scale = 1.0;
    int quarterTurns = 0;

    bool operator==(const OwnPictureSource &) const = default;
};

// The stored file when it exists, else the stored bytes when they are base64 of something, else
// the ready-made key, else the initial.
OwnPictureSource ownPictureOnThisDevice(const OwnPictureKept &kept);

// "profile_avatar_<ms>.png" in `folder`; the path, or none when it cannot be written.
std::optional<QString> writeOwnPictureFile(const QString &folder, const QByteArray &png, qint64 nowMs);
// The documents folder the files go into (made when missing).
QString ownPictureFolder();
// Removes a file this device wrote for the own picture; anything else is left alone.
void removeOwnPictureFile(const QString &path);

// Stores a fresh cut-out for the active account: the new file (or the bytes when no file can be
// written), scale 1 and no turn, no preset. The file it replaces is removed.
QCoro::Task<> keepOwnPicture(std::reference_wrapper<SharedPrefsStorageService> prefs, QByteArray png, qint64 nowMs);
// Forgets the file path and bytes of the active account, removing the file.
QCoro::Task<> forgetOwnPictureFile(std::reference_wrapper<SharedPrefsStorageService> prefs);
// A ready-made picture took over: its key kept, file path and bytes gone (the file too).
QCoro::Task<> keepOwnPreset(std::reference_wrapper<SharedPrefsStorageService> prefs, QString key);
// Every key of one account (its scope id) removed, and its file.
QCoro::Task<> forgetOwnPictureOf(std::reference_wrapper<SharedPrefsStorageService> prefs, QString scopeId);

// The cut-out as an opaque JPEG (on white: the corners outside the circle are transparent), or
// none when it does not decode. Runs on a worker.
QCoro::Task<std::optional<QByteArray>> ownPictureJpeg(QByteArray picture);
std::optional<QByteArray> ownPictureJpegNow(const QByteArray &picture);

struct OwnPictureToast
{
    QString text;
    // "hourglass", "check", "lock" or "error".
    QString icon;
};
// What the user is told after an upload.
OwnPictureToast uploadToast(const AvatarUploadOutcome &outcome, const QString &waitingText);

} // namespace zelmor
