/*
 * Builds the contents of the photo options sheet, turns the sheet's answer into send options, and
 * holds the small rules for picked pictures. Data goes out as a map from sheetFor and comes back
 * as a map to fromSheet. Both treat a count below 2 as a single picture, which is how a timer
 * stays tied to one picture. The functions keep no state between calls, so they can be called in
 * any order.
 */
#include "application/presentation/screens/chat/photo_send_options.h"

#include "core/media/picture_facts.h"

#include <QBuffer>
#include <QImageReader>
#include <QVariantList>

#include <algorithm>

namespace zelmor {

namespace {

struct TimerChoice
{
    int seconds;
    const char *label;
};
// The order matters: sheetFor words its timed button with the entry at index 1, so that entry must
// keep a time above 0.
constexpr TimerChoice timerChoices[] = { { 0, "Permanent" }, { 10, "10s" }, { 30, "30s" }, { 60, "1 min" }, { 300, "5 min" } };

double shapeOf(int width, int height)
{
    // A side below 1 counts as unknown and gives a square, which also avoids dividing by zero; 400
    // by 200 gives 2.0.
    return width < 1 || height < 1 ? 1.0 : double(width) / double(height);
}

} // namespace

PhotoSendOptions PhotoSendOptions::fromSheet(const QVariantMap &answer, int count)
{
    PhotoSendOptions options;
    // A missing or non-numeric value converts to 0 and a negative one is raised to 0. An answer of
    // 30 stays 30 for one picture and becomes 0 for three.
    options.timerSeconds = count < 2 ? std::max(0, answer.value(QStringLiteral("timerSeconds")).toInt()) : 0;
    // Both switches count as allowed when the answer lacks their key.
    options.allowScreenshots = answer.value(QStringLiteral("allowScreenshots"), true).toBool();
    options.allowSaving = answer.value(QStringLiteral("allowSaving"), true).toBool();
    // Trimming comes before the cut, so spaces around the text do not use up the permitted length.
    options.caption = answer.value(QStringLiteral("caption")).toString().trimmed().left(photos::longestCaption);
    return options;
}

namespace photos {

QVariantMap sheetFor(int count, bool timed, bool noSave)
{
    const bool one = count < 2;
    QString subtitle;
    if (!one)
        subtitle = noSave ? QStringLiteral("Say who may capture them and who may save them.") : QStringLiteral("Say something about them.");
    else if (timed && noSave)
        subtitle = QStringLiteral("Set a self-destruct timer and who may capture it.");
    else if (noSave)
        subtitle = QStringLiteral("Say who may capture it and who may save it.");
    else if (timed)
        subtitle = QStringLiteral("Set a self-destruct timer.");
    else
        subtitle = QStringLiteral("Say something about it.");
    QVariantList timers;
    // The list stays empty unless the account has the timed right and a single picture is sent.
    if (timed && one)
        for (const TimerChoice &choice : timerChoices)
            timers << QVariantMap { { QStringLiteral("seconds"), choice.seconds },
                { QStringLiteral("label"), QString::fromLatin1(choice.label) } };
    return {
        { QStringLiteral("title"), one ? QStringLiteral("Send picture") : QStringLiteral("Send %1 pictures").arg(count) },
        { QStringLiteral("subtitle"), subtitle },
        { QStringLiteral("hint"),
            one ? QStringLiteral("Say something about it (optional)") : QStringLiteral("Say something about them (optional)") },
        { QStringLiteral("showTimers"), timed && one },
        { QStringLiteral("timerNote"),
            timed && !one ? QStringLiteral("A timer is for one picture at a time. Send one on its own to give it one.") : QString() },
        { QStringLiteral("showSwitches"), noSave },
        { QStringLiteral("timers"), timers },
        { QStringLiteral("longestCaption"), longestCaption },
        { QStringLiteral("button"), sendButton(count, 0) },
        { QStringLiteral("timedButton"), sendButton(count, timerChoices[1].seconds) },
    };
}

QString sendButton(int count, int timerSeconds)
{
    // The count is tested first, so a timer never changes the words for several pictures.
    if (count >= 2)
        return QStringLiteral("Send %1 pictures").arg(count);
    return timerSeconds > 0 ? QStringLiteral("Send timed picture") : QStringLiteral("Send picture");
}

int retryWaitSeconds(int named)
{
    // No usable time from the server means 4 seconds, and long ones are capped: 0 gives 4, 7 stays
    // 7, 60 gives 20.
    return named < 1 ? 4 : std::min(named, 20);
}

bool looksLikeImage(const QString &ending)
{
    // The entries must be lower case and without a dot, because the argument is lowered and
    // compared whole.
    static const QStringList endings { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("heic"), QStringLiteral("heif") };
    return endings.contains(ending.toLower());
}

QString endingOf(const QString &fileName)
{
    // "a.b.png" gives "png", while a name that ends in a dot gives an empty ending.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

QString refusalText(ImageSendError error)
{
    switch (error) {
    case ImageSendError::tooLarge:
        return QStringLiteral("That picture is too large to send. Try a smaller one.");
    case ImageSendError::network:
        return QStringLiteral("Couldn't reach the server. Check your connection and try again.");
    case ImageSendError::badImage:
        return QStringLiteral("That picture couldn't be read. Try a different one.");
    case ImageSendError::tooFast:
        return QStringLiteral("This conversation asks for a moment between messages. Wait a few seconds and send it again.");
    // These are listed instead of a default label, so the compiler can warn when a new error is
    // left out here.
    case ImageSendError::none:
    case ImageSendError::unknown:
        break;
    }
    return QStringLiteral("Couldn't send the picture. Please try again.");
}

double shapeOfPicture(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return 1.0;
    // A size found in the header saves decoding the picture.
    if (const auto size = pictureSizeFromBytes(bytes))
        return shapeOf(size->width, size->height);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return 1.0;
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    // The scaled size has to be set before read(). A picture of 4000 by 3000 is decoded at 96 by
    // 72; the 64-bit product cannot overflow, and a very flat picture keeps a height of at least
    // 1.
    if (full.isValid() && full.width() > 0)
        reader.setScaledSize(QSize(shapeDecodeWidth, std::max(1, int(qint64(full.height()) * shapeDecodeWidth / full.width()))));
    const QImage frame = reader.read();
    return frame.isNull() ? 1.0 : shapeOf(frame.width(), frame.height());
}

} // namespace photos
} // namespace zelmor
