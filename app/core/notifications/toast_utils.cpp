/*
 * Picks a toast's kind by looking for fixed English words in its text, then hands text, kind and
 * icon to the shared AppNotifications instance.
 */
#include "core/notifications/toast_utils.h"

#include <QStringList>

namespace zelmor {

AppToastType ToastUtils::inferType(const QString &text)
{
    static const QStringList errorWords
        = { QStringLiteral("could not"), QStringLiteral("couldn't"), QStringLiteral("failed"), QStringLiteral("error"),
              QStringLiteral("unable"), QStringLiteral("blocked"), QStringLiteral("denied"), QStringLiteral("not allowed") };
    static const QStringList successWords = { QStringLiteral("updated"), QStringLiteral("sent"), QStringLiteral("saved"),
        QStringLiteral("thanks"), QStringLiteral("success"), QStringLiteral("copied"), QStringLiteral("restored") };
    // The word lists are lower case, so the text is lowered once before the substring search.
    const QString lower = text.toLower();
    auto any = [&lower](const QStringList &words) {
        return std::any_of(words.begin(), words.end(), [&lower](const QString &w) { return lower.contains(w); });
    };
    // Errors must be tested first: "Could not be sent" also holds the success word "sent" and
    // would otherwise come out as a success.
    if (any(errorWords))
        return AppToastType::error;
    if (any(successWords))
        return AppToastType::success;
    return AppToastType::info;
}

void ToastUtils::showCustomPositionedToast(const QString &text, const QString &icon)
{
    AppNotifications::Options options;
    options.type = inferType(text);
    options.icon = icon;
    AppNotifications::instance().show(text, options);
}

} // namespace zelmor
