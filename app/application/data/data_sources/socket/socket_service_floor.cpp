// Floor control: press, release and the server's floor events.

#include "application/data/data_sources/socket/socket_service.h"
#include "core/helper/errors/errors.h"

namespace zelmor {

QCoro::Task<> SocketService::push(QString, QString)
{
    throw UnsupportedError(QStringLiteral("Floor control is not in this build yet."));
}

QCoro::Task<> SocketService::release(QString, QString)
{
    throw UnsupportedError(QStringLiteral("Floor control is not in this build yet."));
}

} // namespace zelmor
