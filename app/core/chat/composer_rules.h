#pragma once

// The composer's rules that do not need a view: how many lines the field grows to, which control
// stands at its end, how the text changes under the emoji panel's keys, what a picture from the
// keyboard or the clipboard is called, and the space the thread keeps free at its bottom.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zelmor {

namespace composer {

// The field's text size and line height before the user's text scale.
inline constexpr double textSize = 14.5;
inline constexpr double lineHeightFactor = 1.3;

// The most lines the field grows to in `room` (the height the composer may take; the window
// height minus the keyboard when unbounded): floor(room x 0.34 / line height), 1 to 5.
int lineLimit(double room, double textScale = 1.0);

// The control at the end of the box: "say-it" (hold to speak), "cooldown" (the ring), "save" or
// "send".
QString trailing(bool canSpeak, bool hasText, bool editing, int cooldownLeft, int cooldownTotal);

// A text and its caret after an edit of the emoji panel.
struct Edited
{
    QString text;
    int caret = 0;
    bool operator==(const Edited &) const = default;
};

// `emoji` in place of the selection [start, end) (at the end when the selection is not valid),
// with the caret right after it.
Edited writeEmoji(const QString &text, int start, int end, const QString &emoji);
// Removes the character before the caret as the user sees it (a whole family, flag or keycap);
// nothing when the text is empty or the caret is at its start.
Edited backspace(const QString &text, int caret);

// The pictures the field takes from the keyboard or the clipboard.
inline const QStringList pictureTypes { QStringLiteral("image/png"), QStringLiteral("image/gif"), QStringLiteral("image/jpeg"),
    QStringLiteral("image/webp") };
// "sticker." + the MIME subtype (after "/", before any ";"), "png" when empty; the subtype is kept
// to letters, digits, "+", "-" and "." so it cannot name a path.
QString keyboardPictureName(const QString &mime);

} // namespace composer

// The bottom padding of the thread: the keyboard, or the safe area and the bottom navigation
// (+10 when there is one), whichever is more; at most `height` - 180 so some thread stays above.
double chatThreadBottomLift(double height, double bottomChrome, double keyboardInset, double safeBottom);
// The window's bottom inset in logical pixels; 0 when the ratio is not above 0.
double windowKeyboardInset(double physicalInset, double devicePixelRatio);

} // namespace zelmor
