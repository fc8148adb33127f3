#pragma once

// The level digits of a voice message and the small texts of the voice views. The digits are 56
// decimal characters, one per equal slice of a recording, 0 for its quietest slice and 9 for its
// loudest; they go out with the upload and come back on the attachment to draw its bars.
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

constexpr int levelDigitCount = 56;

// Loudness values (0..100) -> the level digits; empty when there are none.
QString barsFrom(const QList<double> &values);
// The digits of a level text in order; everything else is skipped.
QList<int> readLevels(const QString &text);
// Exactly `count` bar heights 0..9 averaged or stretched from the digits; empty for no digits
// or a count below 1.
QList<int> fitBars(const QList<int> &digits, int count);
// How many bars a bars area `width` wide draws: floor((width + 2) / 5) in 6..64, 0 for no width.
int voiceBarCount(double width);

// "m:ss" of whole seconds clamped to 0..86400.
QString voiceClock(qint64 ms);
// "at 09:05", "yesterday at 23:50", "on 2024/03/07"; empty without a time.
QString whenItWasSaid(const std::optional<QDateTime> &at, const QDateTime &now);
// "1X", "1.5X".
QString speedLabel(double speed);

struct VoiceSpeed
{
    double speed;
    const char *name;
};
// The speeds the views offer, in menu order.
const QList<VoiceSpeed> &voiceSpeeds();

} // namespace zelmor
