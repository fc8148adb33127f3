#pragma once

#include "core/chat/chat_speech.h"
#include "core/notifications/app_alert.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zelmor {

class ChatNeighbours;

enum class NoticeTarget { privateChat, chatSection, talkScreen, notices, nowhere };

// Where pressing a notice or a toast's "Open" takes the user.
struct NoticeRoute
{
    NoticeTarget target = NoticeTarget::nowhere;
    std::optional<qint64> person;
    QString name;
    std::optional<ChatScope> scope;
    std::optional<QString> channel;
    QString alert;

    // None for a payload that is empty, not a JSON object, or whose "person" is not a number.
    static std::optional<NoticeRoute> decode(const std::optional<QString> &payload);
    static NoticeRoute forConversation(std::optional<qint64> person, ChatScope scope);
    static NoticeRoute forAlert(const AppAlert &alert);
    bool operator==(const NoticeRoute &) const = default;
};

// The route the home shell should open next; it takes it and sets the slot back to none.
class PendingNoticeRoute : public QObject
{
    Q_OBJECT
public:
    static PendingNoticeRoute &instance();
    [[nodiscard]] const std::optional<NoticeRoute> &value() const { return _value; }
    void set(std::optional<NoticeRoute> route);

Q_SIGNALS:
    void changed();

private:
    std::optional<NoticeRoute> _value;
};

// The platform's report of a pressed notice.
struct NoticeResponse
{
    std::optional<QString> payload;
    std::optional<QString> actionId;
};

// Handles a pressed operating-system notice: an upload's stop button (the chat's), a route, an
// invitation, or else the call notices.
void noticeWasPressed(const NoticeResponse &response, ChatNeighbours &chat);
// Where the pressed call notices go; set once at start-up (the calls sit above the notices).
void takeCallNoticePressesWith(std::function<void(const NoticeResponse &)> take);

// The one line announcing a new chat message, with its de-duplication key.
struct ChatNotice
{
    QString line;
    QString who;
    ChatScope scope = ChatScope::channel;
    std::optional<qint64> personId;
    std::optional<QString> channelName;

    // None for the user's own message, a scope the user may not chat in, or the conversation on
    // show. The chat words the preview.
    static std::optional<ChatNotice> forMessage(ChatNeighbours &chat, const QString &text, bool onScreen, bool showPreview, bool allowed,
        bool mine, ChatScope scope, std::optional<qint64> person, const QString &senderName,
        const std::optional<QString> &channelName = std::nullopt);
    [[nodiscard]] QString dedupeKey() const;
};

} // namespace zelmor
