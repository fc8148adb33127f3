/*
 * Decides what a message's menu offers and where it goes, then shows it and waits for the answer.
 * MessageMenu::open builds the rows, creates the QML layer with them and an outcome object, and
 * suspends. The layer answers through choose or react, or by being destroyed; the first of these
 * fills the shared State and queues the coroutine's resumption. open then returns the action or
 * hands the emoji to its callback. The geometry functions are free of state and reach QML through
 * MessageMenuRules.
 */
#include "message_menu.h"

#include "application/presentation/widgets/prompts/prompts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace zelmor {

// An image attachment does not rule a message out by itself, but hasImage does. A timed message
// passes only once it is deleted.
bool isOnlyWords(const ChatMessage &message)
{
    if (message.hasImage)
        return false;
    if (message.attachment && message.attachment->kind != ChatAttachmentKind::image)
        return false;
    if (message.isTimed && !message.deleted)
        return false;
    return message.kind.isEmpty();
}

namespace {

// True for a timed message that has no image and is not deleted. messageMenuRows then holds back
// pin and save even where the rights allow them.
bool isExpiredTimedPhoto(const ChatMessage &message)
{
    return message.isTimed && !message.hasImage && !message.deleted;
}

} // namespace

// The order of the checks is the order on the card. A plain text with the rights to reply, copy
// and edit, and with canSpeak set, gives Reply, Copy, Edit, Read it out.
QList<MessageMenuRow> messageMenuRows(const ChatMessage &message, bool canSpeak, bool canShowInChat)
{
    const MessageRights &may = message.rights;
    // A body of blanks alone counts as no words, so it can be neither copied nor read out.
    const bool hasWords = !message.body.trimmed().isEmpty();
    const bool onlyWords = isOnlyWords(message);
    const bool expired = isExpiredTimedPhoto(message);
    QList<MessageMenuRow> rows;
    if (canShowInChat)
        rows.append({ MessageAction::showInChat, QStringLiteral("Show in the conversation"), QStringLiteral("chat") });
    if (may.reply)
        rows.append({ MessageAction::reply, QStringLiteral("Reply"), QStringLiteral("reply") });
    if (may.copy && hasWords)
        rows.append({ MessageAction::copy, QStringLiteral("Copy"), QStringLiteral("copy") });
    if (may.forward)
        rows.append({ MessageAction::forward, QStringLiteral("Forward"), QStringLiteral("forward") });
    if (may.pin && !expired) {
        rows.append(message.pinned ? MessageMenuRow { MessageAction::unpin, QStringLiteral("Unpin"), QStringLiteral("pin-outline") }
                                   : MessageMenuRow { MessageAction::pin, QStringLiteral("Pin"), QStringLiteral("pin") });
    }
    if (may.edit && onlyWords)
        rows.append({ MessageAction::edit, QStringLiteral("Edit"), QStringLiteral("edit") });
    if (canSpeak && hasWords && onlyWords)
        rows.append({ MessageAction::speak, QStringLiteral("Read it out"), QStringLiteral("speak") });
    // The right to save is not enough: the media must be there and allow it as well.
    if (may.save && !expired && message.media && message.media->allowSave)
        rows.append({ MessageAction::save, QStringLiteral("Save"), QStringLiteral("save") });
    if (!message.reactions.isEmpty())
        rows.append({ MessageAction::whoReacted, QStringLiteral("Who reacted"), QStringLiteral("smile") });
    if (may.info)
        rows.append({ MessageAction::info, QStringLiteral("Message info"), QStringLiteral("ticks") });
    // One row serves both rights; the action does not tell which kind of deletion is meant.
    if (may.deleteForMe || may.delete_)
        rows.append({ MessageAction::delete_, QStringLiteral("Delete"), QStringLiteral("bin") });
    return rows;
}

// Looks at the rights, not at the rows. The right to react is enough alone, although
// messageMenuRows may then return an empty list, because the menu also carries the quick
// reactions.
bool offersMessageMenu(const ChatMessage &message, bool canSpeak)
{
    if (message.deleted)
        return false;
    const MessageRights &may = message.rights;
    const bool anyRight = may.reply || may.copy || may.forward || may.edit || may.delete_ || may.deleteForMe || may.select || may.react
        || may.pin || may.info;
    return anyRight || canSpeak;
}

