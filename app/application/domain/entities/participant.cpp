/*
 * Reads a participant out of loosely shaped JSON and writes a smaller JSON form back.
 * Participant::fromJson accepts snake_case and camelCase spellings of its keys and leaves the
 * account id and the picture to readAccountId and readAvatar, which try a list of keys in order.
 * toJson writes only identity fields, so the hand, mute, whisper and link values do not survive a
 * trip through it.
 */
#include "application/domain/entities/participant.h"

#include "core/helper/variant_kinds.h"

#include "core/helper/wire_reading.h"

#include <cmath>
#include <limits>

namespace zelmor {

namespace {

std::optional<qint64> positiveWholeNumber(const QVariant &value)
{
    // Unsigned values are compared while still unsigned: 2^63 does not fit qint64 and would turn
    // negative if narrowed first.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong number = value.toULongLong();
        if (number == 0 || number > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    if (isIntegerType(value)) {
        const qint64 number = value.toLongLong();
        return number > 0 ? std::optional<qint64>(number) : std::nullopt;
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // 42.0 gives 42 and 42.5 gives none. The bound 9.2e18 lies just below 2^63, so the cast
        // that follows stays in range.
        const double number = value.toDouble();
        // 2^63 and above does not fit; reals that big are no ids anyway.
        if (!std::isfinite(number) || number < 1 || number >= 9.2e18 || std::trunc(number) != number)
            return std::nullopt;
        return qint64(number);
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // toLongLong alone would take a sign, so only ASCII digits may pass: " 42 " was trimmed and
    // gives 42, "+42" gives none.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // A run of digits too long for qint64 clears ok, and "0" fails the test for a positive number.
    const qint64 number = text.toLongLong(&ok, 10);
    return ok && number > 0 ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

std::optional<qint64> readAccountId(const QVariantMap &json)
{
    // An unusable value does not end the search: account_id 0 with user_id "17" gives 17.
    for (const char *key : { "account_id", "accountId", "user_id", "userId" }) {
        if (auto id = positiveWholeNumber(json.value(QLatin1String(key))))
            return id;
    }
    return std::nullopt;
}

std::optional<QString> readAvatar(const QVariantMap &json)
{
    for (const char *key : { "avatar_url", "avatarUrl", "avatar", "profile_image", "profileImage", "profile_photo", "profilePhoto",
             "photo_url", "photoUrl", "image" }) {
        // Trimming comes before the test, so a value of spaces only passes the turn to the next
        // key.
        const QString found = wire::textOrEmpty(json.value(QLatin1String(key))).trimmed();
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

Participant Participant::fromJson(const QVariantMap &json)
{
    Participant p;
    p.socketId = wire::text(wire::firstOf(json, QStringLiteral("socket_id"), QStringLiteral("socketId")));
    p.name = wire::text(json.value(QStringLiteral("name")));
    p.avatarUrl = readAvatar(json);
    p.accountId = readAccountId(json);
    p.handRaised = wire::trueOnly(wire::firstOf(json, QStringLiteral("hand_raised"), QStringLiteral("handRaised")));
    p.audioMuted = wire::trueOnly(wire::firstOf(json, QStringLiteral("audio_muted"), QStringLiteral("audioMuted")));
    p.whisperClosed = wire::trueOnly(wire::firstOf(json, QStringLiteral("whisper_closed"), QStringLiteral("whisperClosed")));
    p.linkQuality = wire::textOrEmpty(wire::firstOf(json, QStringLiteral("link_quality"), QStringLiteral("linkQuality")));
    p.linkProtocol = wire::textOrEmpty(wire::firstOf(json, QStringLiteral("link_protocol"), QStringLiteral("linkProtocol")));
    return p;
}

namespace {
// An absent text becomes an invalid QVariant, which lets toJson keep the key in place.
QVariant orNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}
} // namespace

OrderedJson Participant::toJson() const
{
    OrderedJson json { { QStringLiteral("socket_id"), orNull(socketId) }, { QStringLiteral("name"), orNull(name) } };
    if (accountId)
        json.append({ QStringLiteral("user_id"), *accountId });
    if (avatarUrl)
        json.append({ QStringLiteral("avatar_url"), *avatarUrl });
    return json;
}

Participant Participant::copyWith(std::optional<bool> audioMuted, std::optional<bool> whisperClosed, std::optional<QString> linkQuality,
    std::optional<QString> linkProtocol) const
{
    // Only nullopt means "keep": a given false or an empty string overwrites the copied value.
    Participant copy = *this;
    if (audioMuted)
        copy.audioMuted = *audioMuted;
    if (whisperClosed)
        copy.whisperClosed = *whisperClosed;
    if (linkQuality)
        copy.linkQuality = *linkQuality;
    if (linkProtocol)
        copy.linkProtocol = *linkProtocol;
    return copy;
}

} // namespace zelmor
