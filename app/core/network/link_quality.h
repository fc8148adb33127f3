#pragma once

#include <QHashFunctions>
#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

// Grade of a media link, worst last but one: quiet is a peer that is reconnecting and only ever
// comes from the wire. Wire words equal the names.
enum class LinkQuality { good, weak, bad, quiet };
QString linkQualityWire(LinkQuality quality);
// The grade named by the trimmed word, or none.
std::optional<LinkQuality> linkQualityFromWire(const QString &word);

// How the media travels. Wire words "udp", "relay", "tcp"; anything else is unknown.
enum class LinkRoad { udp, relay, tcp, unknown };
// The empty text for unknown.
QString linkRoadWire(LinkRoad road);
LinkRoad linkRoadFromWire(const QString &word);

struct LinkReading
{
    LinkQuality quality = LinkQuality::good;
    LinkRoad road = LinkRoad::unknown;
    int roundTripMs = 0;
    double lossPercent = 0.0;
    bool connected = false;

    // Round trip and loss wander from one reading to the next; they do not make a new reading.
    bool operator==(const LinkReading &other) const
    {
        return quality == other.quality && road == other.road && connected == other.connected;
    }
    bool operator!=(const LinkReading &other) const { return !(*this == other); }
    // "link weak/udp rtt=250ms loss=2.0%", with " (not connected)" when not connected.
    [[nodiscard]] QString toString() const;
};
size_t qHash(const LinkReading &reading, size_t seed = 0);

// What the signalling session broadcasts when a peer's link report arrives.
struct PeerLinkReport
{
    QString name;
};

// Reads WebRTC statistics of one transport into a LinkReading.
class LinkWatch
{
public:
    // `stats`: a list of reports, a map of reports keyed by id, a single report, or report objects
    // of the form {"type", "id", "values": {...}}. Numbers may come as numbers or decimal texts.
    static LinkReading read(const QVariant &stats);
    static LinkQuality grade(LinkRoad road, int roundTripMs, double lossPercent);
    // A number as a real, a text parsed as a real; anything else (and non-finite values) none.
    static std::optional<double> asDouble(const QVariant &value);
};

// Words for the screen about a peer's link.
class LinkWords
{
public:
    // None for good: there is nothing to say.
    static std::optional<QString> about(const QString &peerName, LinkQuality quality);
};

} // namespace zelmor
