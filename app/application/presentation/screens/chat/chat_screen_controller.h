#pragma once

#include "application/data/model/models/channel_messages.h"
#include "features/cli_008/cli_008_chat_workflow_guard.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace zelmor {

class AppNotifications;
class Clock;
class CustomerFeaturePolicySnapshot;
class GlobalPreparedMessages;
class GroupChats;
class MessageBloc;
class OperatorPreparedMessages;
class PreparedMessagesSettings;
class SharedPrefsStorageService;
class Ticker;

// The chat screen's title: "Chat with others" for the channel, "Chat with " + the person's
// trimmed name, or "Private chat" without one.
QString chatScreenTitle(bool isPrivate, const QString &receiverName);

// The send button's ring: the part of the full pause still left, (1 - p) x (length / full),
// where p runs from 0 to 1 over `ringLengthMs`; held between 0 and 1.
double composerRingValue(double p, qint64 ringLengthMs, qint64 cooldownOfMs);

// The state of the send button's cooldown ring. A new pause (no ring running, or more time left
// than at the last look) starts the ring again over the time left; no time left resets it.
class ComposerSendButtonState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Time left of the pause in ms; 0 or below: none.
    Q_PROPERTY(int cooldownLeft READ cooldownLeft WRITE setCooldownLeft NOTIFY cooldownChanged)
    // The full pause in ms (3000 in the channel, 5000 in a private chat).
    Q_PROPERTY(int cooldownOf READ cooldownOf WRITE setCooldownOf NOTIFY cooldownChanged)
    // The ring's fill, 0 to 1.
    Q_PROPERTY(double ring READ ring NOTIFY ringChanged)
    // The whole seconds left, rounded up (the button's label while cooling).
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY cooldownChanged)
    Q_PROPERTY(bool cooling READ cooling NOTIFY cooldownChanged)

public:
    explicit ComposerSendButtonState(QObject *parent = nullptr);

    [[nodiscard]] int cooldownLeft() const { return _cooldownLeft; }
    void setCooldownLeft(int ms);
    [[nodiscard]] int cooldownOf() const { return _cooldownOf; }
    void setCooldownOf(int ms);
    [[nodiscard]] double ring() const;
    [[nodiscard]] int secondsLeft() const { return _cooldownLeft > 0 ? (_cooldownLeft + 999) / 1000 : 0; }
    [[nodiscard]] bool cooling() const { return _cooldownLeft > 0; }
    [[nodiscard]] bool ringRunning() const { return _ring.state() == QAbstractAnimation::Running; }
    [[nodiscard]] qint64 ringLength() const { return _ringLength; }

Q_SIGNALS:
    void cooldownChanged();
    void ringChanged();

private:
    void _syncCooldown();

    int _cooldownLeft = 0;
    int _cooldownOf = 3000;
    qint64 _ringLength = 0;
    int _lastCooldownLeft = 0;
    QVariantAnimation _ring;
};

// The older text chat over the channel socket: the joined channel's public chat, or a private
// chat with one person of it. Shows the message holder's own lists (a send that did not go out
// is marked there and offered again here), puts every send to the chat workflow guard first,
// and counts the pause after a send down once a second.
class ChatScreenController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The person of a private chat (a Participant); anything else is the channel's public chat.
    // Set once, before the page completes.
    Q_PROPERTY(QVariant receiver READ receiver WRITE setReceiver NOTIFY receiverChanged)
    Q_PROPERTY(bool isPrivate READ isPrivate NOTIFY receiverChanged)
    Q_PROPERTY(QString title READ title NOTIFY receiverChanged)
    // The input row's text.
    Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)
    // Oldest first: [{name, text, mine, reserved (another person with a system name), notSent}].
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    // The guard's answer for the current text at the screen's last tick.
    Q_PROPERTY(bool sendAllowed READ sendAllowed NOTIFY guardChanged)
    // Its time left in ms; 0 when none.
    Q_PROPERTY(int cooldownLeft READ cooldownLeft NOTIFY guardChanged)
    Q_PROPERTY(int cooldownOf READ cooldownOf NOTIFY receiverChanged)
    // The user's name is missing or reserved: the input is read-only.
    Q_PROPERTY(bool inputReadOnly READ inputReadOnly NOTIFY guardChanged)
    // The prepared messages offered on this screen: [{text, operator}]; empty when none are.
    Q_PROPERTY(QVariantList preparedMessages READ preparedMessages NOTIFY preparedChanged)
    // No pause is left for this screen's kind at the present moment.
    Q_PROPERTY(bool preparedEnabled READ preparedEnabled NOTIFY guardChanged)

