// Connect time and per-event cost of the socket.io client against the real socket.io server on
// loopback, over plain ws and over TLS. Prints a table; exits 1 only when a run fails.
//
//   socketio_bench [connects] [events] [acks]

#include "peer.h"
#include "socketio/socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelmor::socketio;
using namespace zelmor::socketio::testing;
using namespace std::chrono_literals;

namespace {

struct Stats
{
    double min = 0, median = 0, p90 = 0, mean = 0;
};

Stats stats(std::vector<double> samples)
{
    Stats s;
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.min = samples.front();
    s.median = samples[samples.size() / 2];
    s.p90 = samples[std::min(samples.size() - 1, samples.size() * 9 / 10)];
    double sum = 0;
    for (double v : samples)
        sum += v;
    s.mean = sum / double(samples.size());
    return s;
}

SocketOptions benchOptions()
{
    SocketOptions o;
    o.path = QStringLiteral("/rtc/signaling");
    o.autoConnect = false;
    o.timeout = 10s;
    o.auth = QJsonObject { { QStringLiteral("rtc_admission_token"), QStringLiteral("bench-token") } };
    return o;
}

bool run(const char *label, const Peer &peer, int connects, int events, int acks)
{
    // Connect time: from open() to "connect", a new socket (and connection) each time.
    std::vector<double> connectMs;
    for (int i = 0; i < connects; ++i) {
        Socket socket(QUrl(peer.url()), benchOptions());
        QElapsedTimer clock;
        clock.start();
        const auto result = awaitResult(socket.openAsync(), 10000);
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        if (!result || !result->connected()) {
            std::fprintf(stderr, "%s: connect %d failed\n", label, i);
            return false;
        }
        connectMs.push_back(elapsed);
    }

    Socket socket(QUrl(peer.url()), benchOptions());
    if (const auto result = awaitResult(socket.openAsync(), 10000); !result || !result->connected()) {
        std::fprintf(stderr, "%s: connect failed\n", label);
        return false;
    }
    // A payload of the size and shape of a floor request.
    const QJsonArray payload { QJsonObject { { QStringLiteral("room"), QStringLiteral("channel-0042") },
        { QStringLiteral("name"), QStringLiteral("Bench User") },
        { QStringLiteral("request_id"), QStringLiteral("floor-1765724400123456") },
        { QStringLiteral("action"), QStringLiteral("press") } } };

    // Emit without acknowledgement: the caller's cost per call, then until the server has them all
    // (the count is answered after every earlier event on the connection was read).
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < events; ++i) {
        if (!socket.emitEvent(QStringLiteral("sink"), payload)) {
            std::fprintf(stderr, "%s: emit %d refused\n", label, i);
            return false;
        }
    }
    const double emitLoopUs = double(clock.nsecsElapsed()) / 1e3;
    const auto count = awaitResult(socket.emitWithAck(QStringLiteral("count"), {}, 60s), 60000);
    const double deliveredUs = double(clock.nsecsElapsed()) / 1e3;
    if (!count || !count->ok() || count->args.at(0).toInt() != events) {
        std::fprintf(
            stderr, "%s: the server counted %d of %d events\n", label, count && count->ok() ? count->args.at(0).toInt() : -1, events);
        return false;
    }

    // Acknowledged requests one after another: round trip per request.
    std::vector<double> ackUs;
    for (int i = 0; i < acks; ++i) {
        QElapsedTimer one;
        one.start();
        const auto ack = awaitResult(socket.emitWithAck(QStringLiteral("ack-echo"), payload, 10s), 10000);
        if (!ack || !ack->ok()) {
            std::fprintf(stderr, "%s: ack %d failed\n", label, i);
            return false;
        }
        ackUs.push_back(double(one.nsecsElapsed()) / 1e3);
    }

    const Stats c = stats(connectMs);
    const Stats a = stats(ackUs);
    std::printf(
        "%-6s connect to \"connect\" (%d runs): min %.2f ms, median %.2f ms, p90 %.2f ms\n", label, connects, c.min, c.median, c.p90);
    std::printf("%-6s emit without ack (%d events): %.2f us per call in the caller, %.2f us per event until the server read all "
                "(%.0f events/s)\n",
        label, events, emitLoopUs / events, deliveredUs / events, events / (deliveredUs / 1e6));
    std::printf("%-6s emit with ack, one at a time (%d requests): median %.1f us, p90 %.1f us, mean %.1f us\n", label, acks, a.median,
        a.p90, a.mean);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int connects = argc > 1 ? std::atoi(argv[1]) : 50;
    const int events = argc > 2 ? std::atoi(argv[2]) : 20000;
    const int acks = argc > 3 ? std::atoi(argv[3]) : 2000;

    QTemporaryDir dir;
    QString error;
    const TlsMaterial tls = makeTlsMaterial(dir.path(), QStringLiteral("bench"), &error);
    if (tls.caFile.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Read once per process by the trust layer: set before the first TLS socket.
    qputenv("ZELMOR_EXTRA_CA_FILE", tls.caFile.toUtf8());

    Peer plain;
    Peer secure;
    Peer::Options options;
    options.path = QStringLiteral("/rtc/signaling");
    if (!plain.start(options)) {
        std::fprintf(stderr, "%s\n", qPrintable(plain.error()));
        return 1;
    }
    options.tls = tls;
    if (!secure.start(options)) {
        std::fprintf(stderr, "%s\n", qPrintable(secure.error()));
        return 1;
    }
#ifdef NDEBUG
    std::printf("socket.io client benchmark (optimised build), loopback, socket.io 4.8.1 server\n");
#else
    std::printf("socket.io client benchmark (debug build), loopback, socket.io 4.8.1 server\n");
#endif
    const bool ok = run("ws", plain, connects, events, acks) && run("wss", secure, connects, events, acks);
    return ok ? 0 : 1;
}
