/*
 * Drives one socket.io session over a QWebSocket as a state machine: idle, connecting, connected,
 * then disconnected or destroyed. A text frame passes through onTextFrame, onEnginePacket and
 * onSocketPacket, which peel off one protocol layer after another, and ends as a listener call, a
 * settled acknowledgement or a change of state. A connection ends in teardown, which raises the
 * epoch; its callers then set the new state before any listener runs. Listeners are called
 * synchronously and may close or delete the socket, so code after a delivery must not touch
 * members unless deliver returned true. Coroutines wait on a shared OneShot, which can outlive the
 * socket.
 */
#include "socketio/socket.h"

#include "socketio/packet.h"
#include "trust/trust.h"

#include <QCoreApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebSocket>

#include <coroutine>
#include <exception>
#include <stdexcept>
#include <vector>

namespace zelmor::socketio {

// The threshold is info, so the debug lines below stay silent until a logging rule enables them;
// warnings and critical messages show by default.
Q_LOGGING_CATEGORY(lcSocketIo, "zelmor.socketio", QtInfoMsg)

namespace {

// A value one coroutine awaits. It is always handed over from the event loop, so the awaiting
// code never runs inside a call into the socket (which might be destroying itself).
template <typename T> struct OneShot
{
    // Set once, by the first settle. It stays engaged after await_resume has moved the content
    // out, so a late second settle is still ignored.
    std::optional<T> value;
    // Empty until a coroutine suspends, and emptied again by whoever resumes it; that exchange
    // keeps a handle from being resumed twice.
    std::coroutine_handle<> waiter;
};

// Stores the result and resumes the awaiter in a later turn of the event loop. The queued call is
// bound to the application object and not to the socket, so it still arrives when the socket is
// deleted in the meantime; the captured pointer keeps the shot alive until then.
template <typename T> void settle(const std::shared_ptr<OneShot<T>> &shot, T value)
{
    // The first result wins: an acknowledgement that has already timed out, say, cannot turn into
    // a disconnected one.
    if (shot->value)
        return;
    shot->value = std::move(value);
    QObject *context = QCoreApplication::instance();
    // Without an application object there is no loop to post to, so the awaiter is resumed on the
    // spot. Callers must therefore expect foreign code to run inside settle in that case.
    if (!context) {
        if (auto h = std::exchange(shot->waiter, {}))
            h.resume();
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [shot] {
            if (auto h = std::exchange(shot->waiter, {}))
                h.resume();
        },
        Qt::QueuedConnection);
}

template <typename T> struct OneShotAwaiter
{
    std::shared_ptr<OneShot<T>> shot;

    // Even a value that is already there is taken after a turn of the loop, like any other.
    bool await_ready() const noexcept { return false; }
    // Covers a value that was settled before the wait began. The call queued by settle may have
    // run already and found no waiter, so another one is posted. If both are still queued, the
    // first takes the handle and the second finds it empty.
    void await_suspend(std::coroutine_handle<> h) noexcept
    {
        shot->waiter = h;
        if (shot->value) {
            QObject *context = QCoreApplication::instance();
            // The queued call needs its own reference: this awaiter lives in the coroutine's
            // frame, which may be gone once the coroutine has resumed.
            auto s = shot;
            QMetaObject::invokeMethod(
                context,
                [s] {
                    if (auto w = std::exchange(s->waiter, {}))
                        w.resume();
                },
                Qt::QueuedConnection);
        }
    }
    // The coroutine is resumed only after a value was stored, so the dereference holds. The value
    // is moved out, which is why a shot serves a single awaiter.
    T await_resume() { return std::move(*shot->value); }
};

// A registered listener. Lists hold it by shared pointer so that the stored list and a snapshot
// being delivered see the same `removed` flag.
template <typename F> struct Entry
{
    F fn;
    bool removed = false;
};
template <typename F> using EntryList = std::vector<std::shared_ptr<Entry<F>>>;

// Flags the entries before dropping them. Clearing alone would not reach a snapshot that deliver
// is walking at this moment, and a listener could run after its removal.
template <typename F> void markRemoved(EntryList<F> &list)
{
    for (auto &entry : list)
        entry->removed = true;
    list.clear();
}

ConnectError makeError(ConnectErrorKind kind, QString message, QString description = {})
{
    ConnectError error;
    error.kind = kind;
    error.message = std::move(message);
    error.description = std::move(description);
    return error;
}

} // namespace

QString reasonText(DisconnectReason reason)
{
    switch (reason) {
    case DisconnectReason::serverDisconnect:
        return QStringLiteral("io server disconnect");
    case DisconnectReason::clientDisconnect:
        return QStringLiteral("io client disconnect");
    case DisconnectReason::pingTimeout:
        return QStringLiteral("ping timeout");
    case DisconnectReason::transportClose:
        return QStringLiteral("transport close");
    case DisconnectReason::transportError:
        return QStringLiteral("transport error");
    case DisconnectReason::parseError:
        return QStringLiteral("parse error");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new reason is left out.
    return {};
}

struct Socket::Private
{
    // An acknowledgement still expected. Callers fill in either `callback` or `waiter`: the first
    // is dropped silently when the connection ends, the second is told how the wait ended.
    struct PendingAck
    {
        AckCallback callback;
        std::shared_ptr<OneShot<AckResult>> waiter;
        // None for the callback form, which waits however long it takes.
        std::optional<std::chrono::milliseconds> limit;
        // Zero means that no timer is running, here and in the two timer fields of the socket.
        TimerId timer = 0;
    };

    Socket *q;
    QUrl engineUrl;
    QString nsp;
    SocketOptions options;
    TimerSource *timers = nullptr;

    SocketState state = SocketState::idle;
    // Rises whenever a connection is torn down, so that work begun for one connection
    // (listener loops, timers) stops when it is gone.
    quint64 epoch = 0;
    // Owned by hand, as it has no parent. Null while there is no connection; teardown takes the
    // pointer away and arranges the deletion.
    QWebSocket *ws = nullptr;
    // Empty until the server's opening frame was read. onEnginePacket uses this to tell the first
    // frame from later ones.
    std::optional<engine::Handshake> handshake;
    QString sid;
    QString transportDetail;
    // Binary frames still to skip after a refused binary packet.
    int binaryFramesToSkip = 0;

    TimerId connectTimer = 0;
    TimerId heartbeat = 0;

    // Not reset for a new connection, so an acknowledgement id from an earlier connection is not
    // handed out again by this socket.
    qint64 nextAckId = 0;
    QHash<qint64, PendingAck> acks;
    // Coroutines in openAsync that wait for the connect under way. Several may wait at once, and
    // they receive the same result.
    std::vector<std::shared_ptr<OneShot<ConnectResult>>> connectWaiters;

    QHash<QString, EntryList<EventListener>> listeners;
    EntryList<AnyListener> anyListeners;
    EntryList<ConnectListener> connectListeners;
    EntryList<ConnectErrorListener> connectErrorListeners;
    EntryList<DisconnectListener> disconnectListeners;

    explicit Private(Socket *owner)
        : q(owner)
    { }

    // Runs one listener. False when the socket is gone, destroyed or on another connection
    // afterwards, in which case the caller stops delivering.
    template <typename Fn> bool invoke(quint64 startEpoch, Fn &&fn)
    {
        // The listener may delete the socket and with it this object, so the guard lives on the
        // stack. An exception is logged and does not keep the remaining listeners from running.
        QPointer<Socket> guard(q);
        try {
            fn();
        } catch (const std::exception &e) {
            qCCritical(lcSocketIo) << "a socket listener threw:" << e.what();
        } catch (...) {
            qCCritical(lcSocketIo) << "a socket listener threw";
        }
        // `this` may be gone: look at the guard before touching anything.
        return guard && state != SocketState::destroyed && epoch == startEpoch;
    }

    // Calls the listeners in the order they were added. False means that the connection or the
    // socket itself is gone, and the caller must return without touching a member.
    template <typename F, typename... Args> bool deliver(const EntryList<F> &list, const Args &...args)
    {
        if (list.empty())
            return true;
        const quint64 startEpoch = epoch;
        // Listeners may add or remove listeners while they run. The copy keeps the iteration valid
        // and keeps a listener alive that removes itself; one added during delivery waits for the
        // next event. With A, B and C registered, if A calls the matching off, B and C are flagged
        // and skipped.
        const EntryList<F> snapshot = list;
        for (const auto &entry : snapshot) {
            if (entry->removed)
                continue;
            if (!invoke(startEpoch, [&] { entry->fn(args...); }))
                return false;
        }
        return true;
    }

    void send(const QString &frame)
    {
        // Without a websocket the frame is dropped without a word.
        if (ws)
            ws->sendTextMessage(frame);
    }
    void sendPacket(const Packet &packet) { send(engine::encodePacket(engine::PacketType::message, encodePacket(packet))); }

    void stopTimer(TimerId &id)
    {
        // The field is zeroed before the cancel, so a repeated stop does nothing.
        if (id)
            timers->cancel(std::exchange(id, 0));
    }
    void startConnectTimer();
    // The server promises a ping within its interval and allows its timeout on top.
    void armHeartbeat();

    void startConnection();
    void onTextFrame(const QString &frame);
    void onBinaryFrame();
    void onEnginePacket(const engine::Packet &packet);
    void onSocketPacket(Packet packet);
    void onTransportLost(bool error);
    void onConnected(const QJsonValue &data);
    void onAck(const Packet &packet);

    // Ends the current connection: timers stop, the websocket is retired, pending
    // acknowledgements are dropped (awaiters learn it).
    void teardown(bool graceful);
    void failConnect(ConnectError error);
    void dropConnection(DisconnectReason reason, QString description);
    void settleConnectWaiters(const ConnectResult &result);
    bool sendEvent(const QString &event, const QJsonArray &args, PendingAck pending);
};

Socket::Socket(const QUrl &url, SocketOptions options, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    // Unsupported options are refused before anything is stored, so a caller learns at
    // construction that a setting would have no effect.
    if (options.transports != QStringList { QStringLiteral("websocket") })
        throw std::invalid_argument("socket.io: only the websocket transport is available");
    if (options.reconnection)
        throw std::invalid_argument("socket.io: automatic reconnection is not available; reconnect from the caller");
    if (!options.forceNew)
        throw std::invalid_argument("socket.io: connections are never shared; forceNew must stay true");
    if (options.timeout.count() < 0)
        throw std::invalid_argument("socket.io: negative connect timeout");

    d->options = std::move(options);
    d->timers = d->options.timers ? d->options.timers : &TimerSource::system();
    d->nsp = url.path().isEmpty() ? QStringLiteral("/") : url.path();

    QUrl engineUrl;
    const QString scheme = url.scheme().toLower();
    // Other schemes are passed through unchanged, so that startConnection can report them as a
    // connect failure instead of the constructor throwing.
    engineUrl.setScheme(scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? QStringLiteral("wss")
            : scheme == QLatin1String("http") || scheme == QLatin1String("ws")             ? QStringLiteral("ws")
                                                                                           : scheme);
    engineUrl.setHost(url.host());
    engineUrl.setPort(url.port());
    // Brings the path to one leading and one trailing slash: "socket.io//" is cut to "socket.io",
    // then becomes "/socket.io" and finally "/socket.io/".
    QString path = d->options.path;
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    engineUrl.setPath(path + QLatin1Char('/'));
    QUrlQuery query(url);
    // addQueryItem expects percent-encoded text, hence the fully encoded form; a decoded "&"
    // inside a value would split it into two items. Items are appended, so a key also present in
    // the URL's own query appears twice.
    for (const auto &item : d->options.query.queryItems(QUrl::FullyEncoded))
        query.addQueryItem(item.first, item.second);
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    engineUrl.setQuery(query);
    d->engineUrl = engineUrl;

    if (d->options.autoConnect) {
        // Queued on this object, so the call lapses if the socket is deleted first. The state is
        // checked again because open() or destroy() may have been called in the meantime.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (d->state == SocketState::idle)
                    open();
            },
            Qt::QueuedConnection);
    }
}

