#pragma once

// The full-screen player of a chat video. It picks the size to show, plays a local or cached file
// at once, otherwise starts the download and plays through the loopback server once enough has
// arrived, and otherwise waits for the whole file; it gives up with a plain message when nothing
// plays within 40 s. The page (ChatVideoPlayerPage.qml) lays it out and forwards input.
#include "core/chat/kept_videos.h"
#include "core/chat/video_playback.h"

#include <QCoroTask>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class ChatVideoPlayerClosed;
class Clock;
class SharedPrefsStorageService;
enum class VideoSizeChoice;

struct VideoAction
{
    QString icon;
    QString label;
    std::function<void()> run;
};

// What the opener hands the player.
struct ChatVideoPlayerInputs
{
    qint64 messageId = 0;
    std::shared_ptr<SharedPrefsStorageService> prefs;
    QString from; // download address of the full size
    QString title;
    qint64 totalBytes = 0;
    bool keep = true;
    QUrl poster;
    QList<VideoAction> actions;
    QString localPath;
    QString smallFrom;
    QString smallWebUrl;
    qint64 smallBytes = 0;
    // Told when the player goes (set by open()).
    std::shared_ptr<ChatVideoPlayerClosed> closed;

    [[nodiscard]] bool hasSmall() const { return smallBytes >= 1 && (!smallFrom.isEmpty() || !smallWebUrl.isEmpty()); }
};

// Told when the player page goes, so open() can complete.
class ChatVideoPlayerClosed : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void closed();
};

class ChatVideoPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The inputs, as the router's page carries them (a ChatVideoPlayerInputs).
    Q_PROPERTY(QVariant inputs READ inputs WRITE setInputs NOTIFY changed)
    // Where the video is drawn; the page hands its VideoOutput's sink.
    Q_PROPERTY(QVideoSink *videoSink READ videoSink WRITE setVideoSink NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QUrl poster READ poster NOTIFY changed)
    // The failure being shown; empty for none.
    Q_PROPERTY(QString trouble READ trouble NOTIFY changed)
    // The video is ready to draw.
    Q_PROPERTY(bool initialised READ initialised NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool controlsShown READ controlsShown NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(bool loop READ loop NOTIFY changed)
    Q_PROPERTY(bool hasSmall READ hasSmall NOTIFY changed)
    // "high" or "small": the size being shown.
    Q_PROPERTY(QString size READ sizeWord NOTIFY changed)
    // The shown size's slot, for the waiting ring.
    Q_PROPERTY(zelmor::VideoStateWatch *slot READ slot NOTIFY changed)
    // "1.2 MB / 5 MB · 24%" while the download runs with a known total; empty otherwise.
    Q_PROPERTY(QString howMuchHasArrived READ howMuchHasArrived NOTIFY progressChanged)
    // Under the waiting ring: "Opening" when whole, else arrived / total; empty without a total.
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY progressChanged)
    // Settings rows: {choice, label, under, chosen}; one "Original" row without a small copy.
    Q_PROPERTY(QVariantList qualityRows READ qualityRows NOTIFY changed)
    // The menu's rows: {icon, label}.
    Q_PROPERTY(QVariantList actions READ actionRows NOTIFY changed)

public:
    static constexpr qint64 giveUpMs = 40'000;
    static constexpr qint64 hideControlsMs = 3'000;
    static constexpr qint64 streamAfterBytes = 327'680;

    explicit ChatVideoPlayer(QObject *parent = nullptr);
    ChatVideoPlayer(Clock &clock, VideoPlayback::Maker maker, QObject *parent = nullptr);
    ~ChatVideoPlayer() override;

    // Pushes the player on the application's navigator; completes when it is closed.
    static QCoro::Task<> open(ChatVideoPlayerInputs inputs);

    [[nodiscard]] QVariant inputs() const;
    void setInputs(const QVariant &inputs);
    void setInputs(ChatVideoPlayerInputs inputs);
    [[nodiscard]] QVideoSink *videoSink() const { return _sink; }
    void setVideoSink(QVideoSink *sink);

    [[nodiscard]] QString title() const { return _in.title; }
    [[nodiscard]] QUrl poster() const { return _in.poster; }
    [[nodiscard]] QString trouble() const { return _trouble; }
    [[nodiscard]] bool initialised() const;
    [[nodiscard]] bool playing() const;
    [[nodiscard]] bool controlsShown() const { return _controlsShown; }
    [[nodiscard]] double speed() const { return _speed; }
    [[nodiscard]] bool loop() const { return _loop; }
    [[nodiscard]] bool hasSmall() const { return _in.hasSmall(); }
    [[nodiscard]] VideoSize shownSize() const { return _size; }
    [[nodiscard]] QString sizeWord() const { return videoSizeWord(_size); }
    [[nodiscard]] VideoStateWatch *slot() const;
    [[nodiscard]] QString howMuchHasArrived() const;
    [[nodiscard]] QString waitingText() const;
    [[nodiscard]] QVariantList qualityRows() const;
    [[nodiscard]] QVariantList actionRows() const;
    [[nodiscard]] VideoPlayback *playback() const { return _controller.get(); }
    // The line under a quality row, for a video whose shorter side is `shortSide` pixels.
    [[nodiscard]] QString under(VideoSizeChoice choice, int shortSide) const;

    // "0.5x", "1x", "2x": the speed chips' labels.
    Q_INVOKABLE static QString speedLabel(double speed);

    // Begins: picks the size and plays or waits.
    Q_INVOKABLE void start();
    Q_INVOKABLE void tap();
    Q_INVOKABLE void doubleTap();
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void chooseSpeed(double speed);
    Q_INVOKABLE void chooseLoop(bool loop);
    // 0 auto, 1 high, 2 small.
    Q_INVOKABLE void chooseSize(int choice);
    Q_INVOKABLE void sheetOpened();
    Q_INVOKABLE void sheetClosed();
    Q_INVOKABLE void runAction(int index);
    // Closes the page.
    Q_INVOKABLE void close();

    QCoro::Task<> chooseSizeAsync(VideoSizeChoice choice);

Q_SIGNALS:
    void changed();
    void progressChanged();

private:
    QCoro::Task<> _begin();
    QCoro::Task<bool> _waitForSomeOfIt();
    QCoro::Task<> _whenItIsAllHere();
    QCoro::Task<bool> _play(std::unique_ptr<VideoPlayback> controller);
    void _waitOnlySoLong();
    void _giveUp(const QString &text);
    void _moved();
    void _hideControlsSoon();
    [[nodiscard]] QString _path() const;
    [[nodiscard]] qint64 _bytes() const;
    void _watchSlot();

    Clock &_clock;
    VideoPlayback::Maker _maker;
    ChatVideoPlayerInputs _in;
    bool _started = false;
    std::unique_ptr<VideoPlayback> _controller;
    QPointer<QVideoSink> _sink;
    QString _trouble;
    bool _controlsShown = true;
    quint64 _hideTimer = 0;
    double _speed = 1.0;
    bool _loop = false;
    bool _retried = false;
    VideoSize _size = VideoSize::high;
    std::optional<qint64> _resumeAt;
    bool _playWhenReady = true;
    quint64 _giveUpTimer = 0;
    QMetaObject::Connection _slotWatch;
};

} // namespace zelmor

Q_DECLARE_METATYPE(std::shared_ptr<zelmor::ChatVideoPlayerInputs>)
