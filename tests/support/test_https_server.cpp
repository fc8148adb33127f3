/*
 * Runs a small HTTP server on a real socket, with certificates made by the openssl command the
 * first time they are needed. Each accepted connection gets a numbered record that buffers
 * incoming bytes; onData cuts complete requests out of it, logs them and hands each to answer,
 * which asks the handler for a reply and sends, delays or withholds it. The mode decides how far a
 * connection gets: some never reach the parser. Everything runs on Qt signals and timers, so the
 * server's thread must process events.
 */
#include "test_https_server.h"

#include "trust/trust.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

namespace zelmor::testing {

namespace {

// Runs in the given folder, so the arguments can use bare file names. A timeout of 30 seconds, a
// crash or a non-zero exit code throws with openssl's error text.
void openssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error(("openssl " + arguments.join(' ') + " failed: " + process.readAllStandardError()).toStdString());
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path).toStdString());
    return file.readAll();
}

// A CA and one server certificate below it, both with short lives.
TestPki::Identity makeChain(const QString &folder, const QString &name)
{
    const QString ca = name + QStringLiteral("-ca");
    const QString server = name + QStringLiteral("-server");
    // Shared by both key requests. With -nodes the keys are written unencrypted, so openssl asks
    // for no passphrase and QSslKey needs none.
    const QStringList ec { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    openssl(folder,
        QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ec
            + QStringList { QStringLiteral("-keyout"), ca + ".key", QStringLiteral("-out"), ca + ".pem", QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-subj"), "/CN=Zelmor test " + name + " CA", QStringLiteral("-addext"),
                QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") });
    openssl(folder,
        QStringList { QStringLiteral("req") } + ec
            + QStringList { QStringLiteral("-keyout"), server + ".key", QStringLiteral("-out"), server + ".csr", QStringLiteral("-subj"),
                QStringLiteral("/CN=localhost") });
    // Clients match the host against these alternative names, so an address a test connects to
    // over TLS must be listed here. The signing step below reads them from this file.
    QFile ext(folder + "/" + server + ".ext");
    ext.open(QIODevice::WriteOnly);
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    ext.close();
    openssl(folder,
        { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), server + ".csr", QStringLiteral("-CA"), ca + ".pem",
            QStringLiteral("-CAkey"), ca + ".key", QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), server + ".pem",
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), server + ".ext" });
    TestPki::Identity identity;
    identity.certificate = QSslCertificate(readAll(folder + "/" + server + ".pem"), QSsl::Pem);
    identity.key = QSslKey(readAll(folder + "/" + server + ".key"), QSsl::Ec, QSsl::Pem);
    // Qt reports unreadable PEM data as a null object and does not throw, so it is checked here.
    if (identity.certificate.isNull() || identity.key.isNull())
        throw std::runtime_error("test certificate could not be loaded");
    return identity;
}

} // namespace

const TestPki &TestPki::instance()
{
    // Built on first use and then shared. The folder is static as well, because the CA file must
    // still exist when the trust layer reads it, long after this lambda has returned.
    static const TestPki pki = [] {
        static QTemporaryDir folder;
        TestPki made;
        made.trusted = makeChain(folder.path(), QStringLiteral("trusted"));
        made.untrusted = makeChain(folder.path(), QStringLiteral("unknown"));
        // Must match the name makeChain builds: "trusted" plus "-ca" plus ".pem".
        made.caFile = folder.path() + QStringLiteral("/trusted-ca.pem");
        return made;
    }();
    return pki;
}

void TestPki::trustTestCa()
{
    // The variable has to be set before the reload, which picks up the file it names.
    qputenv("ZELMOR_EXTRA_CA_FILE", instance().caFile.toLocal8Bit());
    trust::reloadExtraCaCertificates();
}

TestHttpReply TestHttpReply::json(int status, const QByteArray &body)
{
    TestHttpReply reply;
    reply.status = status;
    reply.headers = { { "content-type", "application/json" } };
    reply.body = body;
    return reply;
}

TestHttpReply TestHttpReply::text(int status, const QByteArray &body)
{
    TestHttpReply reply;
    reply.status = status;
    reply.headers = { { "content-type", "text/plain" } };
    reply.body = body;
    return reply;
}

struct TestHttpsServer::Connection
{
    // Becomes null when the socket is deleted, so users of the record test it first.
    QPointer<QSslSocket> socket;
    QByteArray buffer;
    int number = 0;
};

TestHttpsServer::TestHttpsServer(Mode mode, QObject *parent)
    : QTcpServer(parent)
    , _mode(mode)
    , _handler([](const TestHttpRequest &) { return TestHttpReply::json(200, "{}"); })
{ }

