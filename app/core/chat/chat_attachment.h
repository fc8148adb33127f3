#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace zelmor {

// The kinds of file a message can carry; the wire word (the kind in message JSON and the file
// field of an upload) is the name.
enum class ChatAttachmentKind { image, video, file, voice };

QString chatAttachmentKindWire(ChatAttachmentKind kind);
// The kind whose wire word is exactly `word`.
std::optional<ChatAttachmentKind> chatAttachmentKindFromWire(const QString &word);
// The largest upload of the kind, in bytes.
qint64 chatAttachmentSizeCap(ChatAttachmentKind kind);
// "image", "video", "file", "voice message": the word in error texts.
QString chatAttachmentNoun(ChatAttachmentKind kind);
// "Picture", "Video", "File", "Voice message".
QString chatAttachmentLabel(ChatAttachmentKind kind);

// The file facts of a message.
struct ChatAttachment
{
    ChatAttachmentKind kind = ChatAttachmentKind::file;
    QString mime;
    qint64 bytes = 0;
    QString name;
    int width = 0;
    int height = 0;
    qint64 durationMs = 0;
    bool hasPoster = false;
    QString levels; // the 56 level digits of a voice message
    bool canDownload = true;

    // None for anything but an object with one of the four kinds. Never throws: a value of the
    // wrong type reads as its default.
    static std::optional<ChatAttachment> fromJson(const QVariant &value);
    [[nodiscard]] QString readableSize() const;
    // "m:ss", or "h:mm:ss" from one hour; empty without a duration.
    [[nodiscard]] QString readableDuration() const;
};

enum class AttachmentSendError {
    none,
    tooLarge,
    notAllowed,
    unsupportedType,
    sourceGone,
    offline,
    timedOut,
    tooSlow,
    serverFull,
    branchFull,
    cancelled,
    unknown
};

// The server's refusal code, or else the answer's status (0 when there was none).
AttachmentSendError attachmentErrorFromCode(const std::optional<QString> &code, int status);
// The user's sentence for a failed upload.
QString attachmentErrorMessage(AttachmentSendError error, ChatAttachmentKind kind, int limitMb, int sentMb);
bool attachmentErrorCanRetry(AttachmentSendError error);

// "", "512 B", "2 KB", "1.5 MB", "15 MB", "1.2 GB": short, for bubbles.
QString readableBytes(qint64 n);
// "0 B", "1.5 KB", "2.0 MB", "1.25 GB": for the information page.
QString preciseBytes(qint64 n);

} // namespace zelmor
