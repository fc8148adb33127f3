/*
 * Turns a message body into Qt rich text. bodyRichText cuts the body at its emoji, sends the words
 * between them through linkedWords, which writes anchors for openable links, and leaves the rest
 * to markedWords for the search marks. All offsets are measured in the raw text, and each stretch
 * is HTML-escaped only as it is written out; escaping earlier would shift the offsets.
 */
#include "core/chat/message_text.h"

#include "core/chat/message_bodies.h"

#include <QRegularExpression>
#include <QUrl>

namespace zelmor {

namespace {

// Group 1 is filled only by the "[e:…]" form, which is how cutAtEmoji tells a marker from a typed
// emoji. Pictographs tied by the joiner match as one emoji.
const QRegularExpression &emojiPattern()
{
    // Qt's PCRE2 has no \u escapes: the joiner and the two modifiers are written as \x{…}.
    static const QRegularExpression pattern(
        QStringLiteral("\\[e:([a-zA-Z0-9_]+)\\]|\\p{Extended_Pictographic}(?:\\x{200d}\\p{Extended_Pictographic}|[\\x{fe0f}\\x{20e3}])*"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString cssColour(const QColor &colour, double alpha = 1.0)
{
    // Alpha is written on a 0 to 255 scale, multiplied by the colour's own: an opaque mark colour
    // at 0.55 gives 140, at 0.22 gives 56.
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(qRound(255 * alpha * colour.alphaF()));
}

// Words with the search marks, escaped.
QString markedWords(const QString &words, const QString &search, const BodyLook &look)
{
    QString out;
    int at = 0;
    const QString ground = cssColour(look.mark, look.currentMatch ? 0.55 : 0.22);
    for (const MarkedRange &range : searchMarks(words, search)) {
        out += words.mid(at, range.start - at).toHtmlEscaped();
        out += QStringLiteral("<span style=\"font-weight:700; background-color:%1\">%2</span>")
                   .arg(ground, words.mid(range.start, range.length).toHtmlEscaped());
        at = range.start + range.length;
    }
    out += words.mid(at).toHtmlEscaped();
    return out;
}

QString linkedWords(const QString &piece, const QString &search, const BodyLook &look)
{
    QString out;
    int at = 0;
    for (const LinkInWords &link : WordsAndLinks::spansIn(piece)) {
        // The position `at` stays where it is, so the rejected link's text goes out with the next
        // stretch of words and can carry search marks.
        if (!isOpenableLink(link.address))
            continue;
        out += markedWords(piece.mid(at, link.start - at), search, look);
        // All three values go in with one arg call. In chained calls a "%2F" in the encoded
        // address would be taken for the place of the second value.
        out += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>")
                   .arg(QString::fromUtf8(QUrl(link.address).toEncoded()).toHtmlEscaped(), cssColour(look.link),
                       piece.mid(link.start, link.length()).toHtmlEscaped());
        at = link.end;
    }
    out += markedWords(piece.mid(at), search, look);
    return out;
}

} // namespace

QList<TextPiece> cutAtEmoji(const QString &text)
{
    QList<TextPiece> pieces;
    qsizetype at = 0;
    for (auto it = emojiPattern().globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedStart() > at)
            pieces << TextPiece { text.mid(at, match.capturedStart() - at), false, {} };
        const QString written = match.captured(0);
        QString id = match.captured(1);
        if (id.isEmpty())
            id = emojiMarkerIdFor(written).value_or(QString());
        pieces << TextPiece { written, true, id };
        at = match.capturedEnd();
    }
    if (at < text.size())
        pieces << TextPiece { text.mid(at), false, {} };
    return pieces;
}

QString emojiPieceText(const TextPiece &piece)
{
    // A typed emoji can carry a markerId as well, so the start of the text decides whether there
    // is a marker to turn into characters.
    if (piece.emoji && piece.text.startsWith(QLatin1String("[e:")))
        return emojiFromMarkerId(piece.markerId).value_or(piece.text);
    return piece.text;
}

QList<MarkedRange> searchMarks(const QString &words, const QString &search)
{
    QList<MarkedRange> out;
    const QString needle = search.trimmed().toLower();
    // An empty needle would be found again and again without moving `from` forward, and the loop
    // would never end.
    if (needle.isEmpty())
        return out;
    qsizetype from = 0;
    while (true) {
        const qsizetype found = words.indexOf(needle, from, Qt::CaseInsensitive);
        if (found < 0)
            break;
        out << MarkedRange { int(found), int(needle.size()) };
        from = found + needle.size();
    }
    return out;
}

bool isOpenableLink(const QString &address)
{
    const QUrl url(WordsAndLinks::addressOf(address), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().trimmed().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return url.path().contains(QLatin1Char('@'));
    return false;
}

QString bodyRichText(const QString &text, const QString &search, const BodyLook &look)
{
    QString out;
    // Emoji go through markedWords with an empty search: escaped, but never marked. Each piece is
    // searched alone, so a phrase that runs across an emoji gets no mark.
    for (const TextPiece &piece : cutAtEmoji(text))
        out += piece.emoji ? markedWords(emojiPieceText(piece), {}, look) : linkedWords(piece.text, search, look);
    // Blanks and line breaks as the writer typed them.
    return QStringLiteral("<span style=\"white-space:pre-wrap\">%1</span>").arg(out);
}

} // namespace zelmor
