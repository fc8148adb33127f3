#pragma once

// Pictures and videos picked in one go travel as separate messages sharing a group key; the
// thread folds such runs into albums.
#include "core/chat/chat_message.h"

#include <QList>

#include <functional>

namespace zelmor {

// A run of messages drawn as one row: one bubble, or an album for two or more.
struct ChatEntry
{
    QList<ChatMessage> messages; // never empty, in thread order

    [[nodiscard]] const ChatMessage &first() const { return messages.first(); }
    // The body of the first message whose body is not blank (untrimmed), else empty.
    [[nodiscard]] QString caption() const;
};

// The most items sent in one go.
constexpr int mostPicturesInOneSend = 10;

// "s" + microseconds in base 36 + "-" + a random number below 2^20 in base 36.
QString newSendKey(qint64 nowMicroseconds);
QList<ChatEntry> foldSendsTogether(const QList<ChatMessage> &messages);
// The rows of an album of n pictures, each a list of picture indexes.
QList<QList<int>> albumRows(int n);
// The messages the picture viewer pages through.
QList<ChatMessage> picturesToWalk(const QList<ChatMessage> &messages, const std::function<bool(const ChatMessage &)> &mayShow);
// The index of the message in the list; -1 when absent.
int walkStartsAt(const QList<ChatMessage> &pictures, qint64 messageId);

} // namespace zelmor