Socket::~Socket()
{
    // Runs while `d` still exists. Listeners are removed first, so none is called from a
    // destructor, and awaiters are settled with "aborted".
    destroy();
}

SocketState Socket::state() const
{
    return d->state;
}

bool Socket::connected() const
{
    return d->state == SocketState::connected;
}

QString Socket::id() const
{
    return d->state == SocketState::connected ? d->sid : QString();
}

QString Socket::namespaceName() const
{
    return d->nsp;
}

void Socket::open()
{
    // Passes idle and disconnected only, so one websocket at most is in use and a destroyed socket
    // stays closed.
    if (d->state == SocketState::connecting || d->state == SocketState::connected || d->state == SocketState::destroyed)
        return;
    d->startConnection();
}

void Socket::Private::startConnection()
{
    // Clears what the previous connection left behind. The epoch is not raised here, as teardown
    // did that when the earlier connection ended.
    state = SocketState::connecting;
    handshake.reset();
    sid.clear();
    transportDetail.clear();
    binaryFramesToSkip = 0;

    if (!engineUrl.isValid() || engineUrl.host().isEmpty()
        || (engineUrl.scheme() != QLatin1String("ws") && engineUrl.scheme() != QLatin1String("wss"))) {
        // Reported from the loop, like every other connect failure.
        const quint64 startEpoch = epoch;
        // The state alone would not identify the attempt: after close() and open() in the same
        // turn it is connecting again. If the first attempt began at epoch 3, close() made it 4,
        // so the first call is ignored and the second attempt reports its own failure.
        QMetaObject::invokeMethod(
            q,
            [this, startEpoch] {
                if (epoch == startEpoch && state == SocketState::connecting)
                    failConnect(makeError(ConnectErrorKind::transport, QStringLiteral("websocket error"),
                        QStringLiteral("not a ws, wss, http or https URL with a host")));
            },
            Qt::QueuedConnection);
        return;
    }

    // Not a child: it is torn down from the loop, never inside its own signal.
    ws = new QWebSocket();
    ws->setSslConfiguration(trust::clientTlsConfiguration());
    // The handlers use `q` as their receiver, which lets teardown cut them off with a single
    // disconnect.
    QObject::connect(ws, &QWebSocket::textMessageReceived, q, [this](const QString &frame) { onTextFrame(frame); });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, q, [this](const QByteArray &) { onBinaryFrame(); });
    // Only recorded. Nothing here tells Qt to ignore the errors, so the connection fails and the
    // failure that follows carries this text.
    QObject::connect(ws, &QWebSocket::sslErrors, q, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const auto &error : errors)
            texts << error.errorString();
        transportDetail = texts.join(QStringLiteral("; "));
    });
    // A failure can raise both this signal and `disconnected`. The first one to arrive ends the
    // connection and teardown detaches the handlers, so a loss is reported once.
    QObject::connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), q, [this](QAbstractSocket::SocketError error) {
        // Text from the TLS errors is kept, being more precise than the general error string.
        if (transportDetail.isEmpty() && ws)
            transportDetail = ws->errorString();
        // The other side closing the connection counts as a close, not as a transport error.
        onTransportLost(error != QAbstractSocket::RemoteHostClosedError);
    });
    QObject::connect(ws, &QWebSocket::disconnected, q, [this] {
        // A refused or reset connection may report only this signal.
        const bool failed
            = ws && ws->error() != QAbstractSocket::UnknownSocketError && ws->error() != QAbstractSocket::RemoteHostClosedError;
        if (failed && transportDetail.isEmpty())
            transportDetail = ws->errorString();
        onTransportLost(failed);
    });

    // Started before the websocket opens, so one limit spans the websocket, the handshake and the
    // namespace connect. Zero starts no timer.
    if (options.timeout.count() > 0)
        startConnectTimer();
    qCDebug(lcSocketIo) << "opening" << engineUrl.scheme() << engineUrl.host() << engineUrl.port() << engineUrl.path() << "namespace"
                        << nsp;
    ws->open(engineUrl);
}

