#pragma once

#include <QString>

namespace zelmor {

// Secure-store keys of the RTC admission the socket repository was granted and the channel
// session connects with.
struct RtcAdmissionKeys
{
    static inline const QString token = QStringLiteral("rtc_admission_token");
    static inline const QString channelId = QStringLiteral("rtc_admission_channel_id");
    static inline const QString signalingUrl = QStringLiteral("rtc_admission_signaling_url");
    // ISO-8601 in UTC; absent when the server gave no expiry (the admission then counts as expired).
    static inline const QString expiresAt = QStringLiteral("rtc_admission_expires_at");
};

} // namespace zelmor
