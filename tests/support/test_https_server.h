#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace zelmor::testing {

// A throw-away PKI made with the openssl command once per test process: a test CA (trusted
// through ZELMOR_EXTRA_CA_FILE) and a second CA nobody trusts, each with a server certificate
// for localhost, 127.0.0.1 and 127.0.0.2.
class TestPki
{
public:
    struct Identity
    {
        QSslCertificate certificate;
        QSslKey key;
    };
    static const TestPki &instance();
    // Points ZELMOR_EXTRA_CA_FILE at the test CA and makes the trust layer read it again.
    static void trustTestCa();

    Identity trusted; // issued by the CA the client trusts
    Identity untrusted; // issued by a CA the client does not know
    QString caFile;
};

struct TestHttpRequest
{
    QByteArray method;
    QByteArray target; // path and query
    QMap<QByteArray, QByteArray> headers; // lower-cased names
    QByteArray body;
    int connection = 0; // which accepted connection carried it (1, 2, …)
};

struct TestHttpReply
{
    enum class Stall {
        none,
        beforeAnswer, // read the request, never answer
        midBody, // send the headers and part of the body, then nothing
        closeAfterRequest, // read the request, then close the connection without an answer
    };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Stall stall = Stall::none;
    int delayMs = 0; // answer after this long

    static TestHttpReply json(int status, const QByteArray &body);
    static TestHttpReply text(int status, const QByteArray &body);
};

// A small HTTP/1.1 server on 127.0.0.1 with keep-alive, for tests of the HTTP client against a
// real socket. TLS by default; modes make it misbehave in the ways a client must survive.
class TestHttpsServer : public QTcpServer
{
    Q_OBJECT
public:
    enum class Mode {
        serve, // TLS with the trusted certificate
        serveUntrusted, // TLS with the certificate of the unknown CA
        plain, // no TLS
        silent, // accept TCP and never say anything (no TLS handshake)
        plainNoRead, // no TLS, and never read the request (the upload stalls in the kernel)
    };
    using Handler = std::function<TestHttpReply(const TestHttpRequest &)>;

    explicit TestHttpsServer(Mode mode = Mode::serve, QObject *parent = nullptr);
    ~TestHttpsServer() override;

    bool start(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.1")));
    void setHandler(Handler handler) { _handler = std::move(handler); }
    [[nodiscard]] QString origin() const; // https://address:port (http:// when plain)
    [[nodiscard]] const QList<TestHttpRequest> &requests() const { return _requests; }
    [[nodiscard]] int connectionsAccepted() const { return _connections; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void onData(Connection *connection);
    void answer(Connection *connection, const TestHttpRequest &request);

    Mode _mode;
    Handler _handler;
    QList<TestHttpRequest> _requests;
    int _connections = 0;
    QList<Connection *> _open;
};

// A port on 127.0.0.1 where nothing listens (for refused connections).
quint16 unusedLocalPort();

// A port that refuses every connection for as long as this lives: bound, never listening, so no
// other program on a busy machine can take it between its choice and the test's connection.
class RefusingPort
{
public:
    explicit RefusingPort(const QHostAddress &address);
    [[nodiscard]] quint16 port() const { return _socket.localPort(); }

private:
    QTcpSocket _socket;
};

} // namespace zelmor::testing
