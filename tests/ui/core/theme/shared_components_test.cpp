// The component table reaches every window: labels, bars, separators, cards and snack bars take
// the colours and text roles of the theme in force, and follow it when the theme changes.
#include "../../application/presentation/host_window.h"

#include <QQmlProperty>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

QColor colourOf(QObject *item, const char *property = "color")
{
    return item ? QQmlProperty::read(item, QString::fromLatin1(property)).value<QColor>() : QColor();
}

QQuickItem *part(QQuickItem *control, const char *name)
{
    return control ? qvariant_cast<QQuickItem *>(QQmlProperty::read(control, QString::fromLatin1(name))) : nullptr;
}

} // namespace

TEST(SharedComponents, TakeTheThemeInForce)
{
    zt::Looks looks;
    auto host = zt::hostWindow(QStringLiteral(R"(
        Column {
            width: parent.width
            ToolBar { objectName: "bar"; width: parent.width; Label { objectName: "barTitle"; text: "Notices" } }
            Label { objectName: "label"; text: "Body" }
            MenuSeparator { objectName: "separator"; width: parent.width }
            AppCard { objectName: "card"; width: 200; height: 60 }
            Item { width: parent.width; height: 120; AppSnackBar { objectName: "snack"; text: "That link could not be opened." } }
        }
    )"));
    ASSERT_NE(host.window, nullptr);
    for (const bool dark : { true, false }) {
        looks.set(dark, QStringLiteral("en"));
        const AppThemeData &theme = appTheme(dark);
        SCOPED_TRACE(dark ? "dark" : "light");
        EXPECT_EQ(colourOf(part(host.find(QStringLiteral("bar")), "background")), theme.topBar);
        EXPECT_EQ(colourOf(host.find(QStringLiteral("label"))), theme.scheme.onSurface);
        EXPECT_EQ(colourOf(part(host.find(QStringLiteral("separator")), "contentItem")), theme.scheme.outlineVariant);
        QQuickItem *card = host.find(QStringLiteral("card"));
        EXPECT_EQ(colourOf(card), theme.card);
        EXPECT_EQ(QQmlProperty::read(card, QStringLiteral("radius")).toInt(), appCornerRadius);
        EXPECT_EQ(colourOf(card, "border.color"), theme.border);
        EXPECT_EQ(colourOf(host.find(QStringLiteral("snack"))), theme.snackBar);
    }
    // A bar's title: title-medium at weight 800; labels elsewhere keep the body role.
    const QFont title = QQmlProperty::read(host.find(QStringLiteral("barTitle")), QStringLiteral("font")).value<QFont>();
    EXPECT_EQ(title.pixelSize(), 16);
    EXPECT_EQ(title.weight(), QFont::ExtraBold);
    const QFont body = QQmlProperty::read(host.find(QStringLiteral("label")), QStringLiteral("font")).value<QFont>();
    EXPECT_EQ(body.pixelSize(), 14) << body.toString().toStdString();
    EXPECT_EQ(body.weight(), QFont::Normal);
    zt::saveScreenshot(host.window, QStringLiteral("shared-components"));
}
