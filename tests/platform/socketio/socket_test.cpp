// The socket.io client against the real socket.io 4.8 server (testing/panel/socketio-peer.mjs).

#include "peer.h"
#include "socketio/packet.h"
#include "socketio/socket.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelmor::socketio;
using namespace zelmor::socketio::testing;
using namespace std::chrono_literals;

namespace {

// Heartbeat of the peers: short, so a client that stops answering, or a server that falls
// silent, shows within about a second.
constexpr int pingIntervalMs = 250;
constexpr int pingTimeoutMs = 1000;

// One temporary folder with two CAs: "trusted" (handed to the client through
// ZELMOR_EXTRA_CA_FILE before any TLS use) and "stranger" (not trusted). Peers start on first use.
class Peers : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        QString error;
        _trusted = makeTlsMaterial(_dir.path(), QStringLiteral("trusted"), &error);
        ASSERT_FALSE(_trusted.caFile.isEmpty()) << error.toStdString();
        _stranger = makeTlsMaterial(_dir.path(), QStringLiteral("stranger"), &error);
        ASSERT_FALSE(_stranger.caFile.isEmpty()) << error.toStdString();
        qputenv("ZELMOR_EXTRA_CA_FILE", _trusted.caFile.toUtf8());
        instance = this;
    }
    void TearDown() override
    {
        _peers.clear();
        instance = nullptr;
    }

    static Peers *instance;

    // A peer with TLS from the trusted CA, TLS from the stranger CA, or plain ws.
    enum class Kind { plain, tls, untrusted };
    const Peer &peer(Kind kind)
    {
        auto &slot = _peers[kind];
        if (!slot) {
            slot = std::make_unique<Peer>();
            Peer::Options options;
            options.path = QStringLiteral("/rtc/signaling");
            options.pingIntervalMs = pingIntervalMs;
            options.pingTimeoutMs = pingTimeoutMs;
            if (kind == Kind::tls)
                options.tls = _trusted;
            else if (kind == Kind::untrusted)
                options.tls = _stranger;
            if (!slot->start(options))
                ADD_FAILURE() << slot->error().toStdString();
        }
        return *slot;
    }

private:
    QTemporaryDir _dir;
    TlsMaterial _trusted;
    TlsMaterial _stranger;
    std::map<Kind, std::unique_ptr<Peer>> _peers;
};
Peers *Peers::instance = nullptr;
const auto *const registered = ::testing::AddGlobalTestEnvironment(new Peers);

QString text(const QJsonValue &value)
{
    return QString::fromUtf8(toJson(value));
}

class SocketTest : public ::testing::Test
{
protected:
    // The socket's own limits run on `timers`; only the server and the network take real time.
    SocketOptions options(QJsonObject auth = {})
    {
        SocketOptions o;
        o.path = QStringLiteral("/rtc/signaling");
        o.autoConnect = false;
        o.timeout = 5s;
        o.auth = std::move(auth);
        o.timers = &timers;
        return o;
    }

    const Peer &peer(Peers::Kind kind = Peers::Kind::plain) { return Peers::instance->peer(kind); }

    // A socket on the plain peer, connected, with its events recorded.
    std::unique_ptr<Socket> connected(const QString &nsp = {}, QJsonObject auth = {})
    {
        auto socket = std::make_unique<Socket>(QUrl(peer().url(nsp)), options(std::move(auth)));
        record(*socket);
        const auto result = awaitResult(socket->openAsync());
        EXPECT_TRUE(result && result->connected());
        return socket;
    }

    void record(Socket &socket)
    {
        socket.onAny([this](const QString &event, const QJsonArray &args) { events.append({ event, args }); });
        socket.onDisconnect([this](DisconnectReason reason, const QString &) { disconnects.append(reason); });
        socket.onConnectError([this](const ConnectError &error) { connectErrors.append(error); });
    }

    QList<QJsonArray> argsOf(const QString &event) const
    {
        QList<QJsonArray> found;
        for (const auto &[name, args] : events) {
            if (name == event)
                found.append(args);
        }
        return found;
    }

    ManualTimers timers;
    QList<std::pair<QString, QJsonArray>> events;
    QList<DisconnectReason> disconnects;
    QList<ConnectError> connectErrors;
};

} // namespace

