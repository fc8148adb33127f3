#pragma once

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace zelmor {

// Body markers the client recognises.
inline constexpr char16_t sosBodyMarker[] = u"ZELMOR-SOS";
inline constexpr char16_t placeBodyMarker[] = u"ZELMOR-LOCATION";
inline constexpr char16_t contactBodyMarker[] = u"ZELMOR-CONTACT";

// The body, after any leading blanks, starts with the marker.
bool bodyStartsWith(const QString &body, const QString &marker);

// The one line shown for a body: "Asked for help" for a call for help, emoji markers as emoji.
QString chatMessagePreview(const QString &text);
// The emoji whose code points (hexadecimal, joined by "_") the id names, when it is one.
std::optional<QString> emojiFromMarkerId(const QString &id);
// The marker id of an emoji that the animated set knows.
std::optional<QString> emojiMarkerIdFor(const QString &emoji);
// The emoji the thread can show animated, by marker id. Empty until an animation set is shipped;
// tests and the emoji panel fill it.
QSet<QString> &animatedEmojiIds();

// The first Latin letter makes it left-to-right, the first Hebrew or Arabic letter right-to-left.
Qt::LayoutDirection chatTextDirection(const QString &text);

struct LinkInWords
{
    int start = 0;
    int end = 0; // exclusive
    QString address;
    [[nodiscard]] int length() const { return end - start; }
    bool operator==(const LinkInWords &) const = default;
};

class WordsAndLinks
{
public:
    static QList<LinkInWords> spansIn(const QString &text);
    static std::optional<QString> firstIn(const QString &text);
    // Trimmed, with "https://" before a "www." start.
    static QString addressOf(const QString &text);
};

// The colour and the icon (a Material icon name) of a named chat's words.
std::optional<QColor> chatColourFor(const QString &word);
std::optional<QString> chatSymbolFor(const QString &word);

} // namespace zelmor
