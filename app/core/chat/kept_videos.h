#pragma once

// Chat videos are downloaded once into a folder on disk, and everything that shows or plays one
// reads that folder. Each size of each message is one entry (a slot). The folder is the user's
// cache, one per server and account; videos that may not be kept go to a private temporary
// folder instead and are deleted once nobody holds them.
#include "core/async/async.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>

class QTemporaryDir;

namespace zelmor {

class Clock;
class HttpCancelToken;
class SharedPrefsStorageService;

enum class VideoHere { no, coming, yes };

enum class VideoSize { high, small };
// "high", "small".
QString videoSizeWord(VideoSize size);
// "High", "Data saver".
QString videoSizeLabel(VideoSize size);

struct VideoState
{
    VideoHere here = VideoHere::no;
    qint64 arrived = 0;
    qint64 total = 0; // 0: no size given
    bool failed = false; // the last download ended in an error, not by a stop

    // 1 when whole; arrived / total (0..1) when a total is known; otherwise none.
    [[nodiscard]] std::optional<double> howFar() const;
    bool operator==(const VideoState &) const = default;
};

// The observable state of one slot.
class VideoStateWatch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Slots are watched through KeptVideos")
    // 0 no, 1 coming, 2 yes.
    Q_PROPERTY(int here READ hereValue NOTIFY changed)
    // Bytes on disk so far.
    Q_PROPERTY(qint64 arrived READ arrived NOTIFY changed)
    // Expected size; 0 when unknown.
    Q_PROPERTY(qint64 total READ total NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // 0..1, or -1 when unknown.
    Q_PROPERTY(double howFar READ howFarValue NOTIFY changed)

public:
    using QObject::QObject;
    [[nodiscard]] const VideoState &value() const { return _value; }
    void set(const VideoState &state);
    [[nodiscard]] int hereValue() const { return int(_value.here); }
    [[nodiscard]] qint64 arrived() const { return _value.arrived; }
    [[nodiscard]] qint64 total() const { return _value.total; }
    [[nodiscard]] bool failed() const { return _value.failed; }
    [[nodiscard]] double howFarValue() const { return _value.howFar().value_or(-1.0); }

Q_SIGNALS:
    void changed();

private:
    VideoState _value;
};

// The download speed measured from finished video downloads.
class HowFastIsThis
{
public:
    static HowFastIsThis &instance();
    // Folds one finished download in; under 256 KiB or 0.4 s it says too little and is ignored.
    void sample(qint64 bytes, qint64 elapsedMs);
    void forget() { _bytesPerSecond.reset(); }
    [[nodiscard]] std::optional<qint64> bytesPerSecond() const { return _bytesPerSecond; }

private:
    std::optional<qint64> _bytesPerSecond;
};

class KeptVideos : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 roomBytes = 629'145'600; // 600 MiB of whole files
    static constexpr qint64 receiveLimitMs = 600'000;

    // `root` holds one folder per server and account; empty: "videos" in the user's cache folder.
    // Without a clock it follows the process clock.
    explicit KeptVideos(Clock *clock, QString root = {}, QObject *parent = nullptr);
    explicit KeptVideos(Clock &clock, QString root = {}, QObject *parent = nullptr)
        : KeptVideos(&clock, std::move(root), parent)
    { }
    ~KeptVideos() override;
    static KeptVideos &instance();

    // The preferences that tell whose folder is in use; the program attaches them at start-up.
    // Unattached, every operation that needs the folder fails loudly.
    void attach(std::shared_ptr<SharedPrefsStorageService> prefs);

    // "812" for the full size of message 812, "812s" for its small copy.
    static QString slotFor(qint64 id, VideoSize size);
    // The slot a file in the folder belongs to: its last segment up to the first ".".
    static QString slotOf(const QString &file);

    VideoStateWatch *watch(qint64 id, VideoSize size);
    QCoro::Task<> look(qint64 id, VideoSize size);
    QCoro::Task<std::optional<QString>> fileFor(qint64 id, VideoSize size);
    QCoro::Task<std::optional<QString>> eitherSizeOf(qint64 id, VideoSize size);
    // The whole file, else the partial one of a running download.
    QCoro::Task<std::optional<QString>> partFor(qint64 id, VideoSize size);
    // Starts or joins the slot's download; completes with the whole file, or none on failure or
    // stop. `keep` false: the file may not stay for later and goes to the private folder.
    QCoro::Task<std::optional<QString>> want(
        std::shared_ptr<SharedPrefsStorageService> prefs, qint64 id, qint64 bytes, QString url, bool keep, VideoSize size);
    [[nodiscard]] bool isDownloading(qint64 id, VideoSize size) const;
    void stopAnySize(qint64 id);
    // Copies a just-sent local video in as the full size of message `id`.
    QCoro::Task<> adopt(qint64 id, QString path);
    // Stops the downloads, empties the folder and resets every slot.
    QCoro::Task<> clear();
    QCoro::Task<qint64> bytesHeld();

    // A viewer holds a message's videos while it shows them; a video that may not be kept is
    // deleted when the last holder lets go.
    void hold(qint64 id);
    void letGo(qint64 id);

    // The chat clear at sign-out and account switch: the downloads stop, the private files go,
    // and every slot reads as empty again (the next account's folder is another).
    void resetSlots();

    // The folder of the account in use (made when missing); throws when it cannot be made.
    QString folder();

private:
    QCoro::Task<std::optional<QString>> _fetch(
        std::shared_ptr<SharedPrefsStorageService> prefs, qint64 id, VideoSize size, QString url, qint64 bytes, bool keep);
    QCoro::Task<> _overTheNetwork(std::shared_ptr<SharedPrefsStorageService> prefs, QString url, QString partial,
        std::shared_ptr<HttpCancelToken> cancel, QString slot);
    QCoro::Task<> _makeRoom();
    std::optional<QString> _fileIfWhole(qint64 id, VideoSize size);
    QString _dirOf(const QString &slot);
    void _set(const QString &slot, const VideoState &state);
    void _stopAll();
    void _dropPrivate(const QString &slot);

    [[nodiscard]] Clock &_clock() const;

    Clock *_fixedClock;
    QString _root;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    QString _folder;
    QString _folderScope;
    std::unique_ptr<QTemporaryDir> _privateDir;
    QHash<QString, bool> _private; // slots downloaded to the private folder
    QHash<qint64, int> _holders;
    std::map<QString, VideoStateWatch *> _states;
    QHash<QString, std::shared_ptr<HttpCancelToken>> _stops;
    SingleFlightMap<QString, std::optional<QString>> _fetches;
    QHash<QString, QDateTime> _lastUse;
};

} // namespace zelmor
