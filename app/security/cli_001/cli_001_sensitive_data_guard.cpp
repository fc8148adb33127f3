/*
 * Decides by fixed word lists and character rules whether keys, texts and paths may be stored or
 * sent, and turns free text into short tokens. The payload check walks nested JSON, testing keys
 * against one set of lists and strings against another, and throws at the first hit. The token
 * maker uses the same text test but answers with a fallback instead of throwing. The functions
 * keep no state, so they can be called in any order.
 */
#include "security/cli_001/cli_001_sensitive_data_guard.h"

#include "core/helper/errors/errors.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace zelmor {

namespace {

// Our own stack traces name QML sources as "qrc:/Zelmor/…" and C++ sources by ".cpp"; both
// mean a trace or a source path leaked into a value.
const QLatin1String sensitiveMarkers[] = {
    QLatin1String("authorization:"),
    QLatin1String("authorization="),
    QLatin1String("bearer "),
    QLatin1String("token="),
    QLatin1String("access_token"),
    QLatin1String("refresh_token"),
    QLatin1String("rtc_admission_token"),
    QLatin1String("password="),
    QLatin1String("secret="),
    QLatin1String("api_key"),
    QLatin1String("apikey="),
    QLatin1String("cookie="),
    QLatin1String("set-cookie"),
    QLatin1String("device_id="),
    QLatin1String("latitude="),
    QLatin1String("longitude="),
    QLatin1String("qrc:/zelmor/"),
    QLatin1String(".cpp"),
    QLatin1String("http://"),
    QLatin1String("https://"),
    QLatin1String("ws://"),
    QLatin1String("wss://"),
    QLatin1String("turn:"),
};
// The count is pinned, so adding or removing a marker stops the build until this number is changed
// too. Markers must be lower-case, because the text is lowered before the search.
static_assert(std::size(sensitiveMarkers) == 23);

// Compared whole against a key stripped to lower-case letters and digits, so entries must be
// spelled that way: "Device-ID" becomes "deviceid" and matches, while "deviceidhash" does not.
const QLatin1String forbiddenKeys[] = {
    QLatin1String("authorization"),
    QLatin1String("bearer"),
    QLatin1String("cookie"),
    QLatin1String("setcookie"),
    QLatin1String("headers"),
    QLatin1String("token"),
    QLatin1String("accesstoken"),
    QLatin1String("refreshtoken"),
    QLatin1String("sessiontoken"),
    QLatin1String("rtcadmissiontoken"),
    QLatin1String("credential"),
    QLatin1String("credentials"),
    QLatin1String("turncredential"),
    QLatin1String("turncredentials"),
    QLatin1String("turnpassword"),
    QLatin1String("password"),
    QLatin1String("secret"),
    QLatin1String("jwt"),
    QLatin1String("apikey"),
    QLatin1String("deviceid"),
    QLatin1String("customerid"),
    QLatin1String("userid"),
    QLatin1String("latitude"),
    QLatin1String("longitude"),
    QLatin1String("location"),
    QLatin1String("icecandidate"),
    QLatin1String("sdp"),
};

// Matched anywhere in the stripped key, so "pushTokenValue" is refused although no full entry
// names it.
const QLatin1String forbiddenParts[] = {
    QLatin1String("token"),
    QLatin1String("credential"),
    QLatin1String("password"),
    QLatin1String("secret"),
    QLatin1String("apikey"),
};

// Plain ASCII ranges on purpose: QChar's own letter test would also accept letters such as "é".
bool isAsciiLowerOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

} // namespace

bool Cli001SensitiveDataGuard::looksLikeSensitiveText(const QString &text)
{
    const QString lowered = text.trimmed().toLower();
    if (lowered.isEmpty())
        return false;
    // A plain substring search: "Bearer abc" matches, but the lone word "Bearer" does not, since
    // its marker ends in a space.
    for (const QLatin1String &marker : sensitiveMarkers) {
        if (lowered.contains(marker))
            return true;
    }
    return false;
}

bool Cli001SensitiveDataGuard::isForbiddenKey(const QString &key)
{
    QString cleaned;
    for (const QChar c : key.toLower()) {
        if (isAsciiLowerOrDigit(c))
            cleaned.append(c);
    }
    for (const QLatin1String &name : forbiddenKeys) {
        if (cleaned == name)
            return true;
    }
    for (const QLatin1String &part : forbiddenParts) {
        if (cleaned.contains(part))
            return true;
    }
    return false;
}

void Cli001SensitiveDataGuard::assertSafePayload(const QJsonValue &value, const QString &path)
{
    // Numbers, booleans and nulls pass by value; inside an object only their key can get them
    // refused.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The key is tested before its value, so a forbidden key is refused even when it holds
            // null or an empty string. The message names the path and key but not the value.
            if (isForbiddenKey(it.key()))
                throw FormatError(
                    QStringLiteral("Offline queue payload contains a sensitive field: ") + path + QLatin1Char('.') + it.key());
            assertSafePayload(it.value(), path + QLatin1Char('.') + it.key());
        }
    } else if (value.isArray()) {
        // Elements have no key of their own, so the index goes into the path, as in
        // "payload.items[0]".
        const QJsonArray list = value.toArray();
        for (qsizetype i = 0; i < list.size(); ++i)
            assertSafePayload(list.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
    } else if (value.isString()) {
        if (looksLikeSensitiveText(value.toString()))
            throw FormatError(QStringLiteral("Offline queue payload contains sensitive content: ") + path);
    }
}

bool Cli001SensitiveDataGuard::isSafeRelativeEndpoint(const QString &path)
{
    const QString trimmed = path.trimmed();
    // A leading "//" would make the next part a host instead of a path.
    if (!trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1String("//")))
        return false;
    if (trimmed.contains(QLatin1Char('\\')) || trimmed.contains(QLatin1String("://")))
        return false;
    // Encoded separators and dots are caught here because the split below sees only literal
    // slashes and dots. Lowering first makes "%2F" and "%2f" alike.
    const QString lowered = trimmed.toLower();
    if (lowered.contains(QLatin1String("%2f")) || lowered.contains(QLatin1String("%5c")) || lowered.contains(QLatin1String("%2e%2e")))
        return false;
    // Only a whole ".." segment is refused: "/a/../b" fails, "/a..b" passes this step.
    const QStringList segments = trimmed.split(QLatin1Char('/'));
    if (segments.contains(QStringLiteral("..")))
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && url.scheme().isEmpty() && url.authority().isEmpty();
}

QString Cli001SensitiveDataGuard::sanitizeClassificationToken(const QString &value, const QString &fallback, int maxLength)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || looksLikeSensitiveText(trimmed))
        return fallback;
    QString token;
    // "Peer LOST!!" becomes "peer_lost_" in this loop, and the trimming below leaves "peer_lost".
    // A text of symbols alone, such as "!!!", shrinks to nothing and gives the fallback.
    for (const QChar c : trimmed.toLower()) {
        const bool kept = isAsciiLowerOrDigit(c) || c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('-');
        const QChar next = kept ? c : QLatin1Char('_');
        // Runs of "_" fold into one.
        if (next == QLatin1Char('_') && token.endsWith(QLatin1Char('_')))
            continue;
        token.append(next);
    }
    while (token.startsWith(QLatin1Char('_')))
        token.remove(0, 1);
    while (token.endsWith(QLatin1Char('_')))
        token.chop(1);
    if (token.isEmpty())
        return fallback;
    // QString::left returns the whole string for a negative length, so the length is raised to 0
    // first. The cut comes after the trimming, so a shortened token may end in "_".
    return token.left(qMax(0, maxLength));
}

} // namespace zelmor
