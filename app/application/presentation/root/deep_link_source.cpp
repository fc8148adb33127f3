#include "application/presentation/root/deep_link_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

namespace zelmor {
namespace {

// A hand-over is one short line; anything longer is not one of ours.
constexpr qint64 maxLineBytes = 16384;

} // namespace

DeepLinkSource::DeepLinkSource(QObject *parent)
    : QObject(parent)
    , _arguments(QCoreApplication::arguments())
{ }

DeepLinkSource::~DeepLinkSource()
{
    // Close the socket before the lock goes, so the next start finds neither.
    delete _server.data();
}

QString DeepLinkSource::linkIn(const QStringList &arguments)
{
    for (const QString &argument : arguments.mid(1)) {
        if (QUrl(argument).scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0)
            return argument;
    }
    return {};
}

QString DeepLinkSource::defaultServerName()
{
    // The user's runtime folder is the user's own: no user name needed (and none to miss).
    return QStringLiteral("zelmor-links");
}

namespace {
QString runtimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}
} // namespace

QString DeepLinkSource::lockPathFor(const QString &name)
{
    return QDir(runtimeFolder()).filePath(name + QStringLiteral(".lock"));
}

QString DeepLinkSource::socketPathFor(const QString &name)
{
    // Beside the lock: a bare name would put the socket in the shared temporary folder.
    return QDir(runtimeFolder()).filePath(name);
}

bool DeepLinkSource::listen()
{
    const QString name = _serverName;
    if (_server)
        return true;
    if (!_lock) {
        auto lock = std::make_unique<QLockFile>(lockPathFor(name));
        // Only a lock whose process is gone counts as stale, however old it is.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            return false;
        _lock = std::move(lock);
    }
    // Holding the lock, a socket under this name can only be left over from a crashed run.
    const QString path = socketPathFor(name);
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    // Only this user may hand us anything.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > maxLineBytes) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                socket->disconnectFromServer();
                received(line);
            });
        }
    });
    _server = server;
    return true;
}

void DeepLinkSource::received(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isArray())
        return;
    QStringList arguments;
    for (const QJsonValue &value : document.array())
        arguments << value.toString();
    Q_EMIT activationRequested();
    const QString link = linkIn(arguments);
    if (!link.isEmpty())
        Q_EMIT linkReceived(link);
}

bool DeepLinkSource::handOver(const QStringList &arguments, const QString &name, int waitMs)
{
    // The running instance may hold the lock a moment before it listens.
    QElapsedTimer waited;
    waited.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPathFor(name));
        if (socket.waitForConnected(500))
            break;
        if (waited.elapsed() >= waitMs)
            return false;
        QThread::msleep(100);
    }
    const QByteArray line = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
    socket.write(line);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) { }
    // Once written, the line waits in the socket for the running instance to read it.
    const bool written = socket.bytesToWrite() == 0;
    socket.abort();
    return written;
}

bool DeepLinkSource::forwardToRunningInstance(const QString &link, const QString &name)
{
    return handOver({ QCoreApplication::applicationFilePath(), link }, name, 500);
}

} // namespace zelmor
