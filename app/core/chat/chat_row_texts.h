#pragma once

// The short words of the conversation rows and avatars.
#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zelmor {

// "?" for a blank name; one word gives its first two characters, more words the first
// character of the first and of the last word; upper case.
QString initialsOf(const QString &name);
// A last message's time seen at `now` (both local): "09:05" today, a short weekday within six
// whole days, else "2024/03/07"; empty for no time.
QString relativeChatTime(const std::optional<QDateTime> &time, const QDateTime &now);
// A waiting or unread count as its pill reads it: the number, "99+" from 100 on.
QString countPill(int count);
// The second line of a private conversation row: a place's summary, "Photo" for a picture
// without words, else the previewed words; "You: " before the user's own.
QString conversationPreview(const QString &lastMessage, bool hasImage, bool fromMe);

// The icon and colour of a group conversation row; no colour means the theme's primary.
struct GroupRowLook
{
    QString icon;
    std::optional<QColor> colour;
    bool operator==(const GroupRowLook &) const = default;
};
// `scope` as the wire names it: "channel", "private", "team", "branch" or "group".
GroupRowLook groupRowLook(const QString &scope, const QString &iconWord, const QString &colourWord);

} // namespace zelmor
