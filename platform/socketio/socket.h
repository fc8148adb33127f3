#pragma once

// A socket.io client socket over one websocket (Engine.IO v4, Socket.IO v5), for the Qt event
// loop. Every callback runs on the socket's thread, from the event loop; none runs after the
// socket is destroyed or after its listener was removed.
//
// socket.io's connect()/disconnect() are open()/close() here: QObject owns the other names.

#include "socketio/timers.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelmor::socketio {

// The connection options of the reference client that this client honours.
struct SocketOptions
{
    // Engine.IO endpoint on the server; a trailing "/" is added as the reference client does.
    QString path = QStringLiteral("/socket.io");
    // Only ["websocket"]: there is no polling transport.
    QStringList transports { QStringLiteral("websocket") };
    // Every socket owns its own connection, which is what forceNew asks for; sharing one
    // connection between sockets (false) is not offered.
    bool forceNew = true;
    // Open on the next turn of the event loop, so listeners added right after construction
    // still see the first events.
    bool autoConnect = true;
    // Only false: callers reconnect themselves.
    bool reconnection = false;
    // From open() to the namespace's "connect"; zero waits without limit.
    std::chrono::milliseconds timeout { 20000 };
    // Sent with the namespace connect request. Never logged.
    QJsonObject auth;
    // Added to the handshake URL (after the URL's own query). Never logged.
    QUrlQuery query;
    // Where the connect limit, the heartbeat and the acknowledgement limits take their time
    // from; null for Qt timers. Not owned: it outlives the socket.
    TimerSource *timers = nullptr;
};

enum class SocketState {
    idle, // created, never opened
    connecting, // websocket, handshake or namespace connect under way
    connected,
    disconnected, // closed by either side or refused; open() may start again
    destroyed, // final; nothing fires any more
};

enum class ConnectErrorKind {
    refused, // the server refused the namespace connect (message and data are the server's)
    timeout, // no "connect" within SocketOptions::timeout
    transport, // the websocket failed or closed before "connect" (TLS failures included)
    protocol, // the server sent something this client cannot read
    aborted, // close() or destroy() before "connect"; only awaiters see this one
};

struct ConnectError
{
    ConnectErrorKind kind = ConnectErrorKind::transport;
    // The server's message for `refused`; otherwise the reference client's word
    // ("timeout", "websocket error", "parse error", "aborted").
    QString message;
    // The server's data for `refused`; undefined otherwise.
    QJsonValue data = QJsonValue(QJsonValue::Undefined);
    // What went wrong underneath (transport and protocol errors).
    QString description;
};

enum class DisconnectReason {
    serverDisconnect, // the server disconnected this socket
    clientDisconnect, // close() was called
    pingTimeout, // the server fell silent for longer than its own heartbeat allows
    transportClose, // the connection was closed
    transportError, // the connection failed
    parseError, // the server sent a packet this client cannot read
};

// The reference client's words: "io server disconnect", "io client disconnect", "ping timeout",
// "transport close", "transport error", "parse error".
QString reasonText(DisconnectReason reason);

struct ConnectResult
{
    std::optional<ConnectError> error;

    [[nodiscard]] bool connected() const { return !error; }
};

enum class AckStatus {
    acked,
    timedOut, // the limit passed first; a later acknowledgement is dropped
    notSent, // not connected, or a reserved event name
    disconnected, // the socket closed or was destroyed first
    binaryRefused, // the acknowledgement carried binary data, which this client refuses
};

struct AckResult
{
    AckStatus status = AckStatus::notSent;
    QJsonArray args;

    [[nodiscard]] bool ok() const { return status == AckStatus::acked; }
};

class Socket : public QObject
{
    Q_OBJECT
public:
    using EventListener = std::function<void(const QJsonArray &args)>;
    using AnyListener = std::function<void(const QString &event, const QJsonArray &args)>;
    using AckCallback = std::function<void(const QJsonArray &args)>;
    using ConnectListener = std::function<void()>;
    using ConnectErrorListener = std::function<void(const ConnectError &error)>;
    using DisconnectListener = std::function<void(DisconnectReason reason, const QString &description)>;

    // `url` is the server's origin with an optional namespace path ("wss://host:443/admin");
    // http and https are taken as ws and wss. Throws std::invalid_argument for options this
    // client does not offer (another transport, reconnection, shared connections).
    explicit Socket(const QUrl &url, SocketOptions options = {}, QObject *parent = nullptr);
    ~Socket() override;

    [[nodiscard]] SocketState state() const;
    [[nodiscard]] bool connected() const;
    // The id the server gave this socket; empty unless connected.
    [[nodiscard]] QString id() const;
    [[nodiscard]] QString namespaceName() const;

    // Starts connecting unless connecting or connected already.
    void open();
    // Disconnects (telling the server) or stops a connect under way; listeners stay.
    // "disconnect" fires with clientDisconnect when the socket was connected.
    void close();
    // Removes every listener, drops pending acknowledgements, closes; final.
    void destroy();

    // Resolves on "connect" or on the connect's failure; starts connecting when idle or
    // disconnected. Awaiters resume from the event loop, never inside a call to this socket.
    QCoro::Task<ConnectResult> openAsync();

    void on(const QString &event, EventListener listener);
    // The names of the server events that have listeners, sorted.
    [[nodiscard]] QStringList events() const;
    // Sees every server event before the listeners of its name do.
    void onAny(AnyListener listener);
    void off(const QString &event);
    void offAny();
    void onConnect(ConnectListener listener);
    void onConnectError(ConnectErrorListener listener);
    void onDisconnect(DisconnectListener listener);
    void removeAllListeners();

    // Sends an event with JSON arguments. False when not connected or when `event` is a reserved
    // name. Binary arguments cannot be expressed and are not sent.
    bool emitEvent(const QString &event, const QJsonArray &args = {});
    // The same, asking for an acknowledgement: `onAck` gets its arguments when it arrives,
    // however late. No limit here; it is dropped when the socket closes.
    bool emitEvent(const QString &event, const QJsonArray &args, AckCallback onAck);
    // The same as an awaitable with a limit.
    QCoro::Task<AckResult> emitWithAck(QString event, QJsonArray args, std::chrono::milliseconds limit);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelmor::socketio