void Socket::Private::startConnectTimer()
{
    stopTimer(connectTimer);
    connectTimer = timers->schedule(options.timeout, q, [this] {
        // This timer has fired, so its id is cleared before failConnect; otherwise teardown would
        // cancel an id that is no longer in use.
        connectTimer = 0;
        if (state == SocketState::connecting)
            failConnect(makeError(ConnectErrorKind::timeout, QStringLiteral("timeout")));
    });
}

// Restarts the countdown to a silent server. It is first called when the handshake is read and
// then on each ping, and needs `handshake` to be set. With an interval of 25000 ms and a timeout
// of 20000 ms, the connection is given up 45000 ms after the last ping. It also covers the wait
// for the namespace connect, where expiry is a connect failure.
void Socket::Private::armHeartbeat()
{
    stopTimer(heartbeat);
    heartbeat = timers->schedule(std::chrono::milliseconds(handshake->pingIntervalMs + handshake->pingTimeoutMs), q, [this] {
        heartbeat = 0;
        if (state == SocketState::connected)
            dropConnection(DisconnectReason::pingTimeout, QStringLiteral("no ping from the server in time"));
        else if (state == SocketState::connecting)
            failConnect(makeError(ConnectErrorKind::transport, QStringLiteral("websocket error"), QStringLiteral("ping timeout")));
    });
}

