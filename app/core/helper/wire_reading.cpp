#include "core/helper/wire_reading.h"

#include "core/helper/json_text.h"
#include "core/helper/variant_kinds.h"

namespace zelmor::wire {

namespace {

bool present(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

} // namespace

QVariant firstOf(const QVariantMap &map, const QString &first, const QString &second)
{
    const QVariant value = map.value(first);
    return present(value) ? value : map.value(second);
}

std::optional<QString> text(const QVariant &value)
{
    return variantText(value);
}

QString textOrEmpty(const QVariant &value)
{
    return text(value).value_or(QString());
}

bool trueOnly(const QVariant &value)
{
    return isTrue(value);
}

QString firstText(const QVariantMap &map, const QStringList &keys)
{
    for (const QString &key : keys) {
        const auto found = text(map.value(key));
        if (!found)
            continue;
        const QString trimmed = found->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

} // namespace zelmor::wire
