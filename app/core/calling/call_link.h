#pragma once

#include <QString>

#include <optional>

namespace zelmor {

enum class CallLinkState { connecting, connected, reconnecting, failed };
enum class CallQuality { unknown, good, fair, poor };

// How the call's own link stands, as the call screen shows it.
struct CallLink
{
    CallLinkState state = CallLinkState::connecting;
    CallQuality quality = CallQuality::unknown;

    [[nodiscard]] CallLink copyWith(
        std::optional<CallLinkState> newState = std::nullopt, std::optional<CallQuality> newQuality = std::nullopt) const
    {
        return CallLink { newState.value_or(state), newQuality.value_or(quality) };
    }
    // The call clock runs only while connected.
    [[nodiscard]] bool showsTimer() const { return state == CallLinkState::connected; }
    bool operator==(const CallLink &) const = default;
};

// Grades a call's link: any reconnect attempt or ICE failure, or a low word ("low", "poor",
// "bad"), is poor; without a round trip a good word ("high", "good") is good and anything else
// unknown; with one, 400 ms and more is poor, 180 ms and more fair, else good. Loss plays no part.
CallQuality callQualityFrom(int iceFailures, const QString &linkWord, int reconnectAttempts, std::optional<qint64> roundTripMs);

} // namespace zelmor