void Socket::Private::onTextFrame(const QString &frame)
{
    if (binaryFramesToSkip > 0) {
        // The reference decoder treats text inside a binary packet as a broken stream.
        binaryFramesToSkip = 0;
        if (state == SocketState::connected)
            dropConnection(DisconnectReason::parseError, QStringLiteral("text frame inside a binary packet"));
        else
            failConnect(
                makeError(ConnectErrorKind::protocol, QStringLiteral("parse error"), QStringLiteral("text frame inside a binary packet")));
        return;
    }
    // An unreadable frame ends the connection instead of being skipped. failConnect does nothing
    // outside the connecting state, so the else branch needs no check of its own.
    const auto packet = engine::decodePacket(frame);
    if (!packet) {
        if (state == SocketState::connected)
            dropConnection(DisconnectReason::parseError, QStringLiteral("unreadable transport frame"));
        else
            failConnect(makeError(ConnectErrorKind::protocol, QStringLiteral("parse error"), QStringLiteral("unreadable transport frame")));
        return;
    }
    onEnginePacket(*packet);
}

void Socket::Private::onBinaryFrame()
{
    // Counts down the attachments of a refused binary packet. With two announced, two frames are
    // swallowed and a third ends the connection with a parse error.
    if (binaryFramesToSkip > 0) {
        --binaryFramesToSkip;
        return;
    }
    if (state == SocketState::connected)
        dropConnection(DisconnectReason::parseError, QStringLiteral("binary frame outside a binary packet"));
    else if (state == SocketState::connecting)
        failConnect(
            makeError(ConnectErrorKind::protocol, QStringLiteral("parse error"), QStringLiteral("binary frame outside a binary packet")));
}

