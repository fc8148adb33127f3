#include "core/chat/chat_neighbours.h"

#include "core/helper/errors/errors.h"

namespace zelmor {

namespace {
StateError unbuilt(const char *what)
{
    return StateError(QStringLiteral("The chat service is not in this build: ") + QLatin1String(what));
}
} // namespace

ChatNeighbours::~ChatNeighbours() = default;

QCoro::Task<QList<ChatMessage>> UnbuiltChatNeighbours::history(ChatScope, bool)
{
    throw unbuilt("history");
    co_return {};
}

QCoro::Task<QList<PrivateConversation>> UnbuiltChatNeighbours::conversations()
{
    throw unbuilt("conversations");
    co_return {};
}

QString UnbuiltChatNeighbours::messagePreview(const QString &)
{
    throw unbuilt("message preview");
}

bool UnbuiltChatNeighbours::takePress(const QString &)
{
    throw unbuilt("upload press");
}

void UnbuiltChatNeighbours::openPrivateChat(qint64, const QString &)
{
    throw unbuilt("open private chat");
}

void UnbuiltChatNeighbours::openScope(ChatScope)
{
    throw unbuilt("open chat scope");
}

} // namespace zelmor
