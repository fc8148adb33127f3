/*
 * Turns the file facts of a chat message into typed values, and sizes, durations and upload
 * failures into text for the user. fromJson() reads the kind first and then each field with its
 * own fallback. For a failed upload, attachmentErrorFromCode() picks the error, which
 * attachmentErrorMessage() puts into words and attachmentErrorCanRetry() sorts by whether another
 * try makes sense. The functions keep no state between calls.
 */
#include "core/chat/chat_attachment.h"

#include "core/helper/variant_kinds.h"
#include "core/helper/wire_reading.h"

#include <QHash>

#include <cmath>

namespace zelmor {

namespace {

// A JSON number or a text holding a whole number; anything else 0.
qint64 wholeNumber(const QVariant &value)
{
    // A fraction in a number is cut toward zero, so 12.9 gives 12. Text is read more strictly: "
    // 42 " gives 42, but "4.2" is not a whole number and gives 0.
    if (isNumber(value))
        return qint64(value.toDouble());
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// One decimal, without a trailing ".0".
QString oneDecimal(double value)
{
    // Rounding comes first, so 1.96 becomes "2.0" and is shown as "2".
    QString out = QString::number(value, 'f', 1);
    if (out.endsWith(QLatin1String(".0")))
        out.chop(2);
    return out;
}

} // namespace

QString chatAttachmentKindWire(ChatAttachmentKind kind)
{
    switch (kind) {
    case ChatAttachmentKind::image:
        return QStringLiteral("image");
    case ChatAttachmentKind::video:
        return QStringLiteral("video");
    case ChatAttachmentKind::file:
        return QStringLiteral("file");
    case ChatAttachmentKind::voice:
        return QStringLiteral("voice");
    }
    return {};
}

std::optional<ChatAttachmentKind> chatAttachmentKindFromWire(const QString &word)
{
    // Going through chatAttachmentKindWire() keeps both directions on the same words. The list is
    // written out by hand, so a new kind has to be added here too or its word is not recognised.
    // The comparison is case-sensitive.
    for (const auto kind : { ChatAttachmentKind::image, ChatAttachmentKind::video, ChatAttachmentKind::file, ChatAttachmentKind::voice }) {
        if (chatAttachmentKindWire(kind) == word)
            return kind;
    }
    return std::nullopt;
}

qint64 chatAttachmentSizeCap(ChatAttachmentKind kind)
{
    // The caps are whole multiples of 1,048,576 bytes: 25 for an image, 64 for a video, 32 for a
    // file and 10 for a voice message. A value outside the enumeration gets 0.
    switch (kind) {
    case ChatAttachmentKind::image:
        return 26'214'400;
    case ChatAttachmentKind::video:
        return 67'108'864;
    case ChatAttachmentKind::file:
        return 33'554'432;
    case ChatAttachmentKind::voice:
        return 10'485'760;
    }
    return 0;
}

QString chatAttachmentNoun(ChatAttachmentKind kind)
{
    // Only voice needs its own wording; the other wire words already read as nouns.
    return kind == ChatAttachmentKind::voice ? QStringLiteral("voice message") : chatAttachmentKindWire(kind);
}

QString chatAttachmentLabel(ChatAttachmentKind kind)
{
    switch (kind) {
    case ChatAttachmentKind::image:
        return QStringLiteral("Picture");
    case ChatAttachmentKind::video:
        return QStringLiteral("Video");
    case ChatAttachmentKind::file:
        return QStringLiteral("File");
    case ChatAttachmentKind::voice:
        return QStringLiteral("Voice message");
    }
    return {};
}

std::optional<ChatAttachment> ChatAttachment::fromJson(const QVariant &value)
{
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = asMap(value);
    // A missing or unknown kind rejects the whole attachment, while the fields after it fall back
    // one by one.
    const auto kind = chatAttachmentKindFromWire(wire::textOrEmpty(map.value(QStringLiteral("kind"))));
    if (!kind)
        return std::nullopt;
    ChatAttachment a;
    a.kind = *kind;
    a.mime = wire::textOrEmpty(map.value(QStringLiteral("mime")));
    a.bytes = wholeNumber(map.value(QStringLiteral("bytes")));
    a.name = wire::textOrEmpty(map.value(QStringLiteral("name")));
    a.width = int(wholeNumber(map.value(QStringLiteral("width"))));
    a.height = int(wholeNumber(map.value(QStringLiteral("height"))));
    a.durationMs = wholeNumber(map.value(QStringLiteral("duration_ms")));
    a.hasPoster = isTrue(map.value(QStringLiteral("has_poster")));
    a.levels = wire::textOrEmpty(map.value(QStringLiteral("levels")));
    const QVariant download = map.value(QStringLiteral("can_download"));
    // Only a real boolean false forbids the download. A missing field or the text "false" leaves
    // it allowed.
    a.canDownload = !(download.typeId() == QMetaType::Bool && !download.toBool());
    return a;
}

QString ChatAttachment::readableSize() const
{
    return readableBytes(bytes);
}

QString ChatAttachment::readableDuration() const
{
    if (durationMs < 1)
        return {};
    // Part seconds are dropped: 65,900 ms gives "1:05", 3,725,000 ms gives "1:02:05", and 500 ms
    // gives "0:00".
    const qint64 seconds = durationMs / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
    if (h < 1)
        return QString::number(m) + QLatin1Char(':') + ss;
    return QString::number(h) + QLatin1Char(':') + QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) + QLatin1Char(':') + ss;
}

AttachmentSendError attachmentErrorFromCode(const std::optional<QString> &code, int status)
{
    using E = AttachmentSendError;
    static const QHash<QString, E> byCode {
        { QStringLiteral("customer_chat_attachment_too_large"), E::tooLarge },
        { QStringLiteral("customer_chat_attachment_over_your_limit"), E::tooLarge },
        { QStringLiteral("customer_chat_attachment_type_not_supported"), E::unsupportedType },
        { QStringLiteral("customer_chat_bad_image"), E::unsupportedType },
        { QStringLiteral("customer_chat_attachment_unreadable"), E::sourceGone },
        { QStringLiteral("customer_chat_attachment_branch_full"), E::branchFull },
        { QStringLiteral("customer_chat_attachment_no_room"), E::serverFull },
        { QStringLiteral("customer_chat_attachment_not_stored"), E::serverFull },
        { QStringLiteral("customer_chat_image_not_allowed"), E::notAllowed },
        { QStringLiteral("customer_chat_video_not_allowed"), E::notAllowed },
        { QStringLiteral("customer_chat_file_not_allowed"), E::notAllowed },
        { QStringLiteral("customer_chat_timed_image_not_allowed"), E::notAllowed },
    };
    // A known code wins over the status because it says more: a 507 with
    // customer_chat_attachment_branch_full is branchFull, while a bare 507 is serverFull. A code
    // that is not in the table falls through to the status, and status 0 ends as unknown.
    if (code) {
        const auto found = byCode.constFind(*code);
        if (found != byCode.constEnd())
            return *found;
    }
    switch (status) {
    case 403:
        return E::notAllowed;
    case 413:
        return E::tooLarge;
    case 422:
        return E::unsupportedType;
    case 507:
        return E::serverFull;
    default:
        return E::unknown;
    }
}

QString attachmentErrorMessage(AttachmentSendError error, ChatAttachmentKind kind, int limitMb, int sentMb)
{
    const QString n = chatAttachmentNoun(kind);
    using E = AttachmentSendError;
    switch (error) {
    case E::tooLarge:
        // A number below 1 counts as not known, and the sentence names only what is known. An
        // image with limit 25 and size 31 gives "You can send up to 25 MB. This image is 31 MB."
        // Each %1 is filled in its own piece before the pieces are joined.
        if (limitMb < 1)
            return QStringLiteral("This ") + n + QStringLiteral(" is larger than the allowed size.");
        if (sentMb < 1)
            return QStringLiteral("You can send up to %1 MB, and this ").arg(limitMb) + n + QStringLiteral(" is larger.");
        return QStringLiteral("You can send up to %1 MB. This ").arg(limitMb) + n + QStringLiteral(" is %1 MB.").arg(sentMb);
    case E::offline:
        return QStringLiteral("Couldn't reach the server. Check your connection and try again.");
    case E::tooSlow:
        return QStringLiteral("Your connection is too slow to upload this ") + n + QLatin1Char('.');
    case E::timedOut:
        return QStringLiteral("The upload timed out. Try again.");
    case E::unsupportedType:
        return QStringLiteral("This file type is not supported.");
    case E::serverFull:
        return QStringLiteral("The server does not have enough storage for this upload.");
    case E::branchFull:
        return QStringLiteral("Your branch has used all its storage. Ask your operator to free some up.");
    case E::notAllowed:
        return QStringLiteral("You do not have permission to send ") + n + QStringLiteral("s.");
    case E::sourceGone:
        return QStringLiteral("The file was changed or removed before upload finished.");
    case E::cancelled:
        return QStringLiteral("The upload was cancelled.");
    case E::none:
    case E::unknown:
        break;
    }
    return QStringLiteral("Couldn't send the ") + n + QStringLiteral(". Please try again.");
}

bool attachmentErrorCanRetry(AttachmentSendError error)
{
    using E = AttachmentSendError;
    // Errors about the file itself or the permission would only come back on a second try. They
    // reach false through the default, and so does a new error until it is listed here.
    switch (error) {
    case E::offline:
    case E::tooSlow:
    case E::timedOut:
    case E::serverFull:
    case E::cancelled:
    case E::unknown:
        return true;
    default:
        return false;
    }
}

// Each band rounds in its own way: KB to a whole number (1,536 gives "2 KB"), MB to one decimal
// below 10 (1,572,864 gives "1.5 MB") and to a whole number from there, GB to one decimal. Zero
// and negative sizes give an empty text, unlike in preciseBytes().
QString readableBytes(qint64 n)
{
    if (n < 1)
        return {};
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1'048'576)
        return QString::number(std::llround(double(n) / 1024.0)) + QStringLiteral(" KB");
    const double m = double(n) / 1'048'576.0;
    if (m >= 1024)
        return oneDecimal(double(n) / 1'073'741'824.0) + QStringLiteral(" GB");
    if (m < 10)
        return oneDecimal(m) + QStringLiteral(" MB");
    return QString::number(std::llround(m)) + QStringLiteral(" MB");
}

// The decimals stay even when they are zero, so 2,097,152 gives "2.0 MB". 1,342,177,280 bytes are
// 1,310,720 KB, then 1,280 MB, and come out as "1.25 GB".
QString preciseBytes(qint64 n)
{
    if (n < 1)
        return QStringLiteral("0 B");
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    const double k = double(n) / 1024.0;
    if (k < 1024)
        return QString::number(k, 'f', 1) + QStringLiteral(" KB");
    const double m = k / 1024.0;
    if (m >= 1024)
        return QString::number(m / 1024.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(m, 'f', 1) + QStringLiteral(" MB");
}

} // namespace zelmor
