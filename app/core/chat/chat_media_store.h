#pragma once

// The pictures of chat messages (a picture's "thumb", a video's "poster", the full "original"),
// fetched from the customer server and a bounded number of them held in memory. Protected media
// is never held, and the server's refusals of it become a `MediaRefusal` the views put in words.
#include "core/async/async.h"
#include "core/cache/held_in_order.h"
#include "core/chat/chat_message.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

enum class MediaRefusal { notOnWeb, expired, alreadyOpened, gone, couldNotLoad };

// Exactly one of the two is present.
struct MediaAnswer
{
    std::optional<QByteArray> bytes;
    std::optional<MediaRefusal> refusal;

    static MediaAnswer picture(QByteArray bytes) { return { std::move(bytes), std::nullopt }; }
    static MediaAnswer refused(MediaRefusal refusal) { return { std::nullopt, refusal }; }
    bool operator==(const MediaAnswer &) const = default;
};

// The refusal of a server code ("customer_chat_media_expired", ...); any other or none: couldNotLoad.
MediaRefusal refusalOfCode(const std::optional<QString> &code);
// The words and the icon every view shows for a refusal.
QString wordsOfRefusal(MediaRefusal refusal);
QString iconOfRefusal(MediaRefusal refusal);
// The text of the first "code" member of a refused body, read without a JSON parser so that a
// body of any shape still gives its code.
std::optional<QString> reasonCodeIn(const QByteArray &body);
// Normal protection, saving and capture allowed, not for phones only.
bool mayHoldInMemory(const ChatMedia &media);

class ChatMediaStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int capacity = 60;
    static constexpr qint64 receiveTimeoutMs = 45'000;
    // A chat picture is sent at most about 1 MB (the compression budget); an answer far larger is
    // not a picture the client should decode.
    static constexpr qint64 largestPictureBytes = 24 * 1024 * 1024;

    explicit ChatMediaStore(QObject *parent = nullptr);
    static ChatMediaStore &instance();

    // By the composition root: the preferences whose customer client fetches the pictures.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);

    // Never fails: every failure is a refusal. Readers of one picture share one download.
    // Throws StateError only when nothing was attached.
    QCoro::Task<MediaAnswer> read(ChatMedia media, QString size);
    // The poster held in memory; never starts a download.
    [[nodiscard]] std::optional<QByteArray> held(const ChatMedia &media) const;
    [[nodiscard]] bool holds(const ChatMedia &media, const QString &size) const { return _held.contains(keyOf(media, size)); }
    [[nodiscard]] int heldCount() const { return _held.size(); }
    // Forgets every held picture and every download under way (sign-out, another server): media
    // ids of one server mean nothing on the next.
    void clear();

    static QString keyOf(const ChatMedia &media, const QString &size);
    static QString addressFor(const ChatMedia &media, const QString &size);

private:
    QCoro::Task<MediaAnswer> fetch(ChatMedia media, QString address, QString key, quint64 generation);
    QCoro::Task<MediaAnswer> download(QString address);

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    HeldInOrder<QString, QByteArray> _held { capacity };
    SingleFlightMap<QString, MediaAnswer> _inFlight;
    quint64 _generation = 0;
};

} // namespace zelmor
