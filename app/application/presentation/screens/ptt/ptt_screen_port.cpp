#include "application/presentation/screens/ptt/ptt_screen_port.h"

#include "application/presentation/screens/ptt/widgets/ptt_floor_status_view_model.h"
#include "core/async/async.h"
#include "core/localization/ptt_localizations.h"

#include <QPointer>

namespace zelmor {

PttScreenPort::PttScreenPort(QObject *parent)
    : QObject(parent)
    , _floatingReactions(new FloatingReactionsController(this))
{
    // The texts follow the language.
    connect(&LocalizationScope::instance(), &LocalizationScope::changed, this, &PttScreenPort::changed);
}

PttScreenPort::~PttScreenPort() = default;

QVariantList PttScreenPort::channelRows() const
{
    QVariantList rows;
    for (const ChannelEntity &channel : _channels)
        rows.append(QVariantMap { { QStringLiteral("name"), channel.name }, { QStringLiteral("canJoin"), channel.canJoinForPtt() } });
    return rows;
}

QStringList PttScreenPort::channelNames() const
{
    QStringList names;
    for (const ChannelEntity &channel : _channels)
        names.append(channel.name);
    return names;
}

QVariantMap PttScreenPort::floorView() const
{
    return PttFloorStatusViewModel::fromFloor(_joined, _floorState, _localMuted, l10n, _whisperFrom, !_voiceAvailable, _selectedChannelName)
        .toMap();
}

QVariantMap PttScreenPort::watchFloorView() const
{
    // The watch names the chosen channel on its own bar.
    return PttFloorStatusViewModel::fromFloor(_joined, _floorState, _localMuted, l10n, std::nullopt, !_voiceAvailable).toMap();
}

QString PttScreenPort::speakerLinkText() const
{
    const PttFloorStatus status = _floorState.status();
    const bool someoneSpeaking = status == PttFloorStatus::granted || status == PttFloorStatus::busy;
    const bool iAmSpeaking = status == PttFloorStatus::granted && _floorState.local();
    return SpeakerLinkLine::words(_ownLink, _participants, iAmSpeaking, _floorState.name().value_or(QString()),
        _floorState.holderSocketId().value_or(QString()), someoneSpeaking)
        .value_or(QString());
}

void PttScreenPort::requestDialChannelSwitch(int index)
{
    if (index < 0 || index >= _channels.size()) {
        Q_EMIT dialSwitchAnswered(index, false);
        return;
    }
    startDetached(answerDialSwitch(index, _channels[index]), QStringLiteral("ptt.dial_switch"));
}

QCoro::Task<> PttScreenPort::answerDialSwitch(int index, ChannelEntity channel)
{
    QPointer<PttScreenPort> self(this);
    const bool accepted = co_await dialChannelSwitch(std::move(channel));
    if (!self)
        co_return;
    Q_EMIT dialSwitchAnswered(index, accepted);
}

bool PttScreenPort::pickReaction(const QString &id)
{
    const auto reaction = pttReactionById(id);
    if (_reactionTrayOpen)
        closeReactions();
    if (!reaction)
        return false;
    // Shown as the user's own only once it really went out: a reaction that was never sent
    // must not look sent.
    if (!sendReaction(reaction->id))
        return false;
    _floatingReactions->add(*reaction, QStringLiteral("You"));
    return true;
}

void PttScreenPort::setExternalActive(bool value)
{
    if (_externalActive == value)
        return;
    _externalActive = value;
    Q_EMIT externalActiveChanged();
}

void PttScreenPort::setFloor(const PttFloorControlState &state, bool localMuted, const std::optional<QString> &whisperFrom)
{
    if (_floorState == state && _localMuted == localMuted && _whisperFrom == whisperFrom && _floorState.name() == state.name())
        return;
    _floorState = state;
    _localMuted = localMuted;
    _whisperFrom = whisperFrom;
    Q_EMIT changed();
}

void PttScreenPort::setSpeakerLink(const QList<Participant> &participants, const LinkReading &ownLink)
{
    if (_participants == participants && _ownLink == ownLink)
        return;
    _participants = participants;
    _ownLink = ownLink;
    Q_EMIT changed();
}

} // namespace zelmor