// Auth reaches the server, nested JSON goes both ways unchanged, over TLS with the development
// CA and over plain ws, on the root and on a named namespace.
TEST_F(SocketTest, ConnectsWithAuthAndCarriesNestedJsonBothWays)
{
    const QJsonArray payload = QJsonDocument::fromJson(R"([{"room":"r1","deep":{"list":[1,2.5,-3,{"x":null}],"flag":true}},
        "text with \"quotes\", é and 😀", 0, [], {}])")
                                   .array();
    for (const auto kind : { Peers::Kind::tls, Peers::Kind::plain }) {
        for (const QString &nsp : { QString(), QStringLiteral("/ops") }) {
            SCOPED_TRACE((kind == Peers::Kind::tls ? "tls " : "plain ") + nsp.toStdString());
            events.clear();
            const QJsonObject auth { { QStringLiteral("token"), QStringLiteral("t-1") },
                { QStringLiteral("nested"), QJsonObject { { QStringLiteral("n"), 1 } } } };
            SocketOptions o = options(auth);
            o.query.addQueryItem(QStringLiteral("client"), QStringLiteral("a b&c=d"));
            // The named namespace goes by the http(s) spelling of the same origin.
            QString url = peer(kind).url(nsp);
            if (!nsp.isEmpty())
                url.replace(QRegularExpression(QStringLiteral("^ws")), QStringLiteral("http"));
            Socket socket { QUrl(url), o };
            record(socket);
            int connects = 0;
            socket.onConnect([&] { ++connects; });
            const auto result = awaitResult(socket.openAsync());
            ASSERT_TRUE(result && result->connected()) << (result && result->error ? result->error->description.toStdString() : "");
            EXPECT_EQ(socket.state(), SocketState::connected);
            EXPECT_FALSE(socket.id().isEmpty());
            EXPECT_EQ(connects, 1);

            ASSERT_TRUE(waitUntil([&] { return !argsOf("welcome").isEmpty(); }));
            const QJsonObject welcome = argsOf("welcome").first().at(0).toObject();
            EXPECT_EQ(welcome.value("auth").toObject(), auth);
            EXPECT_EQ(welcome.value("query").toObject().value("client").toString(), QStringLiteral("a b&c=d"));
            EXPECT_EQ(welcome.value("query").toObject().value("EIO").toString(), QStringLiteral("4"));
            EXPECT_EQ(welcome.value("nsp").toString(), nsp.isEmpty() ? QStringLiteral("/") : nsp);

            ASSERT_TRUE(socket.emitEvent(QStringLiteral("echo"), payload));
            ASSERT_TRUE(waitUntil([&] { return !argsOf("echo").isEmpty(); }));
            EXPECT_EQ(text(argsOf("echo").first()), text(payload));
        }
    }
}

TEST_F(SocketTest, RefusedConnectCarriesTheServersMessageAndData)
{
    struct Case
    {
        const char *token;
        const char *message;
        const char *data; // JSON, or nullptr for none
    };
    const Case cases[] = {
        { "refuse", "admission refused", R"({"code":"invalid_rtc_admission","detail":{"hints":["renew",2],"retry":false}})" },
        { "refuse-plain", "refused without data", nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        connectErrors.clear();
        Socket socket(QUrl(peer().url()), options({ { QStringLiteral("token"), QString::fromLatin1(c.token) } }));
        record(socket);
        int connects = 0;
        socket.onConnect([&] { ++connects; });
        const auto result = awaitResult(socket.openAsync());
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->kind, ConnectErrorKind::refused);
        EXPECT_EQ(result->error->message, QString::fromLatin1(c.message));
        if (c.data)
            EXPECT_EQ(text(result->error->data), QString::fromLatin1(c.data));
        else
            EXPECT_TRUE(result->error->data.isUndefined());
        ASSERT_EQ(connectErrors.size(), 1);
        EXPECT_EQ(connectErrors.first().message, QString::fromLatin1(c.message));
        EXPECT_EQ(socket.state(), SocketState::disconnected);
        EXPECT_EQ(connects, 0);
        EXPECT_FALSE(socket.emitEvent(QStringLiteral("echo")));
    }
}

