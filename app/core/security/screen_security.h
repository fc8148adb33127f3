#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

namespace zelmor {

// Why some screen wants its content kept from capture ("chat", "users", "chat-photo"). This
// build applies no platform protection; the reasons are still tracked so screens behave alike
// on every platform.
class ScreenSecurity
{
public:
    static ScreenSecurity &instance();

    void request(const QString &reason, bool on);
    void release(const QString &reason);

    [[nodiscard]] bool secure() const { return _secure; }
    [[nodiscard]] const QSet<QString> &activeReasons() const { return _reasons; }

private:
    void recompute();
    QSet<QString> _reasons;
    bool _secure = false;
};

// Tells screens when the screen is being captured and counts screenshots. Nothing reports a
// capture on this build.
class ScreenCaptureWatch : public QObject
{
    Q_OBJECT
public:
    static ScreenCaptureWatch &instance();

    [[nodiscard]] bool capturing() const { return _capturing; }
    [[nodiscard]] bool mirrored() const { return _mirrored; }
    [[nodiscard]] int screenshots() const { return _screenshots; }

    QCoro::Task<> start();

Q_SIGNALS:
    void changed();
    void screenshotsChanged();

private:
    explicit ScreenCaptureWatch(QObject *parent = nullptr);
    bool _capturing = false;
    bool _mirrored = false;
    int _screenshots = 0;
};

class AppOnlyFeatures
{
public:
    // The user's own picture always shows; anyone else's only when it is not timed and the
    // server allows capturing it.
    static bool mayShowPicture(bool canCapture, bool isTimed, bool mine) { return mine || (!isTimed && canCapture); }
};

} // namespace zelmor
