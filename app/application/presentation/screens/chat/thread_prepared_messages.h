#pragma once

// The prepared messages a conversation thread offers above its composer: the operator's for this
// conversation, then the user's own when the settings include them, as long as the settings offer
// them in this kind of conversation. Follows the settings and both lists as they change.
#include "core/chat/chat_speech.h"
#include "core/chat/prepared_messages.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class ConversationThread;

// What a conversation of `scope` offers: nothing unless the settings are on and on for private
// conversations (private scope) or for the others; else the operator's texts, then the user's own
// when the settings include them.
QList<PreparedMessage> preparedMessagesOffered(
    ChatScope scope, const PreparedMessagesChoices &choices, const QStringList &operatorTexts, const QStringList &ownTexts);

class ThreadPreparedMessages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The thread whose conversation decides; anything but a conversation thread is offered nothing.
    Q_PROPERTY(QObject *thread READ thread WRITE setThread NOTIFY threadChanged)
    // [{text, operator}], merged; empty when none are offered.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)

public:
    explicit ThreadPreparedMessages(QObject *parent = nullptr);

    [[nodiscard]] QObject *thread() const;
    void setThread(QObject *thread);
    [[nodiscard]] QVariantList messages() const { return _messages; }

signals:
    void threadChanged();
    void messagesChanged();

private:
    void rebuild();

    PreparedMessagesSettings &_settings;
    OperatorPreparedMessages &_operator;
    GlobalPreparedMessages &_own;
    QPointer<ConversationThread> _thread;
    QVariantList _messages;
};

} // namespace zelmor
