#pragma once

#include "core/time/clock.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace zelmor {

// How well the realtime session gets through. The guardrails move only between online and
// lowConnectivity; offline is for presence elsewhere.
enum class ClientConnectivityQuality { online, lowConnectivity, offline };
QString clientConnectivityQualityName(ClientConnectivityQuality quality);

// The answer to "may I do this now, and how long should I wait first".
struct ClientGuardrailDecision
{
    bool allowed = true;
    QString reasonCode;
    qint64 delayMs = 0;
    qint64 cooldownMs = 0; // set on reconnect decisions
};

// What the signalling session tells the user about the connection.
struct ClientGuardrailNotice
{
    QString message;
    ClientConnectivityQuality quality = ClientConnectivityQuality::online;
};

struct ClientOperationDiagnostics
{
    ClientConnectivityQuality quality = ClientConnectivityQuality::online;
    int reconnectAttemptsInWindow = 0;
    int reconnectLimitHits = 0;
    int socketRequestFailures = 0;
    int socketRequestTimeouts = 0;
    int producerFailures = 0;
    int consumerFailures = 0;
    int pacedMediaAttempts = 0;
    std::optional<QDateTime> lowConnectivityAt; // UTC
    QString lowConnectivityReason;
};

enum class MediaFailureKind { producer, consumer };

// Paces reconnects, media retries and position sends on a poor network. It never refuses a
// reconnect or a media attempt outright: it only makes them wait. Decisions prune and count as
// a side effect, so every call matters. One instance per signalling session; UI thread only.
class ClientOperationGuardrails
{
public:
    static constexpr qint64 socketFailureWindowMs = 45'000;
    static constexpr qint64 mediaFailureWindowMs = 60'000;
    static constexpr qint64 reconnectWindowMs = 120'000;
    // Low connectivity lifts by itself this long after it was marked.
    static constexpr qint64 lowConnectivityHoldMs = 120'000;
    static constexpr const char *produceAudioKey = "produce_audio";

    explicit ClientOperationGuardrails(Clock &clock = Clock::instance());

    // The current quality, after the automatic return to online.
    ClientConnectivityQuality quality();

    ClientGuardrailDecision reconnectDecision();
    static qint64 reconnectDelayForAttempt(int attempt, bool low);
    void recordReconnectScheduled();
    void recordReconnectSucceeded();
    void recordDisconnect();
    void recordSocketRequestFailed(bool timedOut);
    void recordSocketRequestSucceeded();
    void recordNetworkChanged();

    ClientGuardrailDecision mediaAttemptDecision(const QString &key);
    void recordMediaFailure(const QString &key, MediaFailureKind kind);
    void recordMediaSuccess(const QString &key);

    ClientGuardrailDecision locationDecision(qint64 requestedIntervalMs);
    void recordLocationSent();

    // As held: no automatic return and no pruning first.
    [[nodiscard]] ClientOperationDiagnostics snapshot() const;

private:
    qint64 nowMs() const { return _clock.monotonicMs(); }
    void countSocketFailure(const QString &reason);
    void markLowConnectivity(const QString &reason);
    void backOnline();

    Clock &_clock;
    ClientConnectivityQuality _quality = ClientConnectivityQuality::online;
    QList<qint64> _reconnectTimes;
    QList<qint64> _socketFailureTimes;
    QMap<QString, QList<qint64>> _mediaFailureTimes;
    int _reconnectLimitHits = 0;
    int _socketRequestFailures = 0;
    int _socketRequestTimeouts = 0;
    int _producerFailures = 0;
    int _consumerFailures = 0;
    int _pacedMediaAttempts = 0;
    std::optional<qint64> _lastLocationSentMs;
    std::optional<qint64> _lowConnectivityMs;
    std::optional<QDateTime> _lowConnectivityAt;
    QString _lowConnectivityReason;
};

} // namespace zelmor
