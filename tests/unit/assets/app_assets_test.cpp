// Pictures the screens name by path ship with the application, and the program's icon is ours
// and usable at every size the desktop asks for.
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(AppAssets, EveryPictureAScreenNamesShipsWithTheApplication)
{
    // The group captures from assets/images/ on, so "qrc:/Zelmor/assets/images/a.png" and
    // "assets/images/a.png" both give assets/images/a.png, which gets the resource prefix back
    // before loading.
    static const QRegularExpression named(QStringLiteral("\"(?:qrc:/Zelmor/)?(assets/images/[^\"]+)\""));
    int screens = 0;
    QStringList namedPaths;
    QDirIterator it(QStringLiteral(":/Zelmor"), { QStringLiteral("*.qml") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++screens;
        QString source;
        // Lines that are wholly a comment are dropped, so a picture named there need not ship. A
        // comment after code on the same line is still searched.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (!line.trimmed().startsWith(QLatin1String("//")))
                source += line + QLatin1Char('\n');
        }
        for (const auto &match : named.globalMatch(source)) {
            const QString path = match.captured(1);
            // Text with < or + in it is not looked up as a file, and it does not enter namedPaths
            // either.
            if (path.contains(QLatin1Char('<')) || path.contains(QLatin1Char('+')))
                continue;
            namedPaths << path;
            EXPECT_FALSE(QImage(QStringLiteral(":/Zelmor/") + path).isNull())
                << file.fileName().toStdString() << " names " << path.toStdString();
        }
    }
    // Without this an empty resource tree would pass, because the loop would then check nothing.
    EXPECT_GT(screens, 20) << "the screens' sources are in the resources";
    EXPECT_TRUE(namedPaths.contains(QStringLiteral("assets/images/ptt/ptt_icon.png")));
    EXPECT_TRUE(namedPaths.contains(QStringLiteral("assets/images/ptt/no_chat.png")));
}

TEST(AppAssets, TheIconDrawsAtDesktopSizes)
{
    const QIcon icon(QStringLiteral(":/Zelmor/assets/images/ptt/ptt_icon.svg"));
    for (int size : { 16, 32, 48, 256 }) {
        // QIcon may return a smaller pixmap than asked for, so the width is asserted before pixels
        // are read at places computed from size, (8, 12) for 16.
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.width(), size) << size;
        // A tile: opaque in the middle, transparent in the very corner.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size * 3 / 4)), 255) << size;
        EXPECT_LT(qAlpha(image.pixel(0, 0)), 64) << size;
    }
}