void Socket::Private::onEnginePacket(const engine::Packet &packet)
{
    // The first packet has to be the server's "open". The order is fixed: read the handshake, arm
    // the heartbeat with its times, then ask for the namespace. The state stays connecting until
    // the server confirms that namespace.
    if (!handshake) {
        if (packet.type != engine::PacketType::open) {
            failConnect(
                makeError(ConnectErrorKind::protocol, QStringLiteral("parse error"), QStringLiteral("no handshake from the server")));
            return;
        }
        handshake = engine::decodeHandshake(packet.data);
        if (!handshake) {
            failConnect(makeError(ConnectErrorKind::protocol, QStringLiteral("parse error"), QStringLiteral("unreadable handshake")));
            return;
        }
        armHeartbeat();
        Packet connect;
        connect.type = PacketType::connect;
        connect.nsp = nsp;
        // Without auth the payload stays undefined, so the request carries none.
        if (!options.auth.isEmpty())
            connect.data = options.auth;
        sendPacket(connect);
        return;
    }
    switch (packet.type) {
    case engine::PacketType::ping:
        armHeartbeat();
        send(engine::encodePacket(engine::PacketType::pong));
        return;
    case engine::PacketType::message: {
        auto decoded = decodePacket(packet.data);
        if (!decoded.ok()) {
            qCWarning(lcSocketIo) << "unreadable packet from the server:" << decoded.error;
            if (state == SocketState::connected)
                dropConnection(DisconnectReason::parseError, decoded.error);
            else
                failConnect(makeError(ConnectErrorKind::protocol, QStringLiteral("parse error"), decoded.error));
            return;
        }
        // A listener may have deleted the socket by the time this returns, so nothing may follow
        // it here or in onTextFrame.
        onSocketPacket(std::move(*decoded.packet));
        return;
    }
    // Handled like a websocket that closed without an error.
    case engine::PacketType::close:
        onTransportLost(false);
        return;
    // Nothing to do for these; a second "open" does not replace the handshake either.
    case engine::PacketType::open:
    case engine::PacketType::pong:
    case engine::PacketType::upgrade:
    case engine::PacketType::noop:
        return;
    }
}

void Socket::Private::onSocketPacket(Packet packet)
{
    if (packet.type == PacketType::binaryEvent || packet.type == PacketType::binaryAck) {
        // Its attachments follow as binary frames; skip them and refuse the packet as a whole.
        binaryFramesToSkip = packet.attachments;
        if (packet.nsp != nsp)
            return;
        if (packet.type == PacketType::binaryEvent) {
            qCWarning(lcSocketIo) << "refused binary event" << packet.data.toArray().at(0).toString()
                                  << "- binary payloads are not supported";
            return;
        }
        qCWarning(lcSocketIo) << "refused binary acknowledgement" << *packet.id << "- binary payloads are not supported";
        const auto it = acks.find(*packet.id);
        if (it == acks.end())
            return;
        // Taken out of the table with its timer stopped. An awaiter is told of the refusal; a
        // callback is dropped without being called.
        PendingAck pending = std::move(it.value());
        acks.erase(it);
        stopTimer(pending.timer);
        if (pending.waiter)
            settle(pending.waiter, AckResult { AckStatus::binaryRefused, {} });
        return;
    }
    if (packet.nsp != nsp)
        return;

    if (state == SocketState::connecting) {
        if (packet.type == PacketType::connect) {
            onConnected(packet.data);
        } else if (packet.type == PacketType::connectError) {
            ConnectError error;
            error.kind = ConnectErrorKind::refused;
            // The payload may be a bare string, taken as the message, or an object such as
            // {"message":"no","data":{"code":1}}, which is split into message and data. Missing
            // members leave an empty message and undefined data.
            if (packet.data.isString()) {
                error.message = packet.data.toString();
            } else {
                const QJsonObject object = packet.data.toObject();
                error.message = object.value(QLatin1String("message")).toString();
                error.data = object.value(QLatin1String("data"));
            }
            failConnect(std::move(error));
        }
        // Anything else before "connect" belongs to no session of ours yet.
        return;
    }
    if (state != SocketState::connected)
        return;

    switch (packet.type) {
    case PacketType::event: {
        QJsonArray args = packet.data.toArray();
        // The name is the first element and is taken off: ["chat","hi",1] becomes the name "chat"
        // with the arguments ["hi",1].
        const QString name = args.takeAt(0).toString();
        if (packet.id)
            qCDebug(lcSocketIo) << "the server asked for an acknowledgement of" << name << "- not answered";
        // False may mean that this object no longer exists, so `listeners` must not be read then.
        if (!deliver(anyListeners, name, args))
            return;
        // Looked up only now, so a listener that an onAny listener has just added or removed
        // counts for this very event.
        const auto it = listeners.constFind(name);
        if (it != listeners.constEnd())
            deliver(it.value(), args);
        return;
    }
    case PacketType::ack:
        onAck(packet);
        return;
    case PacketType::disconnect:
        dropConnection(DisconnectReason::serverDisconnect, QString());
        return;
    case PacketType::connect:
    case PacketType::connectError:
    case PacketType::binaryEvent:
    case PacketType::binaryAck:
        return;
    }
}

