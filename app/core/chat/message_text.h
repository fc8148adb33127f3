#pragma once

// The rules of a message's words on screen: where emoji are cut out of the text, which stretches
// the thread's search marks, which addresses are links, and the rich text that puts them
// together for the bubble's text view.
#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// One piece of a body cut at its emoji: words, or one emoji as written (a "[e:…]" marker or an
// emoji sequence) with the marker id that names it.
struct TextPiece
{
    QString text;
    bool emoji = false;
    QString markerId; // for an emoji: the marker's own id, else the id of the animated set, else empty
    bool operator==(const TextPiece &) const = default;
};

// Left to right; the text between emoji, and after the last, is a words piece (never empty).
QList<TextPiece> cutAtEmoji(const QString &text);
// What an emoji piece shows when it is not animated: a marker that names an emoji gives its
// characters, anything else the match as written.
QString emojiPieceText(const TextPiece &piece);

struct MarkedRange
{
    int start = 0;
    int length = 0;
    bool operator==(const MarkedRange &) const = default;
};
// The occurrences of the trimmed search text in `words`, ignoring case, left to right, never
// overlapping; none for a blank search.
QList<MarkedRange> searchMarks(const QString &words, const QString &search);

// Only web pages and mail open from a message: "http" and "https" with a host, "mailto" with an
// address. Any other scheme (file, javascript, an app's own) is words.
bool isOpenableLink(const QString &address);

struct BodyLook
{
    QColor link; // the link blue
    QColor mark; // the search mark's ground (the primary colour; its strength is applied here)
    bool currentMatch = false;
};
// The body as Qt rich text: escaped words, links as anchors in the link style, search marks in
// bold on the mark's ground (never inside a link), emoji as their characters.
QString bodyRichText(const QString &text, const QString &search, const BodyLook &look);

} // namespace zelmor
