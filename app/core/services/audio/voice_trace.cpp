/*
 * Writes voice events as single JSON lines to the log and condenses connection statistics into a
 * few audio figures. event() puts time stamps in front of the caller's fields, keeps the record in
 * a bounded history and then encodes it. readFlow() searches a nested report for statistics
 * entries and adds up their numbers; the resulting flow can itself be a field of an event. The
 * history and the time origin are shared by the whole process and are not locked, so calls belong
 * on one thread.
 */
#include "core/services/audio/voice_trace.h"

#include "core/time/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>

#include <cmath>

namespace zelmor {

// Switching this category off silences the log lines only; the history is still filled.
Q_LOGGING_CATEGORY(lcVoice, "zelmor.voice")

namespace {

struct TraceState
{
    // Time of the first event, from which at_ms counts; unset until then.
    std::optional<qint64> sinceUs;
    QList<VoiceTrace::Record> recent;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
TraceState &state()
{
    static TraceState s;
    return s;
}

// Converted to UTC before the Z is added: 14:05:09.007 at two hours ahead of UTC ends in
// T12:05:09.007Z.
QString wallText(const QDateTime &now)
{
    return now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Declared early because fields and values encode each other recursively.
bool encodeValue(const QVariant &value, QByteArray &out);

// Written by hand to keep the fields in list order, since QJsonObject would sort them by key. On
// false, `out` holds a broken fragment that the caller must discard.
bool encodeFields(const QList<QPair<QString, QVariant>> &fields, QByteArray &out)
{
    out += '{';
    bool first = true;
    for (const auto &[key, value] : fields) {
        if (!first)
            out += ',';
        first = false;
        // Qt escapes the text correctly only inside a document, so the key is wrapped in an array
        // and the brackets are cut off again: ["what"] becomes "what", quotes included.
        out += QJsonDocument(QJsonArray { key }).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        out += ':';
        if (!encodeValue(value, out))
            return false;
    }
    out += '}';
    return true;
}

bool encodeValue(const QVariant &value, QByteArray &out)
{
    if (!value.isValid() || value.isNull()) {
        out += "null";
        return true;
    }
    // These types are registered at run time and have no constant for the switch below, so they
    // are compared first.
    if (value.canConvert<VoiceFlow>() && value.metaType() == QMetaType::fromType<VoiceFlow>())
        return encodeFields(value.value<VoiceFlow>().toJson(), out);
    if (value.metaType() == QMetaType::fromType<VoiceTrace::Fields>())
        return encodeFields(value.value<VoiceTrace::Fields>(), out);
    switch (value.typeId()) {
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        out += QByteArray::number(value.toLongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no infinity or not-a-number. The failure passes up through every level, so one
        // such value makes the whole record unencodable.
        if (!std::isfinite(d))
            return false;
        out += QJsonDocument(QJsonArray { d }).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        out += QJsonDocument(QJsonArray { value.toString() }).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        return true;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        out += '[';
        bool first = true;
        // A string list is converted to variants here, so both list types share this path.
        for (const QVariant &item : value.toList()) {
            if (!first)
                out += ',';
            first = false;
            if (!encodeValue(item, out))
                return false;
        }
        out += ']';
        return true;
    }
    case QMetaType::QVariantMap: {
        QList<QPair<QString, QVariant>> fields;
        const auto map = value.toMap();
        // A map is walked in key order, so its fields come out sorted, unlike those of a record.
        for (auto it = map.begin(); it != map.end(); ++it)
            fields.append({ it.key(), it.value() });
        return encodeFields(fields, out);
    }
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        // Unpacked into plain variants and encoded again, which leads to the map, list or scalar
        // cases above.
        return encodeValue(value.toJsonValue().toVariant(), out);
    default:
        return false; // no JSON form
    }
}

// Accepts numbers and numeric text, as reports may hold either: " 12.5 " gives 12.5, while "n/a",
// a boolean or a missing value gives nothing.
std::optional<double> number(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The sum stays unset until a number arrives, which keeps "not reported" apart from zero. From
// unset, "160" gives 160 and a following 40 gives 200.
void add(std::optional<double> &sum, const QVariant &value)
{
    if (auto n = number(value))
        sum = sum.value_or(0) + *n;
}

void consider(const QVariantMap &entry, VoiceFlow &flow)
{
    const QString type = entry.value(QStringLiteral("type")).toString();
    const QString kind = entry.value(QStringLiteral("kind")).toString();
    // An entry without a kind counts as audio. The check applies to the RTP entries only; sources
    // and tracks contribute whatever audio figures they carry.
    const bool audio = kind.isEmpty() || kind == QLatin1String("audio");
    if (type == QLatin1String("media-source") || type == QLatin1String("track")) {
        add(flow.samplesSeconds, entry.value(QStringLiteral("totalSamplesDuration")));
        add(flow.audioEnergy, entry.value(QStringLiteral("totalAudioEnergy")));
        // A level is a momentary value, so the last one found replaces earlier ones instead of
        // being added.
        if (auto level = number(entry.value(QStringLiteral("audioLevel"))))
            flow.audioLevel = level;
    } else if (type == QLatin1String("outbound-rtp") && audio) {
        // Sent and received traffic share the same totals: 4000 bytes out and 3000 in within one
        // report give 7000.
        add(flow.bytes, entry.value(QStringLiteral("bytesSent")));
        add(flow.packets, entry.value(QStringLiteral("packetsSent")));
    } else if (type == QLatin1String("inbound-rtp") && audio) {
        add(flow.bytes, entry.value(QStringLiteral("bytesReceived")));
        add(flow.packets, entry.value(QStringLiteral("packetsReceived")));
        if (auto level = number(entry.value(QStringLiteral("audioLevel"))))
            flow.audioLevel = level;
    }
}

void walk(const QVariant &node, VoiceFlow &flow, int depth)
{
    // The depth limit keeps a deeply nested report from exhausting the stack; whatever lies deeper
    // is ignored.
    if (depth > 32 || !node.isValid() || node.isNull())
        return;
    if (node.metaType() == QMetaType::fromType<VoiceStatsEntry>()) {
        const auto entry = node.value<VoiceStatsEntry>();
        if (entry.type.isEmpty())
            return;
        QVariantMap map { { QStringLiteral("type"), entry.type } };
        for (auto it = entry.values.begin(); it != entry.values.end(); ++it)
            map.insert(it.key(), it.value());
        if (!entry.id.isEmpty())
            map.insert(QStringLiteral("id"), entry.id);
        // Set again because the values may contain a "type" of their own; the entry's own type
        // wins.
        map.insert(QStringLiteral("type"), entry.type);
        consider(map, flow);
        return;
    }
    switch (node.typeId()) {
    case QMetaType::QJsonValue:
    case QMetaType::QJsonArray:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonDocument:
        walk(node.toJsonValue().toVariant().isValid() ? node.toJsonValue().toVariant() : QJsonDocument(node.toJsonDocument()).toVariant(),
            flow, depth + 1);
        return;
    case QMetaType::QVariantList:
        for (const QVariant &item : node.toList())
            walk(item, flow, depth + 1);
        return;
    case QMetaType::QVariantMap: {
        const auto map = node.toMap();
        // A map with a type is a statistics entry and is not searched further. One without, such
        // as a map from ids to entries, is only a container.
        if (map.contains(QStringLiteral("type"))) {
            consider(map, flow);
            return;
        }
        for (const QVariant &value : map)
            walk(value, flow, depth + 1);
        return;
    }
    case QMetaType::QVariantHash: {
        const auto hash = node.toHash();
        // Copied into a map so that the rule for entries and containers exists only once.
        QVariantMap map;
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        walk(map, flow, depth + 1);
        return;
    }
    default:
        return;
    }
}

} // namespace

// All five fields are always present and in this order; an unset figure becomes an invalid
// variant, which encodes as null.
QList<QPair<QString, QVariant>> VoiceFlow::toJson() const
{
    auto field = [](const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(); };
    return { { QStringLiteral("samples_seconds"), field(samplesSeconds) }, { QStringLiteral("audio_energy"), field(audioEnergy) },
        { QStringLiteral("audio_level"), field(audioLevel) }, { QStringLiteral("bytes"), field(bytes) },
        { QStringLiteral("packets"), field(packets) } };
}

std::optional<QByteArray> VoiceTrace::encode(const Record &record)
{
    QByteArray out;
    if (!encodeFields(record, out))
        return std::nullopt;
    return out;
}

void VoiceTrace::event(const QString &what, const Fields &fields)
{
    try {
        Clock &clock = Clock::instance();
        auto &s = state();
        const qint64 nowUs = clock.monotonicUs();
        // The first event defines zero. With a start at 5,000,000 µs, an event at 5,250,900 µs
        // gets at_ms 250, the fraction being dropped.
        if (!s.sinceUs)
            s.sinceUs = nowUs;
        Record record { { QStringLiteral("at_ms"), QVariant::fromValue<qint64>((nowUs - *s.sinceUs) / 1000) },
            { QStringLiteral("wall"), wallText(clock.now()) }, { QStringLiteral("what"), what } };
        for (const auto &field : fields) {
            // Only the three base fields are searched. A caller's field of the same name replaces
            // the base value in its place; any other is appended, even if its name repeats.
            auto base = std::find_if(record.begin(), record.begin() + 3, [&](const auto &entry) { return entry.first == field.first; });
            if (base != record.begin() + 3)
                base->second = field.second;
            else
                record.append(field);
        }
        // Stored before encoding, so recent() also shows records that have no JSON form.
        s.recent.append(record);
        // Drops the oldest records from the front until the limit holds again.
        if (s.recent.size() > historyLimit)
            s.recent.erase(s.recent.begin(), s.recent.begin() + (s.recent.size() - historyLimit));

        QByteArray line;
        // If a value cannot be encoded, a short line with the event's name is logged instead, so
        // the event still shows up.
        if (auto encoded = encode(record))
            line = *encoded;
        else
            line = "{\"what\":" + QJsonDocument(QJsonArray { what }).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                + ",\"encode_failed\":true}";
        qCInfo(lcVoice).noquote() << QString::fromUtf8(line);
    } catch (...) {
        // The trace never fails its caller.
    }
}

// Figures the report does not contain stay unset.
VoiceFlow VoiceTrace::readFlow(const QVariant &report)
{
    VoiceFlow flow;
    try {
        walk(report, flow, 0);
    } catch (...) {
        // Figures gathered so far stand.
    }
    return flow;
}

// Oldest first, and a copy: later events do not change it.
QList<VoiceTrace::Record> VoiceTrace::recent()
{
    return state().recent;
}

// Also forgets the time origin, so the next event starts at 0 again.
void VoiceTrace::resetForTests()
{
    state() = TraceState {};
}

} // namespace zelmor
