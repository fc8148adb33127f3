#pragma once

#include "application/domain/entities/participant.h"
#include "core/network/link_quality.h"
#include "core/ptt/ptt_floor_control_state.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zelmor {

// What the floor panel and the watch's floor chip show for a floor state.
struct PttFloorStatusViewModel
{
    QString title;
    QString headline;
    QString hint;
    QString owner;
    QString speaker;
    // A symbol glyph.
    QString icon;
    QColor accent;

    using Texts = std::function<QString(const QString &key)>;
    // `voiceUnavailable`: the sound server is gone; on a joined channel that outranks every
    // floor record, since nobody is heard and the user's own words go nowhere.
    // `chosenChannel`: the channel picked and not joined yet, which a user not joined is shown
    // instead of being asked to choose one.
    static PttFloorStatusViewModel fromFloor(bool joined, const PttFloorControlState &floorState, bool localMuted, const Texts &t,
        const std::optional<QString> &whisperFrom = std::nullopt, bool voiceUnavailable = false, const QString &chosenChannel = {});
    // {title, headline, hint, owner, speaker, icon, accent, spoken}; spoken is the panel's
    // screen-reader label "title. headline. hint".
    [[nodiscard]] QVariantMap toMap() const;

    bool operator==(const PttFloorStatusViewModel &) const = default;
};

// The one line under the floor panel that warns of a speaker's poor link.
class SpeakerLinkLine
{
public:
    static std::optional<QString> words(const LinkReading &ownLink, const QList<Participant> &participants, bool iAmSpeaking,
        const QString &speakerName, const QString &speakerSocketId, bool someoneSpeaking);
};

// The summary line of the raised-hands pill.
class RaisedHandsPanel
{
public:
    static QString summarise(const QStringList &names);
};

} // namespace zelmor