TEST_F(SocketTest, ConnectFailuresAreReportedByKind)
{
    // A port nothing listens on: bind and release one.
    int closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    struct Case
    {
        const char *name;
        QString url;
        ConnectErrorKind kind;
    };
    // The limit (5 s) never passes here: these fail on their own.
    const Case cases[] = {
        // Verification stays on: a certificate from a CA nobody trusts is refused.
        { "untrusted certificate", peer(Peers::Kind::untrusted).url(), ConnectErrorKind::transport },
        { "nothing listening", QStringLiteral("ws://127.0.0.1:%1").arg(closedPort), ConnectErrorKind::transport },
        { "not a websocket URL", QStringLiteral("ftp://127.0.0.1:21"), ConnectErrorKind::transport },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        connectErrors.clear();
        Socket socket { QUrl(c.url), options() };
        record(socket);
        const auto result = awaitResult(socket.openAsync(), 8000);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->kind, c.kind) << result->error->description.toStdString();
        ASSERT_EQ(connectErrors.size(), 1);
        EXPECT_EQ(socket.state(), SocketState::disconnected);
    }
}

// A namespace that never answers: the connect ends when its limit passes, not before.
TEST_F(SocketTest, ConnectEndsWhenItsLimitPasses)
{
    // Shorter than the heartbeat (1.25 s), which also ends a connect that hears nothing.
    SocketOptions o = options();
    o.timeout = 1s;
    Socket socket { QUrl(peer().url(QStringLiteral("/hang"))), o };
    record(socket);
    auto result = std::make_shared<std::optional<ConnectResult>>();
    auto opening = storeResult(socket.openAsync(), result);
    // Transport open and handshake read (the heartbeat is armed beside the limit): only the
    // namespace's answer is missing.
    ASSERT_TRUE(waitUntil([&] { return timers.pending() == 2; }));
    timers.advance(1s - 1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(socket.state(), SocketState::connecting);
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(connectErrors.isEmpty());

    timers.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE((*result)->error);
    EXPECT_EQ((*result)->error->kind, ConnectErrorKind::timeout);
    EXPECT_EQ((*result)->error->message, QStringLiteral("timeout"));
    ASSERT_EQ(connectErrors.size(), 1);
    EXPECT_EQ(connectErrors.first().kind, ConnectErrorKind::timeout);
    EXPECT_EQ(socket.state(), SocketState::disconnected);
}

TEST_F(SocketTest, AcknowledgementsArriveTimeOutOrAreRefused)
{
    auto socket = connected();
    const QJsonArray args { QJsonObject { { QStringLiteral("a"), QJsonArray { 1, QJsonObject { { QStringLiteral("b"), true } } } } },
        QStringLiteral("two") };

    auto acked = awaitResult(socket->emitWithAck(QStringLiteral("ack-echo"), args, 2s));
    ASSERT_TRUE(acked);
    EXPECT_EQ(acked->status, AckStatus::acked);
    EXPECT_EQ(text(acked->args), text(args));

    // The callback form has no limit of its own: a late acknowledgement still reaches it, while
    // the awaitable has given up at its limit and ignores it.
    QJsonArray lateArgs;
    ASSERT_TRUE(socket->emitEvent(QStringLiteral("ack-late"), { 300 }, [&](const QJsonArray &a) { lateArgs = a; }));
    auto late = std::make_shared<std::optional<AckResult>>();
    auto waitingLate = storeResult(socket->emitWithAck(QStringLiteral("ack-late"), { 300 }, 100ms), late);
    timers.advance(99ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(late->has_value());
    timers.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return late->has_value(); }));
    EXPECT_EQ((*late)->status, AckStatus::timedOut);
    ASSERT_TRUE(waitUntil([&] { return !lateArgs.isEmpty(); }));
    EXPECT_EQ(lateArgs, QJsonArray { QStringLiteral("late") });

    auto never = std::make_shared<std::optional<AckResult>>();
    auto waitingNever = storeResult(socket->emitWithAck(QStringLiteral("never-ack"), {}, 200ms), never);
    timers.advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return never->has_value(); }));
    EXPECT_EQ((*never)->status, AckStatus::timedOut);

    // A binary acknowledgement is refused at once (its limit never passes), and the connection
    // carries on.
    auto binary = awaitResult(socket->emitWithAck(QStringLiteral("binary-ack"), {}, 3s));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->status, AckStatus::binaryRefused);

    // Reserved names are never sent.
    auto reserved = awaitResult(socket->emitWithAck(QStringLiteral("disconnect"), {}, 1s));
    ASSERT_TRUE(reserved);
    EXPECT_EQ(reserved->status, AckStatus::notSent);

    acked = awaitResult(socket->emitWithAck(QStringLiteral("ack-echo"), { 1 }, 2s));
    ASSERT_TRUE(acked);
    EXPECT_EQ(acked->status, AckStatus::acked);
    EXPECT_TRUE(disconnects.isEmpty());

    // Not connected: nothing is sent.
    Socket idle(QUrl(peer().url()), options());
    auto unsent = awaitResult(idle.emitWithAck(QStringLiteral("ack-echo"), {}, 1s));
    ASSERT_TRUE(unsent);
    EXPECT_EQ(unsent->status, AckStatus::notSent);
    EXPECT_FALSE(idle.emitEvent(QStringLiteral("echo"), {}, [](const QJsonArray &) {}));
}

