/*
 * Reads message bodies for display: call-for-help and emoji markers, link spans, text direction,
 * and the words that pick a chat's colour and icon. Emoji ids go both ways: emojiFromMarkerId
 * turns hexadecimal code points into characters for chatMessagePreview, while emojiMarkerIdFor
 * builds an id and gives it out only when animatedEmojiIds holds it. That set is the one piece of
 * changeable state here, shared by all callers and without a lock. Link offsets count QString
 * units, so they hold only for the very text that was passed in.
 */
#include "core/chat/message_bodies.h"

#include <QHash>
#include <QRegularExpression>

namespace zelmor {

namespace {

QString withoutLeadingBlanks(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

// One code point outside the allowed ranges and single values fails the whole list. An empty list
// passes, so emojiFromMarkerId tests for that itself.
bool isEmojiSequence(const QList<char32_t> &points)
{
    // Digits, # and * are plain text unless the keycap sign U+20E3 is somewhere in the list:
    // 31_fe0f_20e3 passes, 31 alone does not. The list is searched up front because the sign comes
    // after the digit.
    const bool keycap = points.contains(char32_t(0x20E3));
    for (const char32_t c : points) {
        const bool inRange = (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x1FC00 && c <= 0x1FFFD) || (c >= 0x2190 && c <= 0x21FF)
            || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x27BF) || (c >= 0x2900 && c <= 0x297F) || (c >= 0x2B00 && c <= 0x2BFF)
            || (c >= 0x3030 && c <= 0x303D) || (c >= 0xE0020 && c <= 0xE007F);
        if (inRange)
            continue;
        switch (c) {
        case 0x00A9:
        case 0x00AE:
        case 0x200D:
        case 0x203C:
        case 0x2049:
        case 0x20E3:
        case 0x2122:
        case 0x2139:
        case 0x3297:
        case 0x3299:
        case 0xFE0E:
        case 0xFE0F:
            continue;
        default:
            break;
        }
        if (keycap && (c == '#' || c == '*' || (c >= '0' && c <= '9')))
            continue;
        return false;
    }
    return true;
}

bool isTrailingPunctuation(QChar c)
{
    static const QString marks = QStringLiteral(".,;:!?)]}'\"") + QChar(0x00BB) + QChar(0x060C) + QChar(0x061B);
    return marks.contains(c);
}

bool startsWithWww(const QString &text)
{
    return text.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

} // namespace

bool bodyStartsWith(const QString &body, const QString &marker)
{
    return withoutLeadingBlanks(body).startsWith(marker);
}

QString chatMessagePreview(const QString &text)
{
    // Checked before the emoji, so a call for help shows the fixed phrase and nothing of the rest
    // of its body.
    if (bodyStartsWith(text, QString::fromUtf16(sosBodyMarker)))
        return QStringLiteral("Asked for help");
    if (!text.contains(QLatin1String("[e:")))
        return text;
    static const QRegularExpression marker(QStringLiteral("\\[e:([a-zA-Z0-9_]+)\\]"));
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (auto it = marker.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        // Copies the words since the last marker, then the emoji. A marker whose id names no emoji
        // stays as typed, as "[e:zz]" does.
        out += QStringView(text).mid(from, match.capturedStart() - from);
        const auto emoji = emojiFromMarkerId(match.captured(1));
        out += emoji ? *emoji : match.captured(0);
        from = match.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

std::optional<QString> emojiFromMarkerId(const QString &id)
{
    QList<char32_t> points;
    for (const auto &part : id.split(QLatin1Char('_'))) {
        // An empty id and stray underscores, as in "1f44d_", leave an empty part and are rejected
        // here.
        if (part.isEmpty())
            return std::nullopt;
        bool ok = false;
        const qulonglong value = part.toULongLong(&ok, 16);
        // toULongLong accepts a leading "0x" and blanks; a marker id never holds them.
        if (!ok || value > 0x10FFFF || part.contains(QLatin1Char('x'), Qt::CaseInsensitive))
            return std::nullopt;
        points << char32_t(value);
    }
    if (points.isEmpty() || !isEmojiSequence(points))
        return std::nullopt;
    return QString::fromUcs4(points.constData(), points.size());
}

QSet<QString> &animatedEmojiIds()
{
    static QSet<QString> ids;
    return ids;
}

std::optional<QString> emojiMarkerIdFor(const QString &emoji)
{
    if (emoji.isEmpty())
        return std::nullopt;
    // Ids are built as lower-case hexadecimal without leading zeros, so the set has to hold them
    // in that form: "1f44d", not "1F44D" or "01f44d".
    QStringList parts;
    for (const char32_t c : emoji.toUcs4())
        parts << QString::number(uint(c), 16);
    const QString id = parts.join(QLatin1Char('_'));
    if (!animatedEmojiIds().contains(id))
        return std::nullopt;
    return id;
}

Qt::LayoutDirection chatTextDirection(const QString &text)
{
    // Digits, punctuation and letters outside these ranges decide nothing and are passed over, so
    // "12" followed by a Hebrew word reads right to left.
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            return Qt::LeftToRight;
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
            return Qt::RightToLeft;
    }
    return Qt::LeftToRight;
}

QList<LinkInWords> WordsAndLinks::spansIn(const QString &text)
{
    QList<LinkInWords> out;
    if (text.isEmpty())
        return out;
    static const QRegularExpression looksLikeOne(
        QStringLiteral("(?:https?://|mailto:|www\\.)[^\\s<>\"']+"), QRegularExpression::CaseInsensitiveOption);
    for (auto it = looksLikeOne.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const int start = int(match.capturedStart());
        int end = int(match.capturedEnd());
        while (end > start && isTrailingPunctuation(text.at(end - 1))) {
            const QStringView link = QStringView(text).mid(start, end - start);
            if (link.endsWith(QLatin1Char(')')) && link.contains(QLatin1Char('(')))
                break;
            --end;
        }
        if (end - start < 5)
            continue;
        out << LinkInWords { start, end, addressOf(text.mid(start, end - start)) };
    }
    return out;
}

std::optional<QString> WordsAndLinks::firstIn(const QString &text)
{
    const auto spans = spansIn(text);
    if (spans.isEmpty())
        return std::nullopt;
    return spans.first().address;
}

QString WordsAndLinks::addressOf(const QString &text)
{
    const QString trimmed = text.trimmed();
    return startsWithWww(trimmed) ? QStringLiteral("https://") + trimmed : trimmed;
}

std::optional<QColor> chatColourFor(const QString &word)
{
    static const QHash<QString, QRgb> colours { { QStringLiteral("slate"), 0xFF94A3B8 }, { QStringLiteral("blue"), 0xFF60A5FA },
        { QStringLiteral("green"), 0xFF4ADE80 }, { QStringLiteral("amber"), 0xFFFBBF24 }, { QStringLiteral("red"), 0xFFF87171 },
        { QStringLiteral("purple"), 0xFFA78BFA }, { QStringLiteral("teal"), 0xFF2DD4BF }, { QStringLiteral("pink"), 0xFFF472B6 } };
    // The keys are lower case, so " Blue " still finds blue. An unknown word gives no colour, and
    // the caller has to choose one.
    const auto found = colours.constFind(word.trimmed().toLower());
    if (found == colours.constEnd())
        return std::nullopt;
    return QColor::fromRgba(*found);
}

std::optional<QString> chatSymbolFor(const QString &word)
{
    // The left word is what callers pass, the right one the icon's name; they may differ, as truck
    // gives local_shipping. New keys have to be lower case, because the lookup lowers the word
    // first.
    static const QHash<QString, QString> icons { { QStringLiteral("group"), QStringLiteral("groups") },
        { QStringLiteral("shield"), QStringLiteral("shield") }, { QStringLiteral("flame"), QStringLiteral("local_fire_department") },
        { QStringLiteral("health"), QStringLiteral("medical_services") }, { QStringLiteral("truck"), QStringLiteral("local_shipping") },
        { QStringLiteral("radio"), QStringLiteral("cell_tower") }, { QStringLiteral("star"), QStringLiteral("star") },
        { QStringLiteral("tools"), QStringLiteral("build") }, { QStringLiteral("map"), QStringLiteral("map") },
        { QStringLiteral("key"), QStringLiteral("key") }, { QStringLiteral("alert"), QStringLiteral("notification_important") },
        { QStringLiteral("building"), QStringLiteral("apartment") }, { QStringLiteral("gate"), QStringLiteral("fence") },
        { QStringLiteral("camera"), QStringLiteral("videocam") }, { QStringLiteral("night"), QStringLiteral("nightlight") },
        { QStringLiteral("flag"), QStringLiteral("flag") } };
    const auto found = icons.constFind(word.trimmed().toLower());
    if (found == icons.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace zelmor
