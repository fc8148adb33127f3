#include "core/chat/composer_rules.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelmor {
namespace composer {

int lineLimit(double room, double textScale)
{
    const double lineHeight = textSize * textScale * lineHeightFactor;
    if (!std::isfinite(room) || !(lineHeight > 0))
        return 1;
    return std::clamp(int(std::floor(room * 0.34 / lineHeight)), 1, 5);
}

QString trailing(bool canSpeak, bool hasText, bool editing, int cooldownLeft, int cooldownTotal)
{
    if (canSpeak && !hasText && !editing && cooldownLeft <= 0)
        return QStringLiteral("say-it");
    if (cooldownLeft >= 1 && cooldownTotal > 0)
        return QStringLiteral("cooldown");
    return editing ? QStringLiteral("save") : QStringLiteral("send");
}

Edited writeEmoji(const QString &text, int start, int end, const QString &emoji)
{
    const int size = int(text.size());
    if (start < 0 || end < 0 || start > size || end > size)
        start = end = size;
    const int from = std::min(start, end);
    const int to = std::max(start, end);
    return Edited { text.left(from) + emoji + text.mid(to), from + int(emoji.size()) };
}

Edited backspace(const QString &text, int caret)
{
    if (text.isEmpty() || caret <= 0)
        return Edited { text, std::max(caret, 0) };
    caret = std::min(caret, int(text.size()));
    // Flags: regional indicators pair up from the start of their run. Qt 6.4 splits a pair that
    // follows a pictograph, so the run is counted here.
    int indicators = 0;
    for (int at = caret; at >= 2; at -= 2) {
        const char32_t cp = QChar::surrogateToUcs4(text[at - 2], text[at - 1]);
        if (!text[at - 2].isHighSurrogate() || cp < 0x1F1E6 || cp > 0x1F1FF)
            break;
        ++indicators;
    }
    if (indicators > 0) {
        const int from = caret - (indicators % 2 == 0 ? 4 : 2);
        return Edited { text.left(from) + text.mid(caret), from };
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(caret);
    // A caret inside a character (never placed there by the field) still removes that character.
    int from = int(graphemes.toPreviousBoundary());
    if (from < 0)
        from = caret - 1;
    return Edited { text.left(from) + text.mid(caret), from };
}

QString keyboardPictureName(const QString &mime)
{
    QString subtype = mime.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('/'), 1).trimmed().toLower();
    subtype.removeIf([](QChar c) { return !(c.isLetterOrNumber() && c.unicode() < 128) && c != u'+' && c != u'-' && c != u'.'; });
    while (subtype.startsWith(u'.'))
        subtype.remove(0, 1);
    return QStringLiteral("sticker.") + (subtype.isEmpty() ? QStringLiteral("png") : subtype);
}

} // namespace composer

double chatThreadBottomLift(double height, double bottomChrome, double keyboardInset, double safeBottom)
{
    const double chrome = bottomChrome > 0 ? bottomChrome + 10 : 0;
    const double floor = safeBottom + chrome;
    const double lift = keyboardInset > floor ? keyboardInset : floor;
    if (!std::isfinite(height))
        return lift;
    return std::clamp(lift, 0.0, std::max(0.0, height - 180));
}

double windowKeyboardInset(double physicalInset, double devicePixelRatio)
{
    if (!(devicePixelRatio > 0))
        return 0;
    return physicalInset / devicePixelRatio;
}

} // namespace zelmor
