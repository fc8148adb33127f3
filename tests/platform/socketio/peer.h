#pragma once

// The real socket.io server (testing/panel/socketio-peer.mjs) started on a free loopback port,
// and the throw-away TLS material it serves.

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor::socketio::testing {

// A CA and a server certificate for 127.0.0.1/localhost made with the openssl command.
struct TlsMaterial
{
    QString caFile;
    QString certFile;
    QString keyFile;
};
// Empty fields and a message in `error` when openssl fails.
TlsMaterial makeTlsMaterial(const QString &dir, const QString &name, QString *error);

class Peer
{
public:
    struct Options
    {
        std::optional<TlsMaterial> tls;
        QString path = QStringLiteral("/socket.io");
        int pingIntervalMs = 25000;
        int pingTimeoutMs = 20000;
    };

    Peer() = default;
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer();

    // Starts node with the peer script; false (and `error()`) when it does not report its port.
    bool start(const Options &options);
    [[nodiscard]] int port() const { return _port; }
    [[nodiscard]] QString error() const { return _error; }
    // "ws://127.0.0.1:port" or "wss://localhost:port", plus `suffix` (a namespace).
    [[nodiscard]] QString url(const QString &suffix = {}) const;

private:
    std::unique_ptr<QProcess> _process;
    int _port = 0;
    bool _tls = false;
    QString _error;
};

// Processes events until `done` or the time is up; returns done().
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// Runs the loop while `task` runs; its result, or nothing when it did not finish in time.
template <typename T> QCoro::Task<void> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await std::move(task);
}

template <typename T> std::optional<T> awaitResult(QCoro::Task<T> task, int timeoutMs = 5000)
{
    auto out = std::make_shared<std::optional<T>>();
    auto runner = storeResult(std::move(task), out);
    waitUntil([&] { return out->has_value(); }, timeoutMs);
    return *out;
}

} // namespace zelmor::socketio::testing
