#include "core/chat/chat_speech.h"

#include <QRegularExpression>

namespace zelmor {

QString chatScopeWord(ChatScope scope)
{
    switch (scope) {
    case ChatScope::channel:
        return QStringLiteral("channel");
    case ChatScope::private_:
        return QStringLiteral("private");
    case ChatScope::team:
        return QStringLiteral("team");
    case ChatScope::branch:
        return QStringLiteral("branch");
    case ChatScope::group:
        return QStringLiteral("group");
    }
    return QStringLiteral("channel");
}

std::optional<ChatScope> chatScopeOfWord(const QString &word)
{
    for (const ChatScope scope : allChatScopes) {
        if (chatScopeWord(scope) == word)
            return scope;
    }
    return std::nullopt;
}

QString chatSpeechFilterName(ChatSpeechFilter filter)
{
    return filter == ChatSpeechFilter::botsOnly ? QStringLiteral("botsOnly") : QStringLiteral("everyMessage");
}

ChatSpeechFilter chatSpeechFilterFromStorage(const std::optional<QString> &word)
{
    return word && *word == QStringLiteral("botsOnly") ? ChatSpeechFilter::botsOnly : ChatSpeechFilter::everyMessage;
}

namespace {

// The sender without trailing ":", "،" (Arabic comma) or ",", so "Dispatch:" reads "Dispatch: …".
QString spokenName(const QString &sender)
{
    QString name = sender.trimmed();
    while (!name.isEmpty() && (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0x060C)) || name.endsWith(QLatin1Char(','))))
        name = name.left(name.size() - 1).trimmed();
    return name;
}

} // namespace

bool ChatSpeech::isBot(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.size() <= 2 || !trimmed.toLower().endsWith(QStringLiteral("bot")))
        return false;
    if (trimmed.size() == 3)
        return true;
    const QChar before = trimmed.at(trimmed.size() - 4);
    if (before == QLatin1Char(' ') || before == QLatin1Char('-') || before == QLatin1Char('_') || before == QLatin1Char('.'))
        return true;
    return trimmed.endsWith(QStringLiteral("Bot"));
}

std::optional<QString> ChatSpeech::whatToSay(const ChatSpeechMessage &message, const ChatSpeechSettings &settings)
{
    if (message.mine || message.deleted)
        return std::nullopt;
    if (!settings.speaks(message.scope))
        return std::nullopt;
    if (settings.filter == ChatSpeechFilter::botsOnly && !isBot(message.sender))
        return std::nullopt;
    if (message.carriesMoreThanWords)
        return std::nullopt;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString words = message.body.trimmed().replace(space, QStringLiteral(" "));
    if (words.isEmpty())
        return std::nullopt;
    if (settings.sayNames) {
        const QString name = spokenName(message.sender);
        if (!name.isEmpty())
            return name + QStringLiteral(": ") + words;
    }
    return words;
}

} // namespace zelmor