void Socket::Private::onConnected(const QJsonValue &data)
{
    // The connect limit ends here; the heartbeat, armed at the handshake, goes on.
    stopTimer(connectTimer);
    state = SocketState::connected;
    sid = data.toObject().value(QLatin1String("sid")).toString();
    qCDebug(lcSocketIo) << "connected to namespace" << nsp;
    // Without an application object, settling resumes awaiters right here and one may close the
    // connection. The epoch has then moved on and "connect" is no longer announced.
    const quint64 startEpoch = epoch;
    settleConnectWaiters(ConnectResult {});
    if (epoch != startEpoch)
        return;
    deliver(connectListeners);
}

void Socket::Private::onAck(const Packet &packet)
{
    const auto it = acks.find(*packet.id);
    if (it == acks.end())
        return; // late (after its limit) or unknown
    // Removed from the table before the callback runs, so the callback may emit or close freely,
    // and a duplicate acknowledgement finds nothing.
    PendingAck pending = std::move(it.value());
    acks.erase(it);
    stopTimer(pending.timer);
    const QJsonArray args = packet.data.toArray();
    if (pending.waiter)
        settle(pending.waiter, AckResult { AckStatus::acked, args });
    if (pending.callback)
        invoke(epoch, [&] { pending.callback(args); });
}

void Socket::Private::onTransportLost(bool error)
{
    if (state == SocketState::connected) {
        dropConnection(error ? DisconnectReason::transportError : DisconnectReason::transportClose, transportDetail);
    } else if (state == SocketState::connecting) {
        failConnect(makeError(ConnectErrorKind::transport, QStringLiteral("websocket error"),
            transportDetail.isEmpty() ? QStringLiteral("connection closed") : transportDetail));
    }
}

void Socket::Private::teardown(bool graceful)
{
    // Raised first, so a delivery loop further up the stack stops once its listener returns. The
    // state is left to the caller, which must set it right afterwards.
    ++epoch;
    stopTimer(connectTimer);
    stopTimer(heartbeat);
    handshake.reset();
    binaryFramesToSkip = 0;
    if (QWebSocket *old = std::exchange(ws, nullptr)) {
        // Aborting the old websocket can emit `disconnected`; with the handlers still attached,
        // that would be taken for the loss of a connection opened since.
        QObject::disconnect(old, nullptr, q, nullptr);
        // A server that never answers the close frame does not keep it alive. Armed here, while
        // the timer source is known to be alive; it lapses with the websocket.
        if (graceful)
            timers->schedule(std::chrono::milliseconds(2000), old, [old] { old->deleteLater(); });
        // Closed from the loop: this may run inside one of its signals.
        QMetaObject::invokeMethod(
            old,
            [old, graceful] {
                // A closing handshake needs an established connection. The websocket then deletes
                // itself on `disconnected`, or after the two-second timer; otherwise it is cut and
                // deleted at once.
                if (graceful && old->state() == QAbstractSocket::ConnectedState) {
                    QObject::connect(old, &QWebSocket::disconnected, old, &QObject::deleteLater);
                    old->close();
                } else {
                    old->abort();
                    old->deleteLater();
                }
            },
            Qt::QueuedConnection);
    }
    // The table is emptied before the entries are worked through, so new acknowledgements never
    // mix with the dropped ones. Awaiters get `disconnected`; callbacks are destroyed uncalled.
    auto pending = std::exchange(acks, {});
    for (auto &ack : pending) {
        stopTimer(ack.timer);
        if (ack.waiter)
            settle(ack.waiter, AckResult { AckStatus::disconnected, {} });
    }
}

