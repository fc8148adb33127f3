#pragma once

#include "core/time/clock.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zelmor {

enum class Reached { yes, no, notTried };

// One probe of the connection check and how it went.
struct CheckStep
{
    QString label;
    Reached reached = Reached::notTried;
    QString words; // "answered", "took too long", …
    qint64 tookMs = 0;
};

struct ConnectionReport
{
    QList<CheckStep> steps; // in probe order
    QString verdict;
    std::optional<QString> networkDescription;

    // True when no step failed (also when there are no steps).
    [[nodiscard]] bool everythingReached() const;
};

// Can this device reach the server at a typed address? Probes the server details (bootstrap
// document), the sign-in service ("/config") and the voice relay (TCP), one after the other,
// and sums them up in one sentence. Network failures never escape run(): they become steps.
class ConnectionCheck
{
public:
    static constexpr quint16 defaultRelayPort = 5349;
    static constexpr qint64 probeLimitMs = 8'000;

    static const QString serverDetailsLabel;
    static const QString signInServiceLabel;
    static const QString voiceRelayLabel;
    static const QString typeTheAddressVerdict;

    // The device network's sentence after a refresh (the device network service by default).
    using NetworkDescriber = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit ConnectionCheck(quint16 relayPort = defaultRelayPort, Clock &clock = Clock::instance(), NetworkDescriber describeNetwork = {});

    QCoro::Task<ConnectionReport> run(QString address);
    static QString whatItMeans(const QList<CheckStep> &steps);

    [[nodiscard]] quint16 relayPort() const { return _relayPort; }

private:
    QCoro::Task<CheckStep> probeHttp(QString label, QUrl uri);
    QCoro::Task<CheckStep> probeRelay(QString host);

    quint16 _relayPort;
    Clock &_clock;
    NetworkDescriber _describeNetwork;
};

} // namespace zelmor