const QStringList &quickReactions()
{
    // Built at the first call and kept, so the returned reference stays valid.
    static const QStringList all {
        QStringLiteral("👍"),
        QStringLiteral("❤️"),
        QStringLiteral("😂"),
        QStringLiteral("😮"),
        QStringLiteral("😢"),
        QStringLiteral("🙏"),
        QStringLiteral("✅"),
        QStringLiteral("❌"),
        QStringLiteral("🔥"),
        QStringLiteral("🎉"),
        QStringLiteral("👏"),
        QStringLiteral("😍"),
        QStringLiteral("🤔"),
        QStringLiteral("😎"),
        QStringLiteral("🤝"),
        QStringLiteral("💪"),
        QStringLiteral("👌"),
        QStringLiteral("🙌"),
        QStringLiteral("😅"),
        QStringLiteral("😁"),
        QStringLiteral("😊"),
        QStringLiteral("😉"),
        QStringLiteral("😴"),
        QStringLiteral("🤯"),
        QStringLiteral("😡"),
        QStringLiteral("😱"),
        QStringLiteral("🥳"),
        QStringLiteral("🤗"),
        QStringLiteral("💯"),
        QStringLiteral("⚡"),
        QStringLiteral("⭐"),
        QStringLiteral("💡"),
        QStringLiteral("📌"),
        QStringLiteral("⏰"),
        QStringLiteral("📞"),
        QStringLiteral("🚗"),
        QStringLiteral("⚠️"),
        QStringLiteral("🆗"),
        QStringLiteral("🔴"),
        QStringLiteral("🟢"),
        QStringLiteral("✍️"),
        QStringLiteral("👋"),
        QStringLiteral("🫡"),
        QStringLiteral("🤞"),
        QStringLiteral("🙈"),
        QStringLiteral("🥺"),
        QStringLiteral("😇"),
        QStringLiteral("🤙"),
    };
    return all;
}

QStringList myMarks(const ChatMessage &message)
{
    QStringList marks;
    for (const MessageReaction &reaction : message.reactions)
        if (reaction.mine)
            marks << reaction.emoji;
    return marks;
}

// Leaves 10 on each side. A screen 360 wide gives 300, one 280 wide gives 260; a height of 800
// with insets of 24 and 34 gives 722.
QSizeF messageMenuLimits(QSizeF screen, QMarginsF safe)
{
    return { std::min(screen.width() - 20, 300.0), screen.height() - (safe.top() + safe.bottom()) - 20 };
}

// The user's own bubbles share their right edge with the menu, others their left. On a 360 by 800
// screen with insets 24 and 34, a 300 by 400 menu for an own bubble ending at x 350, from y 500 to
// 560, gets x 50. Below would be y 568, past the lowest 356, so it goes above at 500 - 8 - 400 =
// 92.
QPointF placeAgainstTheMessage(QRectF bubble, bool mine, QSizeF menu, QSizeF screen, QMarginsF safe)
{
    // std::clamp requires low <= high, which fails when the menu is larger than the room. The low
    // bound wins then, keeping the top or left margin.
    const auto clampInto = [](qreal value, qreal low, qreal high) { return high < low ? low : std::clamp(value, low, high); };
    const qreal x = clampInto(mine ? bubble.right() - menu.width() : bubble.left(), 10, screen.width() - 10 - menu.width());
    const qreal lowest = screen.height() - safe.bottom() - 10 - menu.height();
    const qreal highest = safe.top() + 10;
    qreal y = bubble.bottom() + 8;
    if (y > lowest) {
        y = bubble.top() - 8 - menu.height();
        // Neither side has room, so the menu rests at the bottom limit and may cover part of the
        // bubble.
        if (y < highest)
            y = lowest;
    }
    return { x, clampInto(y, highest, lowest) };
}