void Socket::Private::settleConnectWaiters(const ConnectResult &result)
{
    // The list is swapped out first, so an awaiter that calls openAsync again joins a fresh list
    // and not the one being walked.
    for (auto &waiter : std::exchange(connectWaiters, {}))
        settle(waiter, result);
}

void Socket::Private::failConnect(ConnectError error)
{
    // Makes repeated reports of one failure harmless: only the first finds the state connecting.
    if (state != SocketState::connecting)
        return;
    qCDebug(lcSocketIo) << "connect failed:" << error.message << error.description;
    teardown(false);
    state = SocketState::disconnected;
    settleConnectWaiters(ConnectResult { error });
    // Comes last because a listener may delete the socket. It may also call open() straight away:
    // that leaves the epoch unchanged, so the remaining listeners still hear of this failure.
    deliver(connectErrorListeners, error);
}

void Socket::Private::dropConnection(DisconnectReason reason, QString description)
{
    // Only a connected socket has a session to lose. Connect awaiters need no settling here, as
    // onConnected has already emptied their list.
    if (state != SocketState::connected)
        return;
    qCDebug(lcSocketIo) << "disconnected:" << reasonText(reason) << description;
    // A closing handshake only where the other side is still talking; a broken or silent
    // connection is cut.
    teardown(reason == DisconnectReason::serverDisconnect || reason == DisconnectReason::clientDisconnect);
    state = SocketState::disconnected;
    sid.clear();
    deliver(disconnectListeners, reason, description);
}

void Socket::close()
{
    if (d->state == SocketState::connected) {
        Packet bye;
        bye.type = PacketType::disconnect;
        bye.nsp = d->nsp;
        // Must precede dropConnection, whose teardown takes the websocket away; send would then
        // drop the packet.
        d->sendPacket(bye);
        d->dropConnection(DisconnectReason::clientDisconnect, QString());
    } else if (d->state == SocketState::connecting) {
        // A connect stopped by the caller fires no listener. Only coroutines in openAsync learn of
        // it, as "aborted".
        d->teardown(false);
        d->state = SocketState::disconnected;
        d->settleConnectWaiters(ConnectResult { makeError(ConnectErrorKind::aborted, QStringLiteral("aborted")) });
    }
}

void Socket::destroy()
{
    if (d->state == SocketState::destroyed)
        return;
    // Done first, so nothing that follows can reach a listener, not even the "disconnect" that
    // close() would fire.
    removeAllListeners();
    if (d->state == SocketState::connected) {
        Packet bye;
        bye.type = PacketType::disconnect;
        bye.nsp = d->nsp;
        d->sendPacket(bye);
    }
    // Read before the state changes: a connected socket gets a closing handshake, one still
    // connecting is cut.
    const bool wasConnected = d->state == SocketState::connected;
    d->teardown(wasConnected);
    d->state = SocketState::destroyed;
    d->sid.clear();
    d->settleConnectWaiters(ConnectResult { makeError(ConnectErrorKind::aborted, QStringLiteral("aborted")) });
}

QCoro::Task<ConnectResult> Socket::openAsync()
{
    auto shot = std::make_shared<OneShot<ConnectResult>>();
    switch (d->state) {
    case SocketState::connected:
        settle(shot, ConnectResult {});
        break;
    case SocketState::destroyed:
        settle(shot, ConnectResult { makeError(ConnectErrorKind::aborted, QStringLiteral("aborted")) });
        break;
    case SocketState::connecting:
        d->connectWaiters.push_back(shot);
        break;
    case SocketState::idle:
    case SocketState::disconnected:
        // Registered before open(), so the result reaches this waiter however early the attempt
        // ends. Callers arriving while it is under way join the same attempt.
        d->connectWaiters.push_back(shot);
        open();
        break;
    }
    // Nothing of `this` is touched after the wait: the socket may be gone by then. The awaiter
    // is a named local because GCC 12 destroys a temporary awaiter twice.
    OneShotAwaiter<ConnectResult> awaiter { std::move(shot) };
    ConnectResult result = co_await awaiter;
    co_return result;
}

void Socket::on(const QString &event, EventListener listener)
{
    if (d->state == SocketState::destroyed || !listener)
        return;
    // Such a listener could never fire, since neither side may send these names as events; the
    // warning points to the right method.
    if (isReservedEventName(event)) {
        qCWarning(lcSocketIo) << "no server event is named" << event << "- use onConnect, onConnectError or onDisconnect";
        return;
    }
    // There is no check for duplicates: a listener added twice runs twice for one event.
    d->listeners[event].push_back(std::make_shared<Entry<EventListener>>(Entry<EventListener> { std::move(listener) }));
}