TestHttpsServer::~TestHttpsServer()
{
    for (auto *connection : _open) {
        if (connection->socket)
            connection->socket->abort();
        // The records have no QObject parent, so they are freed by hand, while the sockets are
        // children of the server.
        delete connection;
    }
}

bool TestHttpsServer::start(const QHostAddress &address)
{
    // The plain modes skip this, so they work without the openssl command.
    if (_mode != Mode::plain && _mode != Mode::plainNoRead)
        TestPki::trustTestCa();
    // Port 0 lets the system pick a free port, so origin() is meaningful only after a successful
    // start.
    return listen(address, 0);
}

QString TestHttpsServer::origin() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(_mode == Mode::plain || _mode == Mode::plainNoRead ? QStringLiteral("http") : QStringLiteral("https"),
            serverAddress().toString())
        .arg(serverPort());
}

void TestHttpsServer::incomingConnection(qintptr descriptor)
{
    auto *connection = new Connection;
    connection->number = ++_connections;
    _open.append(connection);
    auto *socket = new QSslSocket(this);
    connection->socket = socket;
    socket->setSocketDescriptor(descriptor);
    // Leaves before readyRead is connected and before encryption starts, so a client's TLS
    // greeting gets no reply.
    if (_mode == Mode::silent)
        return;
    // Qt stops reading once its 1024-byte buffer is full; the kernel's buffers then fill up and a
    // large upload stalls.
    if (_mode == Mode::plainNoRead) {
        socket->setReadBufferSize(1024);
        return;
    }
    connect(socket, &QSslSocket::readyRead, this, [this, connection] { onData(connection); });
    if (_mode == Mode::plain)
        return;
    const auto &identity = _mode == Mode::serveUntrusted ? TestPki::instance().untrusted : TestPki::instance().trusted;
    socket->setLocalCertificate(identity.certificate);
    socket->setPrivateKey(identity.key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone); // the server does not ask for a client certificate
    socket->startServerEncryption();
}

void TestHttpsServer::onData(Connection *connection)
{
    auto *socket = connection->socket.data();
    if (!socket)
        return;
    connection->buffer += socket->readAll();
    // One readyRead may carry part of a request or several at once, so the loop runs until the
    // buffer holds no complete one. The rest waits for the next call.
    for (;;) {
        const int end = connection->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        TestHttpRequest request;
        request.connection = connection->number;
        const auto lines = connection->buffer.left(end).split('\n');
        const auto first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // Splits at the first colon only, so "Host: localhost:8080" keeps its port. A repeated
            // header replaces the earlier value.
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length", "0").toInt();
        // The 4 is the blank line's "\r\n\r\n": with end at 40 and a content-length of 10, 54
        // bytes must have arrived. A missing header counts as 0.
        if (connection->buffer.size() < end + 4 + length)
            return;
        request.body = connection->buffer.mid(end + 4, length);
        connection->buffer.remove(0, end + 4 + length);
        // Logged before the handler runs, so requests() also holds those that get no answer.
        _requests.append(request);
        answer(connection, request);
    }
}

void TestHttpsServer::answer(Connection *connection, const TestHttpRequest &request)
{
    const TestHttpReply reply = _handler(request);
    if (reply.stall == TestHttpReply::Stall::beforeAnswer)
        return;
    if (reply.stall == TestHttpReply::Stall::closeAfterRequest) {
        if (connection->socket)
            connection->socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Test\r\n";
    for (const auto &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    // Announces the full size even for midBody: a 10-byte body is announced as 10 but only 5 bytes
    // follow, so the client keeps waiting.
    head += "content-length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    QByteArray bytes = head;
    if (reply.stall == TestHttpReply::Stall::midBody)
        bytes += reply.body.left(reply.body.size() / 2);
    else
        bytes += reply.body;
    // A delayed answer may fire after the socket is gone, so the lambda holds a guarded pointer
    // and its own copy of the bytes.
    QPointer<QSslSocket> socket = connection->socket;
    auto send = [socket, bytes] {
        if (socket) {
            socket->write(bytes);
            socket->flush();
        }
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}

quint16 unusedLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

RefusingPort::RefusingPort(const QHostAddress &address)
{
    // Bound without listen(), so the system refuses connections while the port stays taken. A
    // failed bind ends the process through qFatal.
    if (!_socket.bind(address, 0, QAbstractSocket::DontShareAddress))
        qFatal("cannot bind a refusing port: %s", qPrintable(_socket.errorString()));
}

} // namespace zelmor::testing
