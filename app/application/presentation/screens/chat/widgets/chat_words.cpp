/*
 * Gives the chat views their display texts and looks by passing message bodies, names, times and
 * group words to core functions. The methods use no state of the object; what they add is small,
 * such as fallbacks for a missing time or colour and the current moment for relative times.
 */
#include "application/presentation/screens/chat/widgets/chat_words.h"

#include "core/chat/chat_row_texts.h"
#include "core/chat/message_bodies.h"
#include "core/chat/message_text.h"
#include "core/helper/initial_of.h"
#include "core/navigation/outside_links.h"

namespace zelmor {

QString ChatWords::richBody(const QString &text, const QString &search, bool currentMatch, const QColor &primary)
{
    return bodyRichText(text, search, BodyLook { QColor::fromRgba(0xFF6FB2FF), primary, currentMatch });
}

bool ChatWords::openLink(const QString &address)
{
    return openTheLink(address);
}

bool ChatWords::rightToLeft(const QString &text)
{
    return chatTextDirection(text) == Qt::RightToLeft;
}

QString ChatWords::initials(const QString &name)
{
    return initialsOf(name);
}

QString ChatWords::initial(const QString &name)
{
    return initialOf(name);
}

QString ChatWords::rowTime(const QDateTime &time)
{
    // An invalid QDateTime counts as no time and goes on as nullopt.
    return relativeChatTime(time.isValid() ? std::optional(time) : std::nullopt, QDateTime::currentDateTime());
}

QString ChatWords::countPill(int count)
{
    // Without the namespace the name would find this method, which would call itself.
    return zelmor::countPill(count);
}

QString ChatWords::conversationPreview(const QString &lastMessage, bool hasImage, bool fromMe)
{
    return zelmor::conversationPreview(lastMessage, hasImage, fromMe);
}

QVariantMap ChatWords::groupLook(const QString &scope, const QString &iconWord, const QString &colourWord, const QColor &primary)
{
    const GroupRowLook look = groupRowLook(scope, iconWord, colourWord);
    // A look without a colour of its own takes the primary colour.
    return { { QStringLiteral("icon"), look.icon }, { QStringLiteral("colour"), look.colour.value_or(primary) } };
}

} // namespace zelmor