QStringList Socket::events() const
{
    QStringList names = d->listeners.keys();
    names.sort();
    return names;
}

void Socket::onAny(AnyListener listener)
{
    if (d->state != SocketState::destroyed && listener)
        d->anyListeners.push_back(std::make_shared<Entry<AnyListener>>(Entry<AnyListener> { std::move(listener) }));
}

void Socket::off(const QString &event)
{
    const auto it = d->listeners.find(event);
    if (it == d->listeners.end())
        return;
    // Flagged before the erase, so a delivery under way for this name skips the listeners not yet
    // reached.
    markRemoved(it.value());
    d->listeners.erase(it);
}

void Socket::offAny()
{
    markRemoved(d->anyListeners);
}

void Socket::onConnect(ConnectListener listener)
{
    if (d->state != SocketState::destroyed && listener)
        d->connectListeners.push_back(std::make_shared<Entry<ConnectListener>>(Entry<ConnectListener> { std::move(listener) }));
}

void Socket::onConnectError(ConnectErrorListener listener)
{
    if (d->state != SocketState::destroyed && listener)
        d->connectErrorListeners.push_back(
            std::make_shared<Entry<ConnectErrorListener>>(Entry<ConnectErrorListener> { std::move(listener) }));
}

void Socket::onDisconnect(DisconnectListener listener)
{
    if (d->state != SocketState::destroyed && listener)
        d->disconnectListeners.push_back(std::make_shared<Entry<DisconnectListener>>(Entry<DisconnectListener> { std::move(listener) }));
}

void Socket::removeAllListeners()
{
    for (auto &list : d->listeners)
        markRemoved(list);
    d->listeners.clear();
    markRemoved(d->anyListeners);
    markRemoved(d->connectListeners);
    markRemoved(d->connectErrorListeners);
    markRemoved(d->disconnectListeners);
}

// Common path of the emitting methods. False means that nothing was sent and `pending` was not
// stored, so an awaiter must be settled by the caller.
bool Socket::Private::sendEvent(const QString &event, const QJsonArray &args, PendingAck pending)
{
    if (state != SocketState::connected)
        return false;
    if (isReservedEventName(event)) {
        qCWarning(lcSocketIo) << "refused to send the reserved event name" << event;
        return false;
    }
    Packet packet;
    packet.type = PacketType::event;
    packet.nsp = nsp;
    QJsonArray data = args;
    // The name travels as the first array element: "chat" with ["hi"] is sent as ["chat","hi"].
    data.prepend(event);
    packet.data = data;
    // An id is spent only when someone waits for the answer; a plain event goes out without one.
    if (pending.callback || pending.waiter) {
        const qint64 id = nextAckId++;
        packet.id = id;
        // Presence decides, not the value: a limit of zero still starts a timer. On expiry the
        // entry is removed, so a later acknowledgement finds nothing in onAck and is dropped.
        if (pending.limit) {
            pending.timer = timers->schedule(*pending.limit, q, [this, id] {
                const auto it = acks.find(id);
                if (it == acks.end())
                    return;
                PendingAck expired = std::move(it.value());
                acks.erase(it);
                if (expired.waiter)
                    settle(expired.waiter, AckResult { AckStatus::timedOut, {} });
            });
        }
        // Stored before the packet is sent, so the answer cannot arrive ahead of its entry.
        acks.insert(id, std::move(pending));
    }
    sendPacket(packet);
    return true;
}

bool Socket::emitEvent(const QString &event, const QJsonArray &args)
{
    return d->sendEvent(event, args, {});
}

bool Socket::emitEvent(const QString &event, const QJsonArray &args, AckCallback onAck)
{
    // An empty `onAck` asks for no acknowledgement, and the event is then sent like a plain one.
    return d->sendEvent(event, args, Private::PendingAck { std::move(onAck), nullptr, std::nullopt, 0 });
}

QCoro::Task<AckResult> Socket::emitWithAck(QString event, QJsonArray args, std::chrono::milliseconds limit)
{
    auto shot = std::make_shared<OneShot<AckResult>>();
    // sendEvent keeps no reference when it refuses, so the result is settled here; the caller
    // still receives it through the loop, like any other.
    if (!d->sendEvent(event, args, Private::PendingAck { {}, shot, limit, 0 }))
        settle(shot, AckResult { AckStatus::notSent, {} });
    OneShotAwaiter<AckResult> awaiter { std::move(shot) };
    AckResult result = co_await awaiter;
    co_return result;
}

} // namespace zelmor::socketio
