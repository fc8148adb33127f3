#pragma once

// What the photo options sheet asks and answers, and the rules of sending picked pictures: which
// names count as pictures, how long a refused picture waits, what a refusal tells the user.
#include "core/chat/chat_send_results.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace zelmor {

struct PhotoSendOptions
{
    int timerSeconds = 0; // 0: the picture stays
    bool allowScreenshots = true;
    bool allowSaving = true;
    QString caption;

    [[nodiscard]] PhotoSendOptions withoutATimer() const
    {
        PhotoSendOptions copy = *this;
        copy.timerSeconds = 0;
        return copy;
    }
    // The sheet's answer {timerSeconds, allowScreenshots, allowSaving, caption}, for `count`
    // pictures: only a single picture keeps a timer; the caption is trimmed.
    static PhotoSendOptions fromSheet(const QVariantMap &answer, int count);
};

// One picked picture: where it is, its name and size, and the bytes when they are already read.
struct PickedToSend
{
    QString path;
    QString name;
    qint64 size = 0;
    QByteArray bytes;
    // Written by this program (a pasted picture): removed once it is no longer wanted.
    bool temporary = false;
    bool operator==(const PickedToSend &) const = default;
};

namespace photos {

constexpr int mostInOneSend = 10;
constexpr int longestCaption = 400;
constexpr int attempts = 3;
constexpr int shapeDecodeWidth = 96;

// The sheet for `count` pictures under the account's timed and no-save rights: {title,
// subtitle, hint, showTimers, timerNote, showSwitches, timers: [{seconds, label}]}.
QVariantMap sheetFor(int count, bool timed, bool noSave);
// The send button's words.
QString sendButton(int count, int timerSeconds);
// The seconds to wait before trying a picture again after the server named `named`.
int retryWaitSeconds(int named);
// The file name ending (after the last ".") is one of a picture's, in any case.
bool looksLikeImage(const QString &ending);
// The ending of a file name after its last "."; empty without a dot.
QString endingOf(const QString &fileName);
// The error toast of a refused picture.
QString refusalText(ImageSendError error);
// Width over height from the header, else from a decode 96 pixels wide; 1.0 when unknown.
double shapeOfPicture(const QByteArray &bytes);

} // namespace photos
} // namespace zelmor
