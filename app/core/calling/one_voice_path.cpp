/*
 * Moves the user between a held channel and a call by way of four callbacks that the channel's
 * owner supplies. Taking a call reads the channel through them, remembers it in _lastLeft and
 * awaits the leave; the end of the call hands that memory out, and an accepted offer is published
 * through _offer and its signal. The static functions only build the sentences shown around these
 * steps.
 */
#include "core/calling/one_voice_path.h"

#include <QPointer>

namespace zelmor {

OneVoicePath::OneVoicePath(QObject *parent)
    : QObject(parent)
{ }

OneVoicePath &OneVoicePath::instance()
{
    // Allocated once and not deleted here, so references to it stay valid until the process ends.
    static OneVoicePath *path = new OneVoicePath(nullptr);
    return *path;
}

void OneVoicePath::registerChannel(Holds holdsAChannel, Text channelName, Text channelId, Leave leaveTheChannel)
{
    _holdsAChannel = std::move(holdsAChannel);
    _channelName = std::move(channelName);
    _channelId = std::move(channelId);
    _leaveTheChannel = std::move(leaveTheChannel);
}

// _lastLeft and _offer are left alone, so a channel left for a running call can still be offered
// back.
void OneVoicePath::unregisterChannel()
{
    _holdsAChannel = {};
    _channelName = {};
    _channelId = {};
    _leaveTheChannel = {};
}

QCoro::Task<std::optional<LeftChannel>> OneVoicePath::takeTheVoiceForACall()
{
    if (!_holdsAChannel || !_holdsAChannel())
        co_return std::nullopt;
    const QString id = _channelId ? _channelId() : QString();
    const QString name = _channelName ? _channelName() : QString();
    if (id.trimmed().isEmpty())
        co_return std::nullopt;
    // A blank name falls back to the id: id "42" with name "  " gives { "42", "42" }.
    _lastLeft = LeftChannel { id, name.trimmed().isEmpty() ? id : name.trimmed() };
    // The result and the callback are copied into the coroutine, because forgetTheChannel() or
    // unregisterChannel() may clear the members during the wait.
    const LeftChannel left = *_lastLeft;
    if (_leaveTheChannel) {
        const Leave leave = _leaveTheChannel;
        co_await leave();
    }
    co_return left;
}

std::optional<LeftChannel> OneVoicePath::theCallEnded()
{
    // Reading also empties it, so a second call gets none.
    return std::exchange(_lastLeft, std::nullopt);
}

void OneVoicePath::setOfferChannelBack(std::optional<QString> channelId)
{
    if (channelId == _offer)
        return;
    _offer = std::move(channelId);
    Q_EMIT offerChannelBackChanged();
}

QString OneVoicePath::leftForACall(const QString &name)
{
    return QStringLiteral("Left ") + name + QStringLiteral(" to take this call");
}

QString OneVoicePath::goBackTo(const QString &name)
{
    return QStringLiteral("Go back to ") + name + u'?';
}

QString OneVoicePath::joinWhileOnACallQuestion(const QString &channel)
{
    return QStringLiteral("You are on a call. Joining ") + channel + QStringLiteral(" will end it.");
}

QString OneVoicePath::swapChannelsQuestion(const QString &current, const QString &other)
{
    return QStringLiteral("You are on ") + current + QStringLiteral(". Joining ") + other + QStringLiteral(" will leave it.");
}

QString OneVoicePath::answerWhileOnAChannelQuestion(const QString &channel)
{
    return QStringLiteral("Taking this call means leaving ") + channel + QStringLiteral(". You are offered it back when the call ends.");
}

QStringList OneVoicePath::whyNotACallRightNow(const QString &channel)
{
    const QString name = channel.trimmed().isEmpty() ? QStringLiteral("a channel") : channel.trimmed();
    return { QStringLiteral("I am in ") + name + u'.', QStringLiteral("I cannot take a call right now."),
        QStringLiteral("I will call you when I leave the channel.") };
}

} // namespace zelmor