TEST_F(SocketTest, ServerSideEndingsGiveTheirReasons)
{
    struct Case
    {
        const char *event;
        DisconnectReason reason;
        const char *text;
    };
    const Case cases[] = {
        { "kick", DisconnectReason::serverDisconnect, "io server disconnect" },
        { "close-transport", DisconnectReason::transportClose, "transport close" },
        { "garbage", DisconnectReason::parseError, "parse error" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event);
        disconnects.clear();
        auto socket = connected();
        auto pending = std::make_shared<std::optional<AckResult>>();
        auto waiting = storeResult(socket->emitWithAck(QStringLiteral("never-ack"), {}, 10s), pending);
        ASSERT_TRUE(socket->emitEvent(QString::fromLatin1(c.event)));
        ASSERT_TRUE(waitUntil([&] { return !disconnects.isEmpty(); }));
        EXPECT_EQ(disconnects, QList<DisconnectReason> { c.reason });
        EXPECT_EQ(reasonText(c.reason), QString::fromLatin1(c.text));
        EXPECT_EQ(socket->state(), SocketState::disconnected);
        EXPECT_TRUE(socket->id().isEmpty());
        // A pending acknowledgement ends with the connection, not with its 10 s limit.
        ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }, 1000));
        EXPECT_EQ((*pending)->status, AckStatus::disconnected);
    }
}

TEST_F(SocketTest, ClientCloseAndReopen)
{
    auto socket = connected();
    const QString firstId = socket->id();
    socket->close();
    EXPECT_EQ(disconnects, QList<DisconnectReason> { DisconnectReason::clientDisconnect });
    EXPECT_EQ(socket->state(), SocketState::disconnected);
    EXPECT_FALSE(socket->emitEvent(QStringLiteral("echo")));

    const auto again = awaitResult(socket->openAsync());
    ASSERT_TRUE(again && again->connected());
    EXPECT_NE(socket->id(), firstId);
    ASSERT_TRUE(socket->emitEvent(QStringLiteral("echo"), { QStringLiteral("back") }));
    ASSERT_TRUE(waitUntil([&] { return !argsOf("echo").isEmpty(); }));
}

// The client answers the server's pings (the server keeps the connection) and gives up on a
// server that falls silent for its own interval plus timeout, counted from the last ping.
TEST_F(SocketTest, HeartbeatKeepsTheConnectionAndNoticesASilentServer)
{
    constexpr auto silence = std::chrono::milliseconds(pingIntervalMs + pingTimeoutMs);
    auto socket = connected();
    // The server's side runs on real time: it drops a client that misses a pong by then.
    waitUntil([] { return false; }, pingIntervalMs + pingTimeoutMs + 250);
    EXPECT_TRUE(disconnects.isEmpty());
    ASSERT_TRUE(socket->connected());

    // Each ping moves the client's limit to a full `silence` from the time it arrived.
    auto pingArrivedNow = [&] { return timers.nextDue() == timers.now() + silence; };
    for (int i = 0; i < 2; ++i) {
        timers.advance(silence - 1ms);
        ASSERT_TRUE(socket->connected());
        ASSERT_TRUE(waitUntil(pingArrivedNow, 3000));
    }

    ASSERT_TRUE(socket->emitEvent(QStringLiteral("go-silent")));
    timers.advance(silence - 1ms);
    EXPECT_TRUE(disconnects.isEmpty());
    timers.advance(1ms);
    EXPECT_EQ(disconnects, QList<DisconnectReason> { DisconnectReason::pingTimeout });
    EXPECT_EQ(socket->state(), SocketState::disconnected);
}

