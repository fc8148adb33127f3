/*
 * Grades a media link from WebRTC statistics and turns grades and roads into wire words and screen
 * text. LinkWatch::read brings its input to a flat list of report maps, gathers candidates, pairs,
 * loss and round trip from them, picks one candidate pair, and then derives the road and the
 * grade. No state is kept between calls, so a reading depends only on the statistics passed in.
 * Missing measurements become zero, which grades as good, so the connected flag has to be read
 * beside the grade.
 */
#include "core/network/link_quality.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace zelmor {

QString linkQualityWire(LinkQuality quality)
{
    switch (quality) {
    case LinkQuality::good:
        return QStringLiteral("good");
    case LinkQuality::weak:
        return QStringLiteral("weak");
    case LinkQuality::bad:
        return QStringLiteral("bad");
    case LinkQuality::quiet:
        return QStringLiteral("quiet");
    }
    return {};
}

std::optional<LinkQuality> linkQualityFromWire(const QString &word)
{
    const QString trimmed = word.trimmed();
    // Comparing with linkQualityWire keeps the spelling in one place, but a new grade must also
    // join this list or its word could be written and not read back. Case matters: " weak "
    // matches and "Weak" does not.
    for (const auto quality : { LinkQuality::good, LinkQuality::weak, LinkQuality::bad, LinkQuality::quiet }) {
        if (trimmed == linkQualityWire(quality))
            return quality;
    }
    return std::nullopt;
}

QString linkRoadWire(LinkRoad road)
{
    switch (road) {
    case LinkRoad::udp:
        return QStringLiteral("udp");
    case LinkRoad::relay:
        return QStringLiteral("relay");
    case LinkRoad::tcp:
        return QStringLiteral("tcp");
    // Unknown shares the empty text after the switch, and linkRoadFromWire turns empty text back
    // into unknown, so every road survives the trip both ways.
    case LinkRoad::unknown:
        break;
    }
    return {};
}

LinkRoad linkRoadFromWire(const QString &word)
{
    const QString trimmed = word.trimmed();
    if (trimmed == QLatin1String("udp"))
        return LinkRoad::udp;
    if (trimmed == QLatin1String("relay"))
        return LinkRoad::relay;
    if (trimmed == QLatin1String("tcp"))
        return LinkRoad::tcp;
    return LinkRoad::unknown;
}

QString LinkReading::toString() const
{
    // Each later arg call fills the lowest marker left, so the round trip must come before the
    // loss. The final percent sign has no digit after it and stays as text.
    QString text = QStringLiteral("link %1/%2 rtt=%3ms loss=%4%")
                       .arg(linkQualityWire(quality), linkRoadWire(road))
                       .arg(roundTripMs)
                       .arg(lossPercent, 0, 'f', 1);
    if (!connected)
        text += QStringLiteral(" (not connected)");
    return text;
}

size_t qHash(const LinkReading &reading, size_t seed)
{
    // Covers exactly the fields operator== compares. Mixing in round trip or loss would give equal
    // readings different hashes and break lookups in a QHash or QSet.
    return qHashMulti(seed, int(reading.quality), int(reading.road), reading.connected);
}

