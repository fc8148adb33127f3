#pragma once

// What the channel session publishes about the others' switches and reactions: the record that
// arrived and the roster as it stood at that moment.

#include "application/data/model/models/channel_messages.h"
#include "application/domain/entities/participant.h"

#include <QList>
#include <QMetaType>
#include <QString>

namespace zelmor {

struct HandStatusEvent
{
    HandStatusMessage status;
    QList<Participant> participants;
};

struct MicStatusEvent
{
    MicStatus status;
    QList<Participant> participants;
};

struct WhisperStatusEvent
{
    WhisperStatusModel status;
    QList<Participant> participants;
};

// A reaction as received: the id untrimmed, the sender's name possibly empty.
struct PttReactionEvent
{
    QString reaction;
    QString name;
};

} // namespace zelmor

Q_DECLARE_METATYPE(zelmor::HandStatusEvent)
Q_DECLARE_METATYPE(zelmor::MicStatusEvent)
Q_DECLARE_METATYPE(zelmor::WhisperStatusEvent)
Q_DECLARE_METATYPE(zelmor::PttReactionEvent)
