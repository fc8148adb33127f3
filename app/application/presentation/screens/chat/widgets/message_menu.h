#pragma once

// The floating menu of one chat message: the quick reactions over the card of actions, laid
// against the bubble. The menu changes nothing itself; the thread carries out what was chosen.
#include "core/chat/chat_message.h"

#include <QCoroTask>

#include <QMarginsF>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

namespace zelmor {

enum class MessageAction { reply, quote, copy, forward, edit, delete_, select, whoReacted, pin, unpin, save, info, speak, showInChat };

struct MessageMenuRow
{
    MessageAction action;
    QString text;
    QString icon; // "chat", "reply", "copy", "forward", "pin", "pin-outline", "edit", "speak", "save", "smile", "ticks", "bin"
    bool operator==(const MessageMenuRow &) const = default;
};

// Words alone: no picture, no attachment but an image, not a live timed message, no kind.
bool isOnlyWords(const ChatMessage &message);
// The card's rows, in order, for what the message's rights allow.
QList<MessageMenuRow> messageMenuRows(const ChatMessage &message, bool canSpeak, bool canShowInChat = false);
// The thread opens no menu for a deleted message, nor for one that offers nothing at all.
bool offersMessageMenu(const ChatMessage &message, bool canSpeak);
// The 48 quick reactions; the first 8 are the collapsed bar.
const QStringList &quickReactions();
// The emoji of the user's own reactions.
QStringList myMarks(const ChatMessage &message);

// The largest the menu may be on a screen of `screen` with these safe insets.
QSizeF messageMenuLimits(QSizeF screen, QMarginsF safe);
// Where the menu of size `menu` (already limited) goes against the bubble `bubble`: 8 below it,
// else 8 above, within the screen less its safe insets and 10 of margin.
QPointF placeAgainstTheMessage(QRectF bubble, bool mine, QSizeF menu, QSizeF screen, QMarginsF safe);

// What the menu's layer hands back: an action, a picked emoji, or nothing (dismissed).
class MessageMenuOutcome : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by MessageMenu::open")
public:
    struct State
    {
        bool done = false;
        std::optional<MessageAction> action;
        std::optional<QString> emoji;
        std::coroutine_handle<> waiting;
        void finish(std::optional<MessageAction> chosen, std::optional<QString> picked);
    };
    explicit MessageMenuOutcome(QObject *parent = nullptr);
    ~MessageMenuOutcome() override;
    // A card row was tapped (its action's number), or the menu was dismissed (-1).
    Q_INVOKABLE void choose(int action);
    // An emoji was tapped: the emoji, or the empty text to take the user's own mark back.
    Q_INVOKABLE void react(const QString &emoji);
    [[nodiscard]] std::shared_ptr<State> state() const { return _state; }

private:
    std::shared_ptr<State> _state;
};

// What the layer's QML asks of the rules while it lays itself out.
class MessageMenuRules : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageMenuRules)
    QML_SINGLETON
public:
    static MessageMenuRules *create(QQmlEngine *, QJSEngine *);
    Q_INVOKABLE static QSizeF limits(qreal width, qreal height, qreal safeTop, qreal safeBottom);
    Q_INVOKABLE static QPointF place(QRectF bubble, bool mine, QSizeF menu, QSizeF screen, qreal safeTop, qreal safeBottom);
    Q_INVOKABLE static QStringList quickReactions() { return zelmor::quickReactions(); }

private:
    explicit MessageMenuRules(QObject *parent);
};

class MessageMenu
{
public:
    // Opens the menu over `context`'s window against `rect` (global coordinates). Completes with
    // the chosen action, or none when dismissed or when an emoji was picked; `onReact` is called
    // with the emoji (or the empty text) after the menu has closed.
    static QCoro::Task<std::optional<MessageAction>> open(QQuickItem *context, QRectF rect, bool canSpeak, ChatMessage message,
        std::function<void(QString)> onReact, bool canShowInChat = false);
    // The layer shown now, for tests and figures (nullptr when none).
    static QObject *shown();
};

} // namespace zelmor