// The first answer wins, so the layer's destruction after a tap changes nothing. Two empty values
// mean dismissed.
void MessageMenuOutcome::State::finish(std::optional<MessageAction> chosen, std::optional<QString> picked)
{
    if (done)
        return;
    done = true;
    action = chosen;
    emoji = std::move(picked);
    // Taking the handle out ensures a single resumption. It is empty when the answer came before
    // the wait began; await_ready then lets open go on without suspending.
    if (auto handle = std::exchange(waiting, {})) {
        // Resume from the event loop, never from inside the layer's own teardown.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
}

MessageMenuOutcome::MessageMenuOutcome(QObject *parent)
    : QObject(parent)
    , _state(std::make_shared<State>())
{ }

MessageMenuOutcome::~MessageMenuOutcome() = default;

void MessageMenuOutcome::choose(int action)
{
    // Any number outside the enum, -1 included, counts as a dismissal. The check relies on reply
    // being the first enumerator and showInChat the last, so new actions belong between them.
    if (action < int(MessageAction::reply) || action > int(MessageAction::showInChat))
        _state->finish(std::nullopt, std::nullopt);
    else
        _state->finish(MessageAction(action), std::nullopt);
}

void MessageMenuOutcome::react(const QString &emoji)
{
    // Empty text still fills the optional, which is how open tells taking a mark back from a
    // dismissal.
    _state->finish(std::nullopt, emoji);
}

MessageMenuRules::MessageMenuRules(QObject *parent)
    : QObject(parent)
{ }

MessageMenuRules *MessageMenuRules::create(QQmlEngine *, QJSEngine *)
{
    static auto *rules = new MessageMenuRules(nullptr);
    QJSEngine::setObjectOwnership(rules, QJSEngine::CppOwnership);
    return rules;
}

QSizeF MessageMenuRules::limits(qreal width, qreal height, qreal safeTop, qreal safeBottom)
{
    return messageMenuLimits({ width, height }, { 0, safeTop, 0, safeBottom });
}

QPointF MessageMenuRules::place(QRectF bubble, bool mine, QSizeF menu, QSizeF screen, qreal safeTop, qreal safeBottom)
{
    return placeAgainstTheMessage(bubble, mine, menu, screen, { 0, safeTop, 0, safeBottom });
}

namespace {

// Clears itself when the layer is destroyed, so shown() then returns null.
QPointer<QObject> shownLayer;

struct OutcomeAwaiter
{
    std::shared_ptr<MessageMenuOutcome::State> state;
    bool await_ready() const noexcept { return state->done; }
    // There is room for one waiter only; a second would overwrite the first handle.
    void await_suspend(std::coroutine_handle<> handle) { state->waiting = handle; }
    void await_resume() const noexcept { }
};

QVariantMap rowToMap(const MessageMenuRow &row)
{
    return { { QStringLiteral("action"), int(row.action) }, { QStringLiteral("text"), row.text }, { QStringLiteral("icon"), row.icon } };
}

} // namespace

QObject *MessageMenu::shown()
{
    return shownLayer;
}

// The message and callback are taken by value because they must live in the coroutine across the
// wait. `context` is used only before it. Failures are thrown as std::logic_error.
QCoro::Task<std::optional<MessageAction>> MessageMenu::open(
    QQuickItem *context, QRectF rect, bool canSpeak, ChatMessage message, std::function<void(QString)> onReact, bool canShowInChat)
{
    QQmlEngine *engine = nullptr;
    QQuickItem *host = prompts::overlayFor(context, &engine);
    if (!host)
        throw std::logic_error("the message menu needs a shown view to open over");
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Zelmor/application/presentation/screens/chat/widgets/MessageMenuLayer.qml")));
    // Owned here, never by the layer nor the script engine: the layer may go first.
    auto outcome = std::make_unique<MessageMenuOutcome>();
    QQmlEngine::setObjectOwnership(outcome.get(), QQmlEngine::CppOwnership);
    auto state = outcome->state();
    QVariantList rows;
    for (const MessageMenuRow &row : messageMenuRows(message, canSpeak, canShowInChat))
        rows << rowToMap(row);
    // Only the corner is converted from global to overlay coordinates; the size is passed on
    // unchanged.
    const QPointF topLeft = host->mapFromGlobal(rect.topLeft());
    const QVariantMap properties {
        { QStringLiteral("parent"), QVariant::fromValue<QObject *>(host) },
        { QStringLiteral("outcome"), QVariant::fromValue<QObject *>(outcome.get()) },
        { QStringLiteral("bubble"), QRectF(topLeft, rect.size()) },
        { QStringLiteral("mine"), message.mine },
        { QStringLiteral("rows"), rows },
        { QStringLiteral("canReact"), message.rights.react },
        { QStringLiteral("myMarks"), myMarks(message) },
    };
    QObject *layer = component.createWithInitialProperties(properties, engine->rootContext());
    if (!layer)
        throw std::logic_error(("the message menu could not be made: " + component.errorString()).toStdString());
    layer->setParent(host);
    // JavaScript ownership lets QML call destroy() on the layer, while the parent set just before
    // keeps the garbage collector from taking it.
    QQmlEngine::setObjectOwnership(layer, QQmlEngine::JavaScriptOwnership);
    // A layer taken away with its window answers nothing: the menu was dismissed.
    QObject::connect(layer, &QObject::destroyed, outcome.get(), [state] { state->finish(std::nullopt, std::nullopt); });
    shownLayer = layer;
    // A named awaiter: GCC 12 destroys a temporary in a co_await expression twice.
    OutcomeAwaiter answered { state };
    // The wait may outlast the window, so nothing after it touches host, engine or layer; only the
    // state and the callback are used.
    co_await answered;
    if (state->emoji) {
        if (!onReact)
            throw std::logic_error("an emoji was picked but nobody takes reactions");
        onReact(*state->emoji);
        co_return std::nullopt;
    }
    co_return state->action;
}

} // namespace zelmor