namespace {

std::optional<double> number(const QVariant &value)
{
    return LinkWatch::asDouble(value);
}

// Brings one report to a flat map with "type" (and "id").
QVariantMap flatten(const QVariantMap &report)
{
    // The measurements sit one level down in this form. The outer type, and the outer id if there
    // is one, are written over entries of the same name inside "values".
    if (report.value(QStringLiteral("values")).typeId() == QMetaType::QVariantMap) {
        QVariantMap flat = report.value(QStringLiteral("values")).toMap();
        flat.insert(QStringLiteral("type"), report.value(QStringLiteral("type")));
        if (report.contains(QStringLiteral("id")))
            flat.insert(QStringLiteral("id"), report.value(QStringLiteral("id")));
        return flat;
    }
    return report;
}

QList<QVariantMap> reportsOf(const QVariant &stats)
{
    QList<QVariantMap> reports;
    if (stats.typeId() == QMetaType::QVariantList || stats.typeId() == QMetaType::QStringList) {
        for (const auto &item : stats.toList()) {
            if (item.canConvert<QVariantMap>())
                reports.append(flatten(item.toMap()));
        }
        return reports;
    }
    if (!stats.canConvert<QVariantMap>())
        return reports;
    const QVariantMap map = stats.toMap();
    // A "type" key tells a single report from a map keyed by id. The test must come before the
    // loop below, which would take the report's own fields for separate reports.
    if (map.contains(QStringLiteral("type"))) {
        reports.append(flatten(map));
        return reports;
    }
    // Keyed by id.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.value().canConvert<QVariantMap>())
            continue;
        QVariantMap report = flatten(it.value().toMap());
        // The map key stands in only when the report has no id of its own. Without it a local
        // candidate could not be found through a pair's localCandidateId.
        if (!report.contains(QStringLiteral("id")))
            report.insert(QStringLiteral("id"), it.key());
        reports.append(report);
    }
    return reports;
}

// The engine's statistics give flags as booleans or as the text "true".
bool trueOrTrueText(const QVariant &value)
{
    // Text is compared without regard to case or outer spaces, so " TRUE " counts as true, while
    // the number 1 becomes "1" and does not.
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toString().trimmed().toLower() == QLatin1String("true");
}

} // namespace

LinkReading LinkWatch::read(const QVariant &stats)
{
    // Candidates and pairs are only collected in the loop and matched after it, because a pair may
    // be listed before the candidate it refers to.
    QMap<QString, QVariantMap> localCandidates;
    QList<QVariantMap> pairs;
    bool connected = false;
    std::optional<double> lossPercent;
    std::optional<double> roundTripSeconds;

    for (const QVariantMap &report : reportsOf(stats)) {
        const QString type = report.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("local-candidate")) {
            const QString id = report.value(QStringLiteral("id")).toString();
            if (!id.isEmpty())
                localCandidates.insert(id, report);
        } else if (type == QLatin1String("candidate-pair")) {
            pairs.append(report);
        } else if (type == QLatin1String("transport")) {
            // The presence of dtlsState decides, not its content: with dtlsState "connecting" and
            // iceState "connected", this report does not set the flag.
            const QString state = (report.contains(QStringLiteral("dtlsState")) ? report.value(QStringLiteral("dtlsState"))
                                                                                : report.value(QStringLiteral("iceState")))
                                      .toString();
            if (state == QLatin1String("connected") || state == QLatin1String("completed"))
                connected = true;
        } else if (type == QLatin1String("remote-inbound-rtp")) {
            const auto lost = number(report.value(QStringLiteral("packetsLost")));
            const auto sent = number(report.contains(QStringLiteral("packetsSent")) ? report.value(QStringLiteral("packetsSent"))
                                                                                    : report.value(QStringLiteral("packetsReceived")));
            // Loss is the lost share of both counts together: 2 lost and 98 received give 2 / 100
            // * 100 = 2.0 percent. With several such reports the last usable loss wins, whereas
            // the first positive round trip is kept.
            if (lost && sent && *sent > 0)
                lossPercent = *lost / (*sent + *lost) * 100.0;
            const auto rtt = number(report.value(QStringLiteral("roundTripTime")));
            if (rtt && *rtt > 0 && !roundTripSeconds)
                roundTripSeconds = rtt;
        }
    }

    // Points into pairs, so that list must stay unchanged for as long as chosen is used.
    const QVariantMap *chosen = nullptr;
    for (const auto &pair : pairs) {
        if (trueOrTrueText(pair.value(QStringLiteral("selected")))) {
            chosen = &pair;
            break;
        }
    }
    // A separate second pass lets a selected pair win even when a nominated or succeeded one
    // stands before it in the list.
    if (!chosen) {
        for (const auto &pair : pairs) {
            if (trueOrTrueText(pair.value(QStringLiteral("nominated")))
                || pair.value(QStringLiteral("state")).toString() == QLatin1String("succeeded")) {
                chosen = &pair;
                break;
            }
        }
    }

    QString protocol;
    QString candidateType;
    if (chosen) {
        // A chosen pair is enough to count as connected, even if no transport report said so.
        connected = true;
        // The pair's own timing is used only if no remote-inbound-rtp report gave a positive round
        // trip.
        if (!roundTripSeconds) {
            const auto rtt
                = number(chosen->contains(QStringLiteral("currentRoundTripTime")) ? chosen->value(QStringLiteral("currentRoundTripTime"))
                                                                                  : chosen->value(QStringLiteral("totalRoundTripTime")));
            if (rtt && *rtt > 0)
                roundTripSeconds = rtt;
        }
        // An unknown candidate id yields an empty map; the protocol then comes from the pair, and
        // the road can no longer be recognised as a relay.
        const QVariantMap local = localCandidates.value(chosen->value(QStringLiteral("localCandidateId")).toString());
        protocol = (local.contains(QStringLiteral("protocol")) ? local.value(QStringLiteral("protocol"))
                                                               : chosen->value(QStringLiteral("protocol")))
                       .toString()
                       .toLower();
        candidateType = local.value(QStringLiteral("candidateType")).toString().toLower();
    }

    LinkReading reading;
    // A relay whose protocol is tcp is filed under tcp, so the relay road means a relay over some
    // other protocol or one not stated. Without a chosen pair both texts are empty and the road
    // stays unknown.
    if (candidateType == QLatin1String("relay"))
        reading.road = protocol == QLatin1String("tcp") ? LinkRoad::tcp : LinkRoad::relay;
    else if (protocol == QLatin1String("tcp"))
        reading.road = LinkRoad::tcp;
    else if (protocol == QLatin1String("udp"))
        reading.road = LinkRoad::udp;
    // Seconds become whole milliseconds before grading, so 0.2996 s rounds to 300 and is already
    // weak on udp. Zero stands for not measured.
    reading.roundTripMs = roundTripSeconds ? int(std::lround(*roundTripSeconds * 1000.0)) : 0;
    reading.lossPercent = lossPercent.value_or(0.0);
    reading.connected = connected;
    reading.quality = grade(reading.road, reading.roundTripMs, reading.lossPercent);
    return reading;
}

