/*
 * Turns the talk floor's state into ready-to-show words, symbol and colour, and words two smaller
 * lines beside it. The floor record is chosen by a chain of early returns, so the order of the
 * checks is the order of precedence. The texts come through a lookup function handed in by the
 * caller, while the link and raised-hand lines are built from fixed English words. None of the
 * functions keeps state between calls.
 */
#include "application/presentation/screens/ptt/widgets/ptt_floor_status_view_model.h"

namespace zelmor {

namespace {

// The bright accent shades of the named hues; blue grey is the plain shade.
const QColor lightBlue(0x40, 0xC4, 0xFF);
const QColor deepOrange(0xFF, 0x6E, 0x40);
const QColor orange(0xFF, 0xAB, 0x40);
const QColor amber(0xFF, 0xD7, 0x40);
const QColor red(0xFF, 0x52, 0x52);
const QColor green(0x69, 0xF0, 0xAE);
const QColor blueGrey(0x60, 0x7D, 0x8B);

} // namespace

// Precedence runs from not joined, through missing voice, a whisper and the local mute, down to
// the floor status itself. Moving a check changes which condition the user sees when several hold
// at once; a whisper during a busy floor, for instance, shows the whisper.
PttFloorStatusViewModel PttFloorStatusViewModel::fromFloor(bool joined, const PttFloorControlState &floorState, bool localMuted,
    const Texts &t, const std::optional<QString> &whisperFrom, bool voiceUnavailable, const QString &chosenChannel)
{
    const QString none = t(QStringLiteral("ptt.none"));
    const QString me = t(QStringLiteral("ptt.me"));
    QString name = floorState.name().value_or(QString()).trimmed();
    // From here on name is a real name or the word for someone, so the sentences built on it have
    // a subject as long as that text exists.
    if (name.isEmpty())
        name = t(QStringLiteral("ptt.someone"));
    const auto joinedWith = [&](const QString &who, const char *key) { return who + QLatin1Char(' ') + t(QLatin1String(key)); };
    // Takes title and sentence keys differently: the title is a key and is looked up here, while
    // headline, hint, owner and speaker must arrive as finished text.
    const auto record
        = [&](const char *title, QString headline, QString hint, QString owner, QString speaker, const char *icon, QColor accent) {
              return PttFloorStatusViewModel { t(QLatin1String(title)), std::move(headline), std::move(hint), std::move(owner),
                  std::move(speaker), QString::fromUtf8(icon), accent };
          };

    if (!joined) {
        const QString chosen = chosenChannel.trimmed();
        return record("ptt.floorStatus.disconnected", chosen.isEmpty() ? t(QStringLiteral("ptt.chooseChannel")) : chosen,
            t(QStringLiteral("ptt.connectFirst")), none, none, "\u26D3", blueGrey);
    }
    const PttFloorStatus status = floorState.status();
    if (voiceUnavailable) {
        // Who holds the floor still shows: the user learns why nobody is heard, not who is not.
        const bool held = status == PttFloorStatus::granted || status == PttFloorStatus::busy;
        // Without a held floor there is no holder to name; otherwise the local user is shown as
        // "me" and anybody else by name.
        const QString holder = !held ? none : floorState.local() ? me : name;
        return record("ptt.floorStatus.noVoice", t(QStringLiteral("ptt.voiceUnavailable")), t(QStringLiteral("ptt.voiceUnavailableHint")),
            holder, holder, "\u26A0", red);
    }
    const QString whisperer = whisperFrom.value_or(QString()).trimmed();
    if (!whisperer.isEmpty())
        return record("ptt.floorStatus.whisper", joinedWith(whisperer, "ptt.isWhisperingToYou"), t(QStringLiteral("ptt.floorWhisperHint")),
            whisperer, whisperer, "\u2749", deepOrange);
    // A granted floor passes this check, so a muted user still sees who is speaking; the mute then
    // shows only in the hint chosen below.
    if (localMuted && status != PttFloorStatus::granted)
        return record("ptt.floorStatus.muted", t(QStringLiteral("ptt.localMuted")), t(QStringLiteral("ptt.floorMutedHint")), none, none,
            "\u2298", orange);
    const QString grantedHint = t(localMuted ? QStringLiteral("ptt.floorMutedHint") : QStringLiteral("ptt.floorLive"));
    switch (status) {
    // The user is already shown as the owner while waiting, but nobody as the speaker until the
    // floor is granted.
    case PttFloorStatus::requesting:
        return record("ptt.floorStatus.requesting", t(QStringLiteral("ptt.requestingFloor")), t(QStringLiteral("ptt.floorRequestHint")), me,
            none, "\u27F3", lightBlue);
    case PttFloorStatus::granted:
        if (floorState.local())
            return record("ptt.floorStatus.local", t(QStringLiteral("ptt.youAreSpeaking")), grantedHint, me, me, "\u25C9", green);
        return record("ptt.floorStatus.active", joinedWith(name, "ptt.isSpeaking"), grantedHint, name, name, "\u25D4", lightBlue);
    // The headline says that the floor is taken, so the sentence naming the speaker moves to the
    // hint.
    case PttFloorStatus::busy:
        return record(
            "ptt.floorStatus.busy", t(QStringLiteral("ptt.floorBusy")), joinedWith(name, "ptt.isSpeaking"), name, name, "\u29D7", amber);
    case PttFloorStatus::denied:
        return record("ptt.floorStatus.denied", t(QStringLiteral("ptt.floorDenied")), t(QStringLiteral("ptt.floorDeniedHint")), none, none,
            "\u26D4", red);
    case PttFloorStatus::timeout:
        return record("ptt.floorStatus.timeout", t(QStringLiteral("ptt.floorTimeout")), t(QStringLiteral("ptt.floorTimeoutHint")), none,
            none, "\u29B8", orange);
    case PttFloorStatus::reconnecting:
        return record("ptt.floorStatus.reconnecting", t(QStringLiteral("ptt.reconnecting")), t(QStringLiteral("ptt.floorReconnectHint")),
            none, none, "\u21BB", lightBlue);
    // These two share the closing record. With no default label, a compiler can warn when a new
    // status is not handled here.
    case PttFloorStatus::idle:
    case PttFloorStatus::released:
        break;
    }
    return record("ptt.floorStatus.available", t(QStringLiteral("ptt.nobodySpeaking")), t(QStringLiteral("ptt.floorAvailableHint")), none,
        none, "\u25CB", blueGrey);
}

QVariantMap PttFloorStatusViewModel::toMap() const
{
    return { { QStringLiteral("title"), title }, { QStringLiteral("headline"), headline }, { QStringLiteral("hint"), hint },
        { QStringLiteral("owner"), owner }, { QStringLiteral("speaker"), speaker }, { QStringLiteral("icon"), icon },
        { QStringLiteral("accent"), accent },
        { QStringLiteral("spoken"), title + QStringLiteral(". ") + headline + QStringLiteral(". ") + hint } };
}

// Gives no line unless somebody speaks over a link known to be poor. For the user's own speech the
// local reading decides; for anybody else it is the link quality carried by the participant whose
// socket id matches the speaker's.
std::optional<QString> SpeakerLinkLine::words(const LinkReading &ownLink, const QList<Participant> &participants, bool iAmSpeaking,
    const QString &speakerName, const QString &speakerSocketId, bool someoneSpeaking)
{
    if (!someoneSpeaking)
        return std::nullopt;
    if (iAmSpeaking) {
        // Without a connection the reading is not used, whatever quality it holds.
        if (!ownLink.connected)
            return std::nullopt;
        switch (ownLink.quality) {
        case LinkQuality::good:
            return std::nullopt;
        case LinkQuality::weak:
            return QStringLiteral("Your network is weak");
        case LinkQuality::bad:
            return QStringLiteral("Your network is very weak");
        case LinkQuality::quiet:
            return QStringLiteral("Reconnecting\u2026");
        }
        return std::nullopt;
    }
    for (const Participant &participant : participants) {
        if (participant.socketId.value_or(QString()) != speakerSocketId)
            continue;
        const auto quality = linkQualityFromWire(participant.linkQuality);
        // A quality that cannot be read counts like a good one: no warning is shown without
        // evidence.
        if (!quality || *quality == LinkQuality::good)
            return std::nullopt;
        // The name handed in wins; the participant's own name serves only when that one is blank.
        const QString name = speakerName.trimmed().isEmpty() ? participant.name.value_or(QString()) : speakerName;
        return LinkWords::about(name, *quality);
    }
    // The speaker is not among the participants, so nothing is known of the link.
    return std::nullopt;
}

QString RaisedHandsPanel::summarise(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    if (names.size() == 1) {
        // The caller marks the local user with the exact word "You", which needs "have" instead of
        // "has". Longer lists use the plural anyway.
        if (names.first() == QStringLiteral("You"))
            return QStringLiteral("You have a hand up");
        return names.first() + QStringLiteral(" has a hand up");
    }
    const QString firstTwo = names[0] + QStringLiteral(", ") + names[1];
    if (names.size() == 2)
        return firstTwo + QStringLiteral(" have their hands up");
    // Only the first two are named, so the caller's order decides who is. Five names give the
    // first two "and 3 more have their hands up".
    return firstTwo + QStringLiteral(" and ") + QString::number(names.size() - 2) + QStringLiteral(" more have their hands up");
}

} // namespace zelmor
