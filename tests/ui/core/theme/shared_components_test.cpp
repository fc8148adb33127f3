// The component table reaches every window: labels, bars, separators, cards, snack bars, panels,
// dialogs and sheets take the colours and text roles of the theme in force, and follow it when
// the theme changes.
#include "../../application/presentation/host_window.h"

#include <QQmlProperty>

using namespace zelmor;
namespace zt = zelmor::testing;

namespace {

// Reads through QQmlProperty because it resolves grouped names such as "border.color", which
// QObject::property() does not. A null item gives an invalid colour, which differs from every
// valid one, so a missing item fails the comparison instead of crashing.
QColor colourOf(QObject *item, const char *property = "color")
{
    return item ? QQmlProperty::read(item, QString::fromLatin1(property)).value<QColor>() : QColor();
}

// Fetches an item that a control holds in a property, such as its background or header. The result
// is null for a null control or when the property holds no item; colourOf() accepts that null, so
// the two can be nested.
QQuickItem *part(QObject *control, const char *name)
{
    return control ? qvariant_cast<QQuickItem *>(QQmlProperty::read(control, QString::fromLatin1(name))) : nullptr;
}

} // namespace

// The window is built once and the theme is switched under it, dark and then light. The light pass
// therefore checks items that were already drawn in the dark theme, not newly made ones.
TEST(SharedComponents, TakeTheThemeInForce)
{
    // Declared before the host, so it is destroyed after the window that shows its theme.
    zt::Looks looks;
    auto host = zt::hostWindow(QStringLiteral(R"(
        Column {
            width: parent.width
            ToolBar { objectName: "bar"; width: parent.width; Label { objectName: "barTitle"; text: "Notices" } }
            Label { objectName: "label"; text: "Body" }
            MenuSeparator { objectName: "separator"; width: parent.width }
            AppCard { objectName: "card"; width: 200; height: 60 }
            Item { width: parent.width; height: 120; AppSnackBar { objectName: "snack"; text: "That link could not be opened." } }
            AppSectionHeader { width: parent.width; title: "Notices" }
        }
        Dialog {
            objectName: "dialog"; title: "Leave the channel?"; anchors.centerIn: parent; width: 340
            standardButtons: Dialog.Ok | Dialog.Cancel
            Label { width: parent.width; wrapMode: Text.Wrap; text: "You are on North. Joining South will leave it." }
        }
        Popup { objectName: "popup" }
        Drawer {
            objectName: "sheet"; edge: Qt.BottomEdge; width: parent.width; height: 200
            Label { anchors.centerIn: parent; text: "Not now" }
        }
    )"));
    ASSERT_NE(host.window, nullptr);
    for (const bool dark : { true, false }) {
        // Set before any colour is read; the expected values on the next line come from the same
        // flag.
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
        // This name is not in the QML above: the panel is an item inside AppSectionHeader.
        EXPECT_EQ(colourOf(host.find(QStringLiteral("sectionHeaderPanel"))), appPanelColor(theme));
        // Dialogs, popups and sheets draw on the dialog surface inside the panel border.
        for (const char *name : { "dialog", "popup", "sheet" }) {
            SCOPED_TRACE(name);
            // A Popup, and so a Dialog or a Drawer, is a QObject but no QQuickItem, so it is
            // looked up with findObject() and only its background is an item. None of the three
            // has been opened at this point.
            QQuickItem *background = part(host.findObject(QString::fromLatin1(name)), "background");
            // Must stop here on null, since the next step calls childItems() on it.
            ASSERT_NE(background, nullptr);
            // A sheet rounds only its inner corners: its surface is the background's one child.
            QQuickItem *surface = background->childItems().isEmpty() ? background : background->childItems().first();
            EXPECT_EQ(colourOf(surface), theme.dialogSurface);
            EXPECT_EQ(colourOf(surface, "border.color"), theme.border);
            EXPECT_EQ(QQmlProperty::read(surface, QStringLiteral("radius")).toInt(), appCornerRadius);
        }
    }
    // A dialog's title: title-large.
    const QFont dialogTitle
        = QQmlProperty::read(part(host.findObject(QStringLiteral("dialog")), "header"), QStringLiteral("font")).value<QFont>();
    // Fonts are read once, after the loop, with the light theme still in force.
    EXPECT_EQ(dialogTitle.pixelSize(), 22);
    EXPECT_EQ(dialogTitle.weight(), QFont::Bold);
    // A bar's title: title-medium at weight 800; labels elsewhere keep the body role.
    const QFont title = QQmlProperty::read(host.find(QStringLiteral("barTitle")), QStringLiteral("font")).value<QFont>();
    // The title and the body text are both plain Labels with no font of their own; only the
    // ToolBar around the first one makes the difference between 16 and 14 pixels.
    EXPECT_EQ(title.pixelSize(), 16);
    EXPECT_EQ(title.weight(), QFont::ExtraBold);
    const QFont body = QQmlProperty::read(host.find(QStringLiteral("label")), QStringLiteral("font")).value<QFont>();
    EXPECT_EQ(body.pixelSize(), 14) << body.toString().toStdString();
    EXPECT_EQ(body.weight(), QFont::Normal);
    // The dialog and the sheet are still closed here, so each gets its own picture below.
    looks.saveEach(host.window, QStringLiteral("shared-components"));
    for (const char *name : { "dialog", "sheet" }) {
        QObject *popup = host.findObject(QString::fromLatin1(name));
        // Called by name through the meta-object, as only a QObject pointer is at hand.
        QMetaObject::invokeMethod(popup, "open");
        // Gives the entry transition time to end, so that the picture does not catch the popup
        // halfway.
        QTest::qWait(400);
        looks.saveEach(host.window, QStringLiteral("shared-") + QString::fromLatin1(name));
        QMetaObject::invokeMethod(popup, "close");
        // The exit needs the same time; otherwise the dialog could still be fading in the sheet's
        // picture.
        QTest::qWait(400);
    }
}