LinkQuality LinkWatch::grade(LinkRoad road, int roundTripMs, double lossPercent)
{
    // Tunnelled roads get stricter limits, and unknown is graded like udp. A round trip of 250 ms
    // with 1% loss is good on udp but weak on tcp, where the limit is 200 ms.
    const bool tunnelled = road == LinkRoad::tcp || road == LinkRoad::relay;
    const double badLoss = tunnelled ? 6.0 : 12.0;
    const int badRtt = tunnelled ? 500 : 800;
    const double weakLoss = tunnelled ? 1.5 : 4.0;
    const int weakRtt = tunnelled ? 200 : 300;
    // Either measure alone is enough, and the limits are inclusive. Bad is tested first because
    // values that reach it also pass the weak test.
    if (lossPercent >= badLoss || roundTripMs >= badRtt)
        return LinkQuality::bad;
    if (lossPercent >= weakLoss || roundTripMs >= weakRtt)
        return LinkQuality::weak;
    return LinkQuality::good;
}

std::optional<QString> LinkWords::about(const QString &peerName, LinkQuality quality)
{
    QString name = peerName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("They");
    switch (quality) {
    case LinkQuality::good:
        return std::nullopt;
    case LinkQuality::weak:
        return name + QStringLiteral("'s network is weak");
    case LinkQuality::bad:
        return name + QStringLiteral("'s network is very weak");
    case LinkQuality::quiet:
        return name + QStringLiteral(" is reconnecting\u2026");
    }
    return std::nullopt;
}

std::optional<double> LinkWatch::asDouble(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const auto type = value.typeId();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(parsed) ? std::optional<double>(parsed) : std::nullopt;
    }
    // Refused before the general conversion, which would turn true into 1 and pass a flag off as a
    // measurement.
    if (type == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    const double converted = value.toDouble(&ok);
    return ok && std::isfinite(converted) ? std::optional<double>(converted) : std::nullopt;
}

} // namespace zelmor
