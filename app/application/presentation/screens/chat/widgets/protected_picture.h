#pragma once

// Pictures their sender protected: the full-screen viewer that keeps the promises (no capture
// while it shows, a countdown that ends it, the picture hidden while the screen is recorded), the
// countdown badge of a timed picture in its bubble, and the ring both of them draw.
#include "application/presentation/screens/chat/chat_thread_port.h"
#include "core/time/clock.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class ScreenCaptureWatch;

// A countdown never shows more than a day.
constexpr int mostSecondsLeft = 86'400;

// Whole seconds from `now` to the deadline, cut toward zero, within 0..86400; 0 without one.
int secondsLeftUntil(const std::optional<QDateTime> &deadline, const QDateTime &now);
// The part of the ring still lit: 0..1, and 0 when the total is below 1.
double ringFraction(int secondsLeft, int totalSeconds);
// Green above half, orange above a fifth, red below.
QColor ringColour(double fraction);
// The seconds below a minute, else the minutes rounded up with "m" (61 s: "2m", 60 s: "1m").
QString ringLabel(int secondsLeft);

// What the ring and the needs-app panel read in QML.
class TimedPictures : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(TimedPictures)
    QML_SINGLETON
public:
    static TimedPictures &instance();
    static TimedPictures *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static double fraction(int secondsLeft, int totalSeconds) { return ringFraction(secondsLeft, totalSeconds); }
    Q_INVOKABLE static QColor colour(double fraction) { return ringColour(fraction); }
    Q_INVOKABLE static QString label(int secondsLeft) { return ringLabel(secondsLeft); }
    // The needs-app panel's words for a timed picture or one that may not be captured.
    Q_INVOKABLE static QString needsAppWords(bool timed);

private:
    explicit TimedPictures(QObject *parent);
};

class ProtectedPictureClosed : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void closed();
};

// What the opener hands the viewer.
struct ProtectedPictureInputs
{
    QPointer<ChatThreadPort> port;
    qint64 messageId = 0;
    // The picture comes through the media store; otherwise from `url` ("" when none).
    bool hasMedia = false;
    QString url;
    bool mayKeep = false;
    bool allowCapture = true;
    bool timed = false;
    int ttlSeconds = 0;
    std::optional<QDateTime> expiresAt;
    // The thread's refresh; the save action is given only when the message may be saved.
    std::function<void()> onRefresh;
    std::function<void()> onSave;
    // Told when the viewer goes (set by open()).
    std::shared_ptr<ProtectedPictureClosed> closed;
};

// The full-screen viewer of one picture (ProtectedPictureViewer.qml lays it out).
class ProtectedPictureViewer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The inputs, as the router's page carries them (a ProtectedPictureInputs).
    Q_PROPERTY(QVariant inputs READ inputs WRITE setInputs NOTIFY changed)
    Q_PROPERTY(zelmor::ChatThreadPort *port READ port NOTIFY changed)
    Q_PROPERTY(qint64 messageId READ messageId NOTIFY changed)
    Q_PROPERTY(bool hasMedia READ hasMedia NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)
    // "Self-destructing photo" for a timed picture, else empty.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The save button stands in the top bar.
    Q_PROPERTY(bool offersSave READ offersSave NOTIFY changed)
    Q_PROPERTY(bool timed READ timed NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY ticked)
    Q_PROPERTY(int totalSeconds READ totalSeconds NOTIFY changed)
    // Capture is forbidden and the screen is being recorded: the note stands for the picture.
    Q_PROPERTY(bool hidden READ hidden NOTIFY changed)
    Q_PROPERTY(bool expired READ expired NOTIFY changed)
