/*
 * Starts a socket.io server in a node child process for the tests and makes the certificates it
 * can serve. The certificates come first: makeTlsMaterial runs openssl three times and returns
 * file paths, which go into Peer through its options. Peer::start then blocks until the child
 * prints its port as a line of JSON, and url() builds addresses from that port and the TLS choice,
 * so it is of use only after a successful start. The child lives as long as its Peer. waitUntil
 * stands apart from this and drives Qt events for tests that have no running event loop.
 */
#include "peer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace zelmor::socketio::testing {

namespace {

bool runOpenssl(const QStringList &args, QString *error)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), args);
    // A program that could not be started also makes waitForFinished return false, so a missing
    // openssl ends here too. The exit code means something only after a normal exit, hence the
    // order.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1 failed: %2").arg(args.value(0), QString::fromUtf8(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace

TlsMaterial makeTlsMaterial(const QString &dir, const QString &name, QString *error)
{
    const QString base = QDir(dir).filePath(name);
    TlsMaterial m { base + QStringLiteral("-ca.pem"), base + QStringLiteral("-server.pem"), base + QStringLiteral("-server.key") };
    const QString caKey = base + QStringLiteral("-ca.key");
    const QString csr = base + QStringLiteral("-server.csr");
    const QString ext = base + QStringLiteral("-ext.cnf");
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(ext);
        return {};
    }
    // TLS clients match the host against subjectAltName, so it has to cover the localhost that
    // url() uses for wss.
    extFile.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    // Flushes the text to disk before the separate openssl process reads it by name.
    extFile.close();
    const QStringList ec { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes") };
    // Each step needs the files of the one before: the CA, then the server's key and request, then
    // the request signed by the CA. The chain stops at the first failure, so `error` keeps that
    // step's message.
    const bool ok = runOpenssl(QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ec
                            + QStringList { QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), m.caFile, QStringLiteral("-days"),
                                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=%1 test CA").arg(name),
                                QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign") },
                        error)
        && runOpenssl(QStringList { QStringLiteral("req") } + ec
                + QStringList { QStringLiteral("-keyout"), m.keyFile, QStringLiteral("-out"), csr, QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost") },
            error)
        && runOpenssl({ QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"), m.caFile,
                          QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), m.certFile,
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext },
            error);
    return ok ? m : TlsMaterial {};
}

Peer::~Peer()
{
    // Still null when start() was never called or found no script.
    if (!_process)
        return;
    // Closing stdin makes the peer exit by itself; kill only if it does not.
    _process->closeWriteChannel();
    if (!_process->waitForFinished(3000)) {
        _process->kill();
        _process->waitForFinished(3000);
    }
}

bool Peer::start(const Options &options)
{
    const QString script = qEnvironmentVariable("ZELMOR_SOCKETIO_PEER", QStringLiteral(ZELMOR_SOCKETIO_PEER_SCRIPT));
    if (!QFile::exists(script)) {
        _error = QStringLiteral("the peer script is missing: %1").arg(script);
        return false;
    }
    QStringList args { script, QStringLiteral("--path"), options.path, QStringLiteral("--ping-interval"),
        QString::number(options.pingIntervalMs), QStringLiteral("--ping-timeout"), QString::number(options.pingTimeoutMs) };
    if (options.tls)
        args << QStringLiteral("--cert") << options.tls->certFile << QStringLiteral("--key") << options.tls->keyFile;
    _tls = options.tls.has_value();
    _process = std::make_unique<QProcess>();
    // Only stderr is passed through to the test's output; stdout stays readable here for the port
    // line.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(QStringLiteral("node"), args);
    if (!_process->waitForStarted(10000)) {
        _error = QStringLiteral("node did not start: %1").arg(_process->errorString());
        return false;
    }
    // Waits in slices of 200 ms, so an early exit of node or the 20 s limit is noticed between
    // them.
    QDeadlineTimer deadline(20000);
    while (!_process->canReadLine() && !deadline.hasExpired() && _process->state() == QProcess::Running)
        _process->waitForReadyRead(200);
    // Missing or malformed output gives an empty object and so port 0, which lets the one check
    // below cover a timeout, an early exit and bad JSON.
    const QJsonObject line = QJsonDocument::fromJson(_process->readLine()).object();
    _port = line.value(QLatin1String("port")).toInt();
    if (_port <= 0) {
        _error = QStringLiteral("the peer did not report its port (is testing/panel/node_modules installed?)");
        return false;
    }
    return true;
}

QString Peer::url(const QString &suffix) const
{
    return (_tls ? QStringLiteral("wss://localhost:%1") : QStringLiteral("ws://127.0.0.1:%1")).arg(_port) + suffix;
}

// `done` runs before every wait and once more for the result, so it must stay true once it is. A
// condition that is never true turns the call into a plain delay that still handles events.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Wakes the blocking wait below now and then, so the deadline is looked at.
    QTimer tick;
    tick.start(5);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // No event loop runs here, so deleteLater() would otherwise wait for the end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

} // namespace zelmor::socketio::testing
