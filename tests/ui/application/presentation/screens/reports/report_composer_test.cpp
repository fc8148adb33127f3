/*
 * Shows the report composer sheet once in every look for a screenshot, then hosts it again and
 * drives one report from blank to a failed send. Text and clicks go in through items found by
 * objectName, while results are read from the controller that the sheet exposes as a property. The
 * steps build on one another: the body text typed early is what still allows the last click on
 * send.
 */
#include "application/presentation/screens/reports/report_composer_controller.h"

#include "../../host_window.h"
#include "prefs_fixture.h"

#include <QQmlProperty>
#include <QTemporaryDir>

using namespace zelmor;
namespace zt = zelmor::testing;

TEST(ReportComposerSheet, SendNeedsSomeTextAndThePictureCanBeChangedOrRemoved)
{
    zt::TestPrefs prefs;
    prefs.registerInLocator();
    zt::Looks looks;
    for (const auto &look : zt::Looks::all()) {
        looks.set(look.dark, QString::fromLatin1(look.language));
        auto host = zt::hostWindow(QStringLiteral("ReportComposerSheet { objectName: 'sheet'; anchors.fill: parent }"), 440, 980);
        ASSERT_NE(host.window, nullptr);
        QTest::qWait(50);
        zt::saveScreenshot(host.window, QStringLiteral("report-composer") + look.suffix());
    }
    // The loop leaves its last look in force, so the driven part sets a known one first.
    looks.set(false, QStringLiteral("en"));

    // The handler writes the outcome into objectName, so the sheet answers to 'sheet' only until
    // it closes.
    auto host = zt::hostWindow(QStringLiteral("ReportComposerSheet { objectName: 'sheet'; anchors.fill: parent; initialKind: "
                                              "'conversation'; onDone: (sent) => objectName = sent ? 'sent' : 'not-sent' }"),
        440, 980);
    auto *composer = qvariant_cast<ReportComposerController *>(host.find(QStringLiteral("sheet"))->property("controller"));
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->kind(), QStringLiteral("conversation"));
    // Blanks only: no send, and the hint says why.
    zt::type(host.window, host.find(QStringLiteral("report-title")), QStringLiteral("   "));
    EXPECT_FALSE(composer->canSend());
    EXPECT_FALSE(host.find(QStringLiteral("report-send"))->isEnabled());
    EXPECT_TRUE(host.find(QStringLiteral("report-send-hint"))->isVisible());
    // The title still holds nothing but blanks, so text in the body alone is enough to send.
    zt::type(host.window, host.find(QStringLiteral("report-body")), QStringLiteral("It froze"));
    EXPECT_TRUE(composer->canSend());
    EXPECT_TRUE(host.find(QStringLiteral("report-send"))->isEnabled());
    EXPECT_FALSE(host.find(QStringLiteral("report-send-hint"))->isVisible());

    QTemporaryDir dir;
    // An empty URL must not count as a picture.
    composer->pictureChosen(QUrl());
    EXPECT_TRUE(composer->picturePath().isEmpty());
    // No file is created at this path: the row shows the name taken from the URL, space included.
    composer->pictureChosen(QUrl::fromLocalFile(dir.filePath(QStringLiteral("frozen screen.png"))));
    QTest::qWait(30);
    EXPECT_TRUE(host.find(QStringLiteral("report-picture"))->isVisible());
    EXPECT_EQ(QQmlProperty::read(host.find(QStringLiteral("report-picture-name")), QStringLiteral("text")).toString(),
        QStringLiteral("frozen screen.png"));
    zt::saveScreenshot(host.window, QStringLiteral("report-composer-with-picture"));
    zt::click(host.window, host.find(QStringLiteral("report-remove-picture")));
    EXPECT_TRUE(composer->picturePath().isEmpty());
    EXPECT_TRUE(host.find(QStringLiteral("report-add-picture"))->isVisible());

    // No trusted server here: the send fails and the sheet closes with false.
    zt::click(host.window, host.find(QStringLiteral("report-send")));
    ASSERT_TRUE(zt::waitUntil([&] { return host.findObject(QStringLiteral("not-sent")) != nullptr; }, 5000));
    EXPECT_FALSE(composer->sending());
}