public:
    explicit ProtectedPictureViewer(QObject *parent = nullptr);
    ProtectedPictureViewer(Clock &clock, ScreenCaptureWatch &watch, std::function<bool()> close, QObject *parent = nullptr);
    ~ProtectedPictureViewer() override;

    // Pushes the viewer on the application's navigator; completes when it is closed.
    static QCoro::Task<> open(ProtectedPictureInputs inputs);

    [[nodiscard]] QVariant inputs() const;
    void setInputs(const QVariant &inputs);
    void setInputs(ProtectedPictureInputs inputs);
    [[nodiscard]] ChatThreadPort *port() const { return _in.port; }
    [[nodiscard]] qint64 messageId() const { return _in.messageId; }
    [[nodiscard]] bool hasMedia() const { return _in.hasMedia; }
    [[nodiscard]] QString url() const { return _in.url; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool offersSave() const { return _in.mayKeep && bool(_in.onSave); }
    [[nodiscard]] bool timed() const { return _in.timed; }
    [[nodiscard]] int secondsLeft() const { return _secondsLeft; }
    [[nodiscard]] int totalSeconds() const { return _in.ttlSeconds; }
    [[nodiscard]] bool hidden() const;
    [[nodiscard]] bool expired() const { return _expired; }

    // The page is shown: capture protection, then the countdown.
    Q_INVOKABLE void start();
    // The page drew its first frame: a countdown already at 0 ends now.
    Q_INVOKABLE void firstFrame();
    // The media store refused the picture (or could not fetch it).
    Q_INVOKABLE void pictureRefused() { expire(); }
    Q_INVOKABLE void save();
    // The close button.
    Q_INVOKABLE void close();
    // Ends once: stops the countdown, refreshes the thread, closes.
    void expire();
    void screenshotTaken();

Q_SIGNALS:
    void changed();
    void ticked();

private:
    void tick();
    void end();

    Clock &_clock;
    ScreenCaptureWatch &_watch;
    std::function<bool()> _close;
    ProtectedPictureInputs _in;
    std::optional<QDateTime> _deadline;
    std::unique_ptr<Ticker> _ticker;
    int _secondsLeft = 0;
    bool _expired = false;
    bool _started = false;
    bool _guarding = false;
    bool _pendingZero = false;
};

// The countdown badge of a timed picture in its bubble.
class TimedPhotoCountdown : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The message's `photo_expires_at` (invalid when none) and `photo_ttl_seconds`.
    Q_PROPERTY(QDateTime expiresAt READ expiresAt WRITE setExpiresAt NOTIFY inputsChanged)
    Q_PROPERTY(int ttlSeconds READ ttlSeconds WRITE setTtlSeconds NOTIFY inputsChanged)
    Q_PROPERTY(int left READ left NOTIFY leftChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY leftChanged)
public:
    explicit TimedPhotoCountdown(QObject *parent = nullptr);
    explicit TimedPhotoCountdown(Clock &clock, QObject *parent = nullptr);
    ~TimedPhotoCountdown() override;

    [[nodiscard]] QDateTime expiresAt() const { return _expiresAt; }
    void setExpiresAt(const QDateTime &at);
    [[nodiscard]] int ttlSeconds() const { return _ttl; }
    void setTtlSeconds(int seconds);
    [[nodiscard]] int left() const { return _left; }
    [[nodiscard]] bool ticking() const { return bool(_ticker); }

    // The badge is shown; its inputs are set.
    Q_INVOKABLE void start();

Q_SIGNALS:
    void inputsChanged();
    void leftChanged();
    // The countdown ended: the bubble asks the thread to refresh.
    void expired();

private:
    void inputsMoved(bool fallbackGoes);
    void startTicking();
    [[nodiscard]] QDateTime deadline();

    Clock &_clock;
    QDateTime _expiresAt;
    int _ttl = 0;
    std::optional<QDateTime> _fallback;
    std::unique_ptr<Ticker> _ticker;
    int _left = 0;
    bool _started = false;
    bool _everTicked = false;
    bool _ended = false;
};

} // namespace zelmor

Q_DECLARE_METATYPE(std::shared_ptr<zelmor::ProtectedPictureInputs>)
