/*
 * Gives QML small helpers for presence dots, handles, list skeletons and missing pictures. Most
 * are pure calculations; the one shared object exists for the set of picture errors already
 * traced. C++ and QML reach that same object through instance() and create().
 */
#include "application/presentation/widgets/shared_views.h"

#include "core/notifications/app_notifications.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <algorithm>

namespace zelmor {

Q_LOGGING_CATEGORY(pictureTrace, "ZelmorPicture")

SharedViews::SharedViews(QObject *parent)
    : QObject(parent)
{ }

SharedViews &SharedViews::instance()
{
    static auto *views = new SharedViews(nullptr);
    return *views;
}

SharedViews *SharedViews::create(QQmlEngine *, QJSEngine *)
{
    auto *views = &instance();
    // Without this the QML engine would take ownership and could delete an object that instance()
    // still hands out.
    QJSEngine::setObjectOwnership(views, QJSEngine::CppOwnership);
    return views;
}

QVariantMap SharedViews::presenceDot(double size)
{
    // Size 40 gives diameter 10.4, ring 1.664 and offset 5.856 - 5.2 = 0.656. Size 24 meets the
    // minimums, 8 and 1.5, and its offset of 3.5136 - 4 is raised to 0, which keeps the dot inside
    // the picture's square.
    const double diameter = std::max(8.0, 0.26 * size);
    const double ring = std::max(1.5, 0.16 * diameter);
    // Puts the dot's centre on the rim of a round picture, at the lower right.
    const double offset = std::max(0.0, 0.1464 * size - diameter / 2.0);
    return { { QStringLiteral("diameter"), diameter }, { QStringLiteral("ring"), ring }, { QStringLiteral("offset"), offset } };
}

QString SharedViews::handleText(const QString &handle)
{
    const QString trimmed = handle.trimmed();
    return trimmed.isEmpty() ? QString() : QLatin1Char('@') + trimmed;
}

void SharedViews::copyHandle(const QString &handle)
{
    const QString text = handleText(handle);
    if (text.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    AppNotifications::instance().success(QStringLiteral("ID copied"), {}, QStringLiteral("copy"));
}

double SharedViews::skeletonWidth(int row)
{
    static const double widths[] = { 0.62, 0.48, 0.72, 0.55, 0.66 };
    // The second step handles negative rows, whose remainder is negative in C++: -1 becomes 4, and
    // row 7 becomes 2.
    return widths[((row % 5) + 5) % 5];
}

bool SharedViews::reportMissingPicture(const QString &errorText)
{
    if (_tracedPictureErrors.contains(errorText))
        return false;
    _tracedPictureErrors.insert(errorText);
    qCInfo(pictureTrace).noquote() << "a picture that ships with the app is missing";
    return true;
}

} // namespace zelmor
