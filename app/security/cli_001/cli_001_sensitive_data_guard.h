#pragma once

#include "core/network/offline_payload_guard.h"

#include <QJsonValue>
#include <QString>

namespace zelmor {

// Keeps secrets, locations and raw addresses out of what is queued offline and out of report
// tokens. Refusals are FormatErrors that name where the value sat ("payload.report.apiKey").
class Cli001SensitiveDataGuard
{
public:
    // Returns for a safe value; throws FormatError for a forbidden key or sensitive free text.
    static void assertSafePayload(const QJsonValue &value, const QString &path = QStringLiteral("payload"));
    // A path on the customer API: absolute, no authority, scheme, traversal or encoded separators.
    static bool isSafeRelativeEndpoint(const QString &path);
    // A lower-case token of [a-z0-9_:-] at most `maxLength` long, or `fallback`.
    static QString sanitizeClassificationToken(const QString &value, const QString &fallback, int maxLength = 64);

    static bool looksLikeSensitiveText(const QString &text);
    static bool isForbiddenKey(const QString &key);
};

// The guard as the offline queue asks for it.
class Cli001OfflinePayloadGuard final : public OfflinePayloadGuard
{
public:
    [[nodiscard]] bool isSafeRelativeEndpoint(const QString &path) const override
    {
        return Cli001SensitiveDataGuard::isSafeRelativeEndpoint(path);
    }
    void assertSafePayload(const QJsonValue &value, const QString &path) const override
    {
        Cli001SensitiveDataGuard::assertSafePayload(value, path);
    }
};

} // namespace zelmor
