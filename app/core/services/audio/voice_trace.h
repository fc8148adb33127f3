#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

// Audio-flow figures read from one WebRTC statistics report. A figure no entry supplied is absent.
struct VoiceFlow
{
    std::optional<double> samplesSeconds;
    std::optional<double> audioEnergy;
    std::optional<double> audioLevel;
    std::optional<double> bytes;
    std::optional<double> packets;

    [[nodiscard]] bool isCarrying() const { return bytes.value_or(0) > 0; }
    // {"samples_seconds", "audio_energy", "audio_level", "bytes", "packets"}, absent as null.
    [[nodiscard]] QList<QPair<QString, QVariant>> toJson() const;
};

// One statistics entry as an engine reports it, for engines that hand out objects rather than maps.
struct VoiceStatsEntry
{
    QString id;
    QString type;
    QVariantMap values;
};

// The diagnostic journal of voice and push-to-talk steps: one compact JSON line per record on
// the log category "zelmor.voice", and the last 300 records in memory. Always on; never fails
// its caller; UI thread only.
class VoiceTrace
{
public:
    // Fields keep the order given. A field named like a base key ("at_ms", "wall", "what")
    // replaces that key's value in its place.
    using Fields = QList<QPair<QString, QVariant>>;
    using Record = Fields;

    static void event(const QString &what, const Fields &fields = {});
    // Reads the audio-flow figures of a statistics report: lists, maps (with "type" = one entry),
    // JSON values and VoiceStatsEntry objects, nested in any way.
    static VoiceFlow readFlow(const QVariant &report);

    static constexpr int historyLimit = 300;
    // The history, oldest first (for developer tools and tests).
    static QList<Record> recent();
    // Forgets the history and restarts the stopwatch at the next record (tests).
    static void resetForTests();
    // Compact JSON of a record in its order; nullopt when a value has no JSON form.
    static std::optional<QByteArray> encode(const Record &record);
};

} // namespace zelmor

Q_DECLARE_METATYPE(zelmor::VoiceFlow)
Q_DECLARE_METATYPE(zelmor::VoiceStatsEntry)
