#pragma once

// Places sent in a conversation: the body of a place message, how any body reads back as a place,
// one position of the device for the place views, and the wording of a live share's state.
#include "core/chat/chat_message.h"
#include "core/location/current_place.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zelmor {

class ChatLocationMessage
{
public:
    ChatLocationMessage(double latitude, double longitude)
        : _latitude(latitude)
        , _longitude(longitude)
    { }

    [[nodiscard]] double latitude() const { return _latitude; }
    [[nodiscard]] double longitude() const { return _longitude; }

    // Three lines: the marker with both numbers, "My location: …" and the web-map link.
    [[nodiscard]] QString wire() const;
    [[nodiscard]] QString mapUrl() const;
    // "Location · 52.50000, -1.25000": a conversation's preview line.
    [[nodiscard]] QString summary() const;

    // Only the first line counts: marker, latitude and longitude split by white space, within
    // the bounds. Anything else is no place.
    static std::optional<ChatLocationMessage> parse(const QString &body);
    static bool looksLikeLocation(const QString &body) { return parse(body).has_value(); }
    // The web map's secure base address (a build setting).
    static QString webMapBase();

private:
    double _latitude;
    double _longitude;
};

// "1 h 01 m left", "2 minutes left", "1 second left".
QString livePlaceTimeLeft(qint64 secondsLeft);
// "Last known 5 h ago", or "No position was shared" without a position and its time.
QString livePlaceLastKnown(const LivePlace &live, const QDateTime &now);

} // namespace zelmor
