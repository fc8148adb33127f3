#pragma once

// The small result records of the chat API's writes.
#include "core/chat/chat_attachment.h"
#include "core/rank/rank_reason.h"

#include <QString>

namespace zelmor {

// The outcome of a text, typed or forwarded send and of an edit.
struct ChatSendResult
{
    bool ok = false;
    int waitSeconds = 0; // the server's wait after a 429
    bool refused = false; // a 403 (typed sends and forwards)
    bool restricted = false; // the refusal "customer_chat_restricted"
    bool offline = false; // the request got no answer at all
    int status = 0; // the answer's status; 0 without an answer or without a request

    static ChatSendResult success(int status) { return ChatSendResult { true, 0, false, false, false, status }; }
    bool operator==(const ChatSendResult &) const = default;
};

enum class ImageSendError { none, tooLarge, network, badImage, tooFast, unknown };

struct ImageSendOutcome
{
    bool ok = false;
    ImageSendError error = ImageSendError::unknown;
    int waitFor = 0;

    static ImageSendOutcome success() { return ImageSendOutcome { true, ImageSendError::none, 0 }; }
    static ImageSendOutcome fail(ImageSendError error, int waitFor = 0) { return ImageSendOutcome { false, error, waitFor }; }
    bool operator==(const ImageSendOutcome &) const = default;
};

struct AttachmentSendOutcome
{
    bool ok = false;
    AttachmentSendError error = AttachmentSendError::unknown;
    qint64 messageId = 0;
    int limitMb = 0;
    int sentMb = 0;

    static AttachmentSendOutcome arrived(qint64 messageId)
    {
        return AttachmentSendOutcome { true, AttachmentSendError::none, messageId, 0, 0 };
    }
    static AttachmentSendOutcome fail(AttachmentSendError error, int limitMb = 0, int sentMb = 0)
    {
        return AttachmentSendOutcome { false, error, 0, limitMb, sentMb };
    }
    bool operator==(const AttachmentSendOutcome &) const = default;
};

struct SosSent
{
    bool ok = false;
    qint64 id = 0;
    bool operator==(const SosSent &) const = default;
};

struct BlockOutcome
{
    bool ok = false;
    bool outranked = false;
    RankReason because = RankReason::neither;

    // The refusal of a block or unblock answer's body ("customer_chat_block_outranked").
    static BlockOutcome from(const QVariant &body);
    bool operator==(const BlockOutcome &) const = default;
};

// A file name as it may travel in a form or be saved: its base name only, without separators,
// "..", control characters or a leading dot, at most 120 characters; "file" when nothing is left.
QString cleanAttachmentName(const QString &name);

} // namespace zelmor
