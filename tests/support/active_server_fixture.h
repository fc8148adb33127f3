/*
 * Fills the test preferences with an already trusted active server and a feature configuration
 * cached at the current virtual time. SetUp writes both, and a test can call setFeatures again
 * later to swap the flags and renew the cache time.
 */
#pragma once

#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/policy/customer_feature_policy.h"
#include "prefs_fixture.h"

namespace zelmor::testing {

// A verified active server on ops.example.com with a fresh feature configuration, as sign-in
// leaves it, on virtual time.
class ActiveServerFixture : public PrefsFixture
{
protected:
    static inline const QString signalingUrl = QStringLiteral("wss://ops.example.com/rtc/signaling");

    void SetUp() override
    {
        PrefsFixture::SetUp();
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, signalingUrl);
        // Counted from the virtual clock, so trust runs out only once a test moves time on by 365
        // days.
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        setString(ServerChoiceKeys::activeServerId, QStringLiteral("srv-1"));
        setFeatures(QStringLiteral(R"({"webrtc_ptt": true, "sos": true, "whisper": true})"));
    }

    void setFeatures(const QString &flags)
    {
        // The two-argument arg() fills %1 and %2 in one pass, so a percent sign inside the flags
        // is not taken for a placeholder.
        setString(CustomerFeaturePolicySnapshot::configKey,
            QStringLiteral(R"({"api_version": "customer-c0-v1", "rtc_signaling_url": "%1",
        "telemetry_policy": {"enabled": true, "endpoint_path": "/reports/telemetry", "sample_interval_seconds": 60, "max_offline_items": 10},
        "feature_flags": %2, "report_endpoints": {}, "channel_sync_interval_seconds": 60,
        "turn_credential_hints": {"credential_endpoint_path": "/rtc/turn", "preload": false, "ttl_hint_seconds": 600}})")
                .arg(signalingUrl, flags));
        setString(CustomerFeaturePolicySnapshot::cachedAtKey, toIsoUtc(clock.nowUtc()));
    }
};

} // namespace zelmor::testing
