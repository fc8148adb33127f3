#pragma once

// Which size of a chat video to fetch and play: the user's standing choice (always the full
// size, always the small copy, or automatic), where automatic takes the small copy on a slow
// connection (by the speed of finished video downloads) or, before anything was measured, on a
// connection that is mobile data only.
#include "core/chat/kept_videos.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class ConnectivityService;
class SharedPrefsStorageService;
enum class ConnectivityResult;

enum class VideoSizeChoice { auto_, high, small };
// "auto", "high", "small" (stored).
QString videoSizeChoiceWord(VideoSizeChoice choice);
// "Auto", "High", "Data saver" (shown).
QString videoSizeChoiceLabel(VideoSizeChoice choice);
// Anything but "high" or "small" reads as automatic.
VideoSizeChoice videoSizeChoiceFromWord(const QString &word);

struct VideoQualityKeys
{
    static inline const QString videoSizeChoice = QStringLiteral("video_size_choice");
};

class VideoQuality : public QObject
{
    Q_OBJECT
public:
    // 360 KiB/s: below it the small copy plays.
    static constexpr qint64 slowBytesPerSecond = 368'640;

    explicit VideoQuality(ConnectivityService &connectivity, QObject *parent = nullptr);
    static VideoQuality &instance();

    // Reads the stored choice and the connection, then follows connection changes.
    QCoro::Task<> begin(std::shared_ptr<SharedPrefsStorageService> prefs);
    QCoro::Task<> choose(std::shared_ptr<SharedPrefsStorageService> prefs, VideoSizeChoice choice);
    [[nodiscard]] VideoSize sizeFor(bool hasSmall) const;
    // The line under "Auto" in the player's settings.
    static QString whyAuto(std::optional<qint64> speed, bool hasSmall);

    [[nodiscard]] VideoSizeChoice choice() const { return _choice; }
    [[nodiscard]] std::optional<bool> mobileOnly() const { return _mobileOnly; }
    [[nodiscard]] bool begun() const { return _watching; }

Q_SIGNALS:
    void choiceChanged();

private:
    QCoro::Task<> _readTheRoad();
    void _noteTheRoad(const QList<ConnectivityResult> &kinds);

    ConnectivityService &_connectivity;
    VideoSizeChoice _choice = VideoSizeChoice::auto_;
    std::optional<bool> _mobileOnly;
    QList<ConnectivityResult> _lastKinds;
    bool _watching = false;
};

} // namespace zelmor