public:
    struct Dependencies
    {
        std::shared_ptr<MessageBloc> messages;
        std::shared_ptr<SharedPrefsStorageService> prefs;
        Clock *clock = nullptr;
        AppNotifications *notifications = nullptr;
        PreparedMessagesSettings *preparedSettings = nullptr;
        OperatorPreparedMessages *operatorPrepared = nullptr;
        GlobalPreparedMessages *globalPrepared = nullptr;
        GroupChats *groupChats = nullptr;
    };
    // How often the joined channel is looked at while the screen is shown.
    static constexpr qint64 roomCheckMs = 250;

    explicit ChatScreenController(QObject *parent = nullptr);
    ChatScreenController(Dependencies dependencies, QObject *parent = nullptr);
    ~ChatScreenController() override;

    void classBegin() override { }
    // initState: reads the identity, fills the list and starts the prepared-message stores.
    void componentComplete() override;

    [[nodiscard]] QVariant receiver() const { return _receiver; }
    void setReceiver(const QVariant &receiver);
    [[nodiscard]] bool isPrivate() const { return _receiverSet; }
    [[nodiscard]] std::optional<QString> receiverSocketId() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString composerText() const { return _composerText; }
    void setComposerText(const QString &text);
    [[nodiscard]] QVariantList messages() const { return _rows; }
    [[nodiscard]] bool sendAllowed() const { return _decision.allowed; }
    [[nodiscard]] int cooldownLeft() const { return _decision.cooldownLeft ? int(_decision.cooldownLeft->count()) : 0; }
    [[nodiscard]] int cooldownOf() const;
    [[nodiscard]] bool inputReadOnly() const;
    [[nodiscard]] QVariantList preparedMessages() const { return _prepared; }
    [[nodiscard]] bool preparedEnabled() const;
    [[nodiscard]] const Cli008ChatWorkflowDecision &decision() const { return _decision; }
    [[nodiscard]] bool tickerRunning() const;

    // The send button and the input's submit: a sent text clears the input, a refused one stays.
    Q_INVOKABLE void sendMessage();
    // Sends `text` (a prepared message, or a message sent again); true when it went to the holder.
    Q_INVOKABLE bool sendText(const QString &text);
    // Sends the not-sent message of row `row` again, through the guard; the row goes once resent.
    Q_INVOKABLE bool sendAgain(int row);

Q_SIGNALS:
    void receiverChanged();
    void composerTextChanged();
    void messagesChanged();
    void guardChanged();
    void preparedChanged();

private:
    [[nodiscard]] QString stored(const QString &key) const;
    void _syncMessagesFromBloc();
    void _handleRoomChangeIfNeeded();
    void _startCooldownTicker();
    void _onTick();
    void _showGuardMessage(const Cli008ChatWorkflowDecision &decision);
    void _reevaluate();
    void _reevaluate(const CustomerFeaturePolicySnapshot &policy);
    void _rebuildPrepared();
    void _onHolderState();

    Dependencies _deps;
    QVariant _receiver;
    bool _receiverSet = false;
    QString _receiverName;
    std::optional<QString> _receiverSocket;
    bool _started = false;
    QString _composerText;
    QVariantList _rows;
    // Holder indices of the rows shown, and of the not-sent messages already sent again.
    QList<int> _rowIndices;
    QSet<int> _resent;
    std::unique_ptr<Ticker> _cooldownTicker;
    std::unique_ptr<Ticker> _roomCheck;
    QDateTime _lastTick;
    std::optional<QDateTime> _lastChannelSendAt;
    std::optional<QDateTime> _lastPrivateSendAt;
    std::optional<QString> _socketId;
    std::optional<QString> _roomName;
    Cli008ChatWorkflowDecision _decision;
    QVariantList _prepared;
    QList<QMetaObject::Connection> _subscriptions;
};

} // namespace zelmor
