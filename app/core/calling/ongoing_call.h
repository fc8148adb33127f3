#pragma once

#include "core/async/async.h"
#include "core/calling/call_records.h"
#include "core/time/clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zelmor {

class ActiveCallGuard;
class AppNotifications;
class CallVoiceSession;
class CustomerCallService;
class OneVoicePath;
class SharedPrefsStorageService;
class SteadyPoll;

// The call in progress for the whole application, apart from the call screen: once answered it
// polls the call's state every 2 s (one poll at a time), ends the call's voice session when the
// server reports the call over, and offers the channel left for it back, once, however it ended.
// Owns the call's microphone-off choice and the texts of the call clock.
class OngoingCall : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 pollMs = 2'000;
    static constexpr qint64 offerMs = 8'000;
    static inline const QString offerKey = QStringLiteral("offer-channel-back");
    static inline const QString rejoinLabel = QStringLiteral("Rejoin");
    static inline const QString microphoneOff = QStringLiteral(" · Microphone off");

    OngoingCall(std::shared_ptr<SharedPrefsStorageService> prefs, CallVoiceSession &voice, ActiveCallGuard &guard, OneVoicePath &voicePath,
        AppNotifications &toasts, Clock &clock = Clock::instance(), QObject *parent = nullptr);
    ~OngoingCall() override;

    // The process-wide tracker; the composition root makes it. Throws StateError before that.
    static OngoingCall &instance();
    // Null before the composition root made it.
    static OngoingCall *attached();
    static void attach(std::shared_ptr<SharedPrefsStorageService> prefs);
    static void detach();

    [[nodiscard]] std::optional<CallState> current() const { return _current; }
    [[nodiscard]] bool muted() const { return _muted; }
    [[nodiscard]] std::optional<QString> callId() const { return _callId; }
    [[nodiscard]] std::optional<QDateTime> startedAt() const { return _startedAt; }
    [[nodiscard]] bool isPolling() const;

    // A call was answered and is up.
    void began(const CallState &call, std::optional<QDateTime> startedAt = std::nullopt);
    // The call screen heard a state of some call.
    void heard(const CallState &state);
    // The call is over: tracker cleared, guard freed for that id, voice session stopped, and the
    // channel left for it offered back.
    QCoro::Task<> ended(QString callId);
    // Ends the current call on the server, then here, whatever the server answers.
    QCoro::Task<> hangUp();
    // The application quits: the server is told the call ended, once.
    QCoro::Task<> endBeforeQuit();
    void setMuted(bool muted);

    [[nodiscard]] qint64 elapsedSeconds() const;
    [[nodiscard]] QString noticeLine() const;
    // 05:07 under an hour, 1:02:09 from one on.
    static QString clock(qint64 seconds);

Q_SIGNALS:
    void currentChanged();
    void mutedChanged();

private:
    QCoro::Task<> _poll();
    CustomerCallService &_calls();
    void _offerTheChannelBack();

    std::shared_ptr<SharedPrefsStorageService> _prefs;
    CallVoiceSession &_voice;
    ActiveCallGuard &_guard;
    OneVoicePath &_voicePath;
    AppNotifications &_toasts;
    Clock &_clock;
    std::optional<CallState> _current;
    bool _muted = false;
    std::optional<QString> _callId;
    std::optional<QDateTime> _startedAt;
    std::unique_ptr<SteadyPoll> _pollTimer;
    std::unique_ptr<CustomerCallService> _callService;
    std::optional<QString> _quitEndSentFor;
};

} // namespace zelmor