TEST_F(SocketTest, BurstOfEventsArrivesInOrderAndBinaryEventsAreSkipped)
{
    auto socket = connected();
    QList<int> order;
    socket->on(QStringLiteral("burst"), [&](const QJsonArray &args) { order.append(args.at(0).toObject().value("i").toInt(-1)); });
    ASSERT_TRUE(socket->emitEvent(QStringLiteral("burst"), { 200 }));
    ASSERT_TRUE(waitUntil([&] { return order.size() >= 200; }));
    QList<int> expected;
    for (int i = 0; i < 200; ++i)
        expected.append(i);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(argsOf("burst").size(), 200); // the catch-all saw them too

    ASSERT_TRUE(socket->emitEvent(QStringLiteral("binary")));
    ASSERT_TRUE(waitUntil([&] { return !argsOf("after-binary").isEmpty(); }));
    EXPECT_TRUE(argsOf("bin").isEmpty());
    EXPECT_TRUE(disconnects.isEmpty());
    EXPECT_TRUE(socket->connected());
}

// Nothing fires after destroy, whether the object stays or is deleted: not the listeners, not the
// acknowledgement callbacks, not the events already on their way. Awaiters end instead of hanging.
TEST_F(SocketTest, NoCallbackFiresAfterDestroy)
{
    for (const bool deleteIt : { false, true }) {
        SCOPED_TRACE(deleteIt ? "deleted" : "destroyed");
        int calls = 0;
        events.clear();
        disconnects.clear();
        auto socket = connected();
        ASSERT_TRUE(waitUntil([&] { return !argsOf("welcome").isEmpty(); }));
        // Held by the listeners only: destroy lets go of them.
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> heldByListeners = held;
        socket->on(QStringLiteral("echo"), [&calls, held](const QJsonArray &) { ++calls; });
        socket->onAny([&calls, held](const QString &, const QJsonArray &) { ++calls; });
        socket->onDisconnect([&calls, held](DisconnectReason, const QString &) { ++calls; });
        held.reset();
        ASSERT_TRUE(socket->emitEvent(QStringLiteral("never-ack"), {}, [&](const QJsonArray &) { ++calls; }));
        ASSERT_TRUE(socket->emitEvent(QStringLiteral("ack-late"), { 100 }, [&](const QJsonArray &) { ++calls; }));
        ASSERT_TRUE(socket->emitEvent(QStringLiteral("echo-later"), { 100 }));
        auto ack = std::make_shared<std::optional<AckResult>>();
        auto waiting = storeResult(socket->emitWithAck(QStringLiteral("ack-late"), { 100 }, 5s), ack);
        events.clear();
        if (deleteIt) {
            socket.reset();
        } else {
            socket->destroy();
            EXPECT_EQ(socket->state(), SocketState::destroyed);
            EXPECT_FALSE(socket->emitEvent(QStringLiteral("echo")));
            // Listeners added afterwards are not kept either.
            auto late = std::make_shared<int>(0);
            const std::weak_ptr<int> heldLate = late;
            socket->on(QStringLiteral("echo"), [late](const QJsonArray &) {});
            socket->onAny([late](const QString &, const QJsonArray &) {});
            socket->onDisconnect([late](DisconnectReason, const QString &) {});
            late.reset();
            EXPECT_TRUE(heldLate.expired());
        }
        EXPECT_TRUE(heldByListeners.expired());

        ASSERT_TRUE(waitUntil([&] { return ack->has_value(); }, 1000));
        EXPECT_EQ((*ack)->status, AckStatus::disconnected);
        waitUntil([] { return false; }, 400);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(events.isEmpty());
        EXPECT_TRUE(disconnects.isEmpty());
        if (socket) {
            // Final: it does not open again.
            socket->open();
            waitUntil([] { return false; }, 200);
            EXPECT_EQ(socket->state(), SocketState::destroyed);
        }
    }

    // Destroyed by one of its listeners while a burst is being delivered: the catch-all's other
    // listener, the event's own listener and the rest of the burst hear nothing.
    for (const bool deleteIt : { false, true }) {
        SCOPED_TRACE(deleteIt ? "deleted by a listener" : "destroyed by a listener");
        Socket *socket = connected().release();
        int first = 0;
        int others = 0;
        socket->onAny([&](const QString &event, const QJsonArray &) {
            if (event != QLatin1String("burst"))
                return;
            ++first;
            if (deleteIt)
                delete socket;
            else
                socket->destroy();
        });
        socket->onAny([&](const QString &event, const QJsonArray &) { others += event == QLatin1String("burst"); });
        socket->on(QStringLiteral("burst"), [&](const QJsonArray &) { ++others; });
        socket->onDisconnect([&](DisconnectReason, const QString &) { ++others; });
        ASSERT_TRUE(socket->emitEvent(QStringLiteral("burst"), { 50 }));
        ASSERT_TRUE(waitUntil([&] { return first > 0; }));
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(others, 0);
        if (!deleteIt)
            delete socket;
    }

    // Destroyed while connecting: the awaiter learns it, no listener hears of it.
    int calls = 0;
    Socket connecting(QUrl(peer().url(QStringLiteral("/hang"))), options());
    connecting.onConnectError([&](const ConnectError &) { ++calls; });
    connecting.onConnect([&] { ++calls; });
    auto aborted = std::make_shared<std::optional<ConnectResult>>();
    auto opening = storeResult(connecting.openAsync(), aborted);
    waitUntil([] { return false; }, 100);
    connecting.destroy();
    ASSERT_TRUE(waitUntil([&] { return aborted->has_value(); }, 1000));
    ASSERT_TRUE((*aborted)->error);
    EXPECT_EQ((*aborted)->error->kind, ConnectErrorKind::aborted);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(calls, 0);
}

