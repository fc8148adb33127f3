#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zelmor {

// The channel left for a call.
struct LeftChannel
{
    QString id;
    QString name;
    bool operator==(const LeftChannel &) const = default;
};

// At most one live voice path: the talk screen's channel or one call. The channel session
// registers how to see and leave its channel; a call leaves it through here and remembers it, and
// the end of the call offers it back (offerChannelBack, which the talk screen follows).
// Process-wide. Holds the texts shown where the two paths meet.
class OneVoicePath : public QObject
{
    Q_OBJECT
public:
    using Holds = std::function<bool()>;
    using Text = std::function<QString()>;
    using Leave = std::function<QCoro::Task<>()>;

    explicit OneVoicePath(QObject *parent = nullptr);
    static OneVoicePath &instance();

    // By the channel session when it is made; empty callbacks count as "no channel".
    void registerChannel(Holds holdsAChannel, Text channelName, Text channelId, Leave leaveTheChannel);
    void unregisterChannel();
    // Whether a channel is held now (false with none registered), and its name ("" without one).
    [[nodiscard]] bool holdsAChannel() const { return _holdsAChannel && _holdsAChannel(); }
    [[nodiscard]] QString channelName() const { return _channelName ? _channelName() : QString(); }

    // Leaves the held channel for a call and answers it, or none when no channel with an id is
    // held. A failing leave fails this too (the channel is remembered by then).
    QCoro::Task<std::optional<LeftChannel>> takeTheVoiceForACall();
    // The channel left for the call that ended, forgotten here.
    std::optional<LeftChannel> theCallEnded();
    // The user joins a channel during a call: nothing is offered back after it.
    void forgetTheChannel() { _lastLeft.reset(); }
    [[nodiscard]] std::optional<LeftChannel> lastLeft() const { return _lastLeft; }

    // The channel id to rejoin, set when the user accepts the offer; the talk screen takes it.
    [[nodiscard]] std::optional<QString> offerChannelBack() const { return _offer; }
    void setOfferChannelBack(std::optional<QString> channelId);

    static QString leftForACall(const QString &name);
    static QString goBackTo(const QString &name);
    static QString joinWhileOnACallQuestion(const QString &channel);
    static QString swapChannelsQuestion(const QString &current, const QString &other);
    static QString answerWhileOnAChannelQuestion(const QString &channel);
    static QStringList whyNotACallRightNow(const QString &channel);

Q_SIGNALS:
    void offerChannelBackChanged();

private:
    Holds _holdsAChannel;
    Text _channelName;
    Text _channelId;
    Leave _leaveTheChannel;
    std::optional<LeftChannel> _lastLeft;
    std::optional<QString> _offer;
};

} // namespace zelmor
