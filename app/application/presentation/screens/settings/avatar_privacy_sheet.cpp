#include "application/presentation/screens/settings/avatar_privacy_sheet.h"

#include "core/account_scope/session_keys.h"
#include "core/di/service_locator.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QVariantMap>

#include <array>

namespace zelmor {
namespace {
struct Choice
{
    const char *value;
    const char *mark;
    const char *title;
    const char *subtitle;
};
const std::array<Choice, 4> choiceTable { {
    { "branch", "\U0001F465", "Everyone in the branch", "Anyone on this Customer Panel can see it" },
    { "team", "\U0001F46B", "Only my team", "Only people in my team can see it" },
    { "channel", "\U0001F4AC", "People I share a channel with", "Only people in a channel with me" },
    { "none", "\U0001F512", "Nobody", "Keep the picture private" },
} };
} // namespace

QString AvatarPrivacySheet::current(const SharedPrefsStorageService &prefs)
{
    return prefs.getStringValue(SessionKeys::avatarPrivacy).value_or(QStringLiteral("branch"));
}

QString AvatarPrivacySheet::labelFor(const QString &value)
{
    for (const Choice &c : choiceTable)
        if (value == QLatin1String(c.value))
            return QString::fromUtf8(c.title);
    return QString::fromUtf8(choiceTable.front().title);
}

QVariantList AvatarPrivacySheet::choices()
{
    QVariantList rows;
    for (const Choice &c : choiceTable)
        rows << QVariantMap { { QStringLiteral("value"), QString::fromUtf8(c.value) },
            { QStringLiteral("mark"), QString::fromUtf8(c.mark) }, { QStringLiteral("title"), QString::fromUtf8(c.title) },
            { QStringLiteral("subtitle"), QString::fromUtf8(c.subtitle) } };
    return rows;
}

AvatarPrivacyChoices::AvatarPrivacyChoices(QObject *parent)
    : QObject(parent)
    , _current(AvatarPrivacySheet::current(*sl().get<SharedPrefsStorageService>()))
{ }

} // namespace zelmor