// A listener that deletes, destroys or closes its socket in the middle of a burst stops the
// delivery there: neither the next listener of that event nor the rest of the burst runs.
TEST_F(SocketTest, EndingTheSocketInsideAListenerStopsDelivery)
{
    enum class End { deleteIt, destroyIt, closeIt };
    for (const End end : { End::deleteIt, End::destroyIt, End::closeIt }) {
        SCOPED_TRACE(int(end));
        disconnects.clear();
        Socket *socket = connected().release();
        int delivered = 0;
        socket->on(QStringLiteral("burst"), [&](const QJsonArray &) {
            ++delivered;
            if (end == End::deleteIt)
                delete socket;
            else if (end == End::destroyIt)
                socket->destroy();
            else
                socket->close();
        });
        socket->on(QStringLiteral("burst"), [&](const QJsonArray &) { ++delivered; });
        ASSERT_TRUE(socket->emitEvent(QStringLiteral("burst"), { 200 }));
        ASSERT_TRUE(waitUntil([&] { return delivered > 0; }));
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(delivered, 1);
        EXPECT_EQ(
            disconnects, end == End::closeIt ? QList<DisconnectReason> { DisconnectReason::clientDisconnect } : QList<DisconnectReason> {});
        if (end != End::deleteIt)
            delete socket;
    }
}

// off() and offAny() take effect at once, even for an event whose delivery is under way: a
// listener removed by an earlier one does not hear that event, nor any later one.
TEST_F(SocketTest, RemovedListenersHearNothingMore)
{
    auto socket = connected();
    ASSERT_TRUE(waitUntil([&] { return !argsOf("welcome").isEmpty(); }));
    int remover = 0;
    int removed = 0;
    int untouched = 0;
    socket->on(QStringLiteral("burst"), [&](const QJsonArray &) {
        ++remover;
        socket->off(QStringLiteral("burst"));
    });
    socket->on(QStringLiteral("burst"), [&](const QJsonArray &) { ++removed; });
    socket->on(QStringLiteral("echo"), [&](const QJsonArray &) { ++untouched; });
    ASSERT_TRUE(socket->emitEvent(QStringLiteral("burst"), { 5 }));
    ASSERT_TRUE(socket->emitEvent(QStringLiteral("echo"), { 1 }));
    ASSERT_TRUE(waitUntil([&] { return untouched > 0; }));
    EXPECT_EQ(remover, 1);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(argsOf("burst").size(), 5); // the catch-all keeps hearing them

    int anyRemover = 0;
    int anyRemoved = 0;
    int named = 0;
    socket->onAny([&](const QString &event, const QJsonArray &) {
        if (event != QLatin1String("burst"))
            return;
        ++anyRemover;
        socket->offAny();
    });
    socket->onAny([&](const QString &, const QJsonArray &) { ++anyRemoved; });
    socket->on(QStringLiteral("burst"), [&](const QJsonArray &) { ++named; });
    events.clear();
    ASSERT_TRUE(socket->emitEvent(QStringLiteral("burst"), { 5 }));
    ASSERT_TRUE(waitUntil([&] { return named == 5; }));
    ASSERT_TRUE(socket->emitEvent(QStringLiteral("echo"), { 2 }));
    ASSERT_TRUE(waitUntil([&] { return untouched == 2; }));
    EXPECT_EQ(anyRemover, 1);
    EXPECT_EQ(anyRemoved, 0);
    // The fixture's catch-all, added first, heard the first of them and went with the rest.
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(argsOf("burst").size(), 1);
    EXPECT_EQ(remover, 1);
}
