#pragma once

#include <QJsonValue>
#include <QString>

namespace zelmor {

// What the offline queue checks before it stores anything; the security slice's guard fills it.
class OfflinePayloadGuard
{
public:
    virtual ~OfflinePayloadGuard() = default;
    // A path on the customer API: absolute, no authority, scheme, traversal or encoded separators.
    [[nodiscard]] virtual bool isSafeRelativeEndpoint(const QString &path) const = 0;
    // Returns for a safe value; throws FormatError for a forbidden key or sensitive free text.
    virtual void assertSafePayload(const QJsonValue &value, const QString &path) const = 0;
};

} // namespace zelmor
