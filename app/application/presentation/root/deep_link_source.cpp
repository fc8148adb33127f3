#include "application/presentation/root/deep_link_source.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

namespace zelmor {
namespace {

// A link is one short line; anything longer is not one of ours.
constexpr qint64 maxLinkBytes = 8192;

} // namespace

DeepLinkSource::DeepLinkSource(QObject *parent)
    : QObject(parent)
    , _arguments(QCoreApplication::arguments())
{
}

DeepLinkSource::~DeepLinkSource() = default;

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
    return QStringLiteral("zelmor-links-") + qEnvironmentVariable("USER", QStringLiteral("user"));
}

bool DeepLinkSource::listen()
{
    const QString name = _serverName;
    if (_server)
        return true;
    auto *server = new QLocalServer(this);
    // Only this user may hand us links.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        QLocalServer::removeServer(name); // left over from a crashed run
        if (!server->listen(name)) {
            delete server;
            return false;
        }
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > maxLinkBytes) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine())
                    return;
                const QString link = QString::fromUtf8(socket->readLine()).trimmed();
                socket->disconnectFromServer();
                if (!linkIn({QString(), link}).isEmpty())
                    Q_EMIT linkReceived(link);
            });
        }
    });
    _server = server;
    return true;
}

bool DeepLinkSource::forwardToRunningInstance(const QString &link, const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(500))
        return false;
    socket.write(link.toUtf8() + '\n');
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return true;
}

} // namespace zelmor
