/*
 * Turns a service reply, or text kept from an earlier reply, into an AppUpdateAnswer, and writes
 * the update half of one back to text. Both readers start from the empty answer and fill in what
 * they can read, so malformed input leaves the defaults, which keep the gate open. They share one
 * reader for the update half, so the written text has to use the same keys as the reply. An answer
 * read back is then weighed against the running version and build, which can reduce it to the
 * empty answer.
 */
#include "core/updates/app_update_answer.h"

#include "core/helper/iso_time.h"
#include "core/helper/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace zelmor {

namespace {

// Reads the integer by way of its text. A missing value, text such as "4b" or a number too large
// for 64 bits gives 0.
qint64 integerOf(const QJsonValue &value)
{
    bool ok = false;
    const qint64 n = jsonValueText(value).value_or(QString()).toLongLong(&ok);
    return ok ? n : 0;
}

void readUpdate(AppUpdateAnswer &answer, const QJsonObject &update)
{
    // Only a JSON true sets these flags; the text "true" or the number 1 leaves them false.
    answer.updateNeeded = update.value(QLatin1String("needed")) == QJsonValue(true);
    answer.updateMust = update.value(QLatin1String("must")) == QJsonValue(true);
    answer.version = jsonValueText(update.value(QLatin1String("version"))).value_or(QString());
    answer.build = integerOf(update.value(QLatin1String("build")));
    answer.notes = jsonValueText(update.value(QLatin1String("notes"))).value_or(QString());
    const QJsonValue downloads = update.value(QLatin1String("downloads"));
    if (downloads.isArray()) {
        for (const QJsonValue &entry : downloads.toArray()) {
            // An entry without a usable url or label is skipped, and the others keep their order.
            if (auto choice = AppDownloadChoice::fromJson(entry))
                answer.downloads.append(*choice);
        }
    }
}

// One JSON value as text (QJsonDocument only writes arrays and objects).
QString jsonText(const QJsonValue &value)
{
    // The value is written inside a one-element array and the two brackets are cut off: the text
    // hi becomes ["hi"], then "hi" with its quotes and escapes intact.
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Takes the first run of digits from each of the first three dotted pieces; a piece that is
// missing, has no digits or overflows counts as 0. So "v2.1" gives 2, 1, 0 and "1.2.3-rc4" gives
// 1, 2, 3.
std::array<qint64, 3> versionParts(const QString &version)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QStringList pieces = version.trimmed().split(QLatin1Char('.'));
    std::array<qint64, 3> parts { 0, 0, 0 };
    for (int i = 0; i < 3 && i < pieces.size(); ++i) {
        const auto match = digits.match(pieces[i]);
        if (match.hasMatch()) {
            bool ok = false;
            const qint64 n = match.captured().toLongLong(&ok);
            parts[i] = ok ? n : 0;
        }
    }
    return parts;
}

} // namespace

std::optional<AppDownloadChoice> AppDownloadChoice::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QString url = jsonValueText(object.value(QLatin1String("url"))).value_or(QString()).trimmed();
    const QString label = jsonValueText(object.value(QLatin1String("label"))).value_or(QString()).trimmed();
    if (url.isEmpty() || label.isEmpty())
        return std::nullopt;
    const QJsonValue kind = object.value(QLatin1String("kind"));
    // The default covers an absent or null kind; a present kind that yields no text becomes an
    // empty string instead.
    return AppDownloadChoice { kind.isUndefined() || kind.isNull() ? QStringLiteral("file") : jsonValueText(kind).value_or(QString()),
        label, url };
}

QJsonObject AppDownloadChoice::toJson() const
{
    return { { QStringLiteral("kind"), kind }, { QStringLiteral("label"), label }, { QStringLiteral("url"), url } };
}

AppUpdateAnswer AppUpdateAnswer::fromServer(const QJsonValue &body)
{
    AppUpdateAnswer answer;
    const QJsonValue data = body.toObject().value(QLatin1String("data"));
    // toObject() gives an empty object for a value of another type, so looking up "data" before
    // this check does no harm.
    if (!body.isObject() || !data.isObject())
        return answer;
    const QJsonValue maintenance = data.toObject().value(QLatin1String("maintenance"));
    if (maintenance.isObject()) {
        const QJsonObject m = maintenance.toObject();
        answer.maintenanceOn = m.value(QLatin1String("on")) == QJsonValue(true);
        answer.title = jsonValueText(m.value(QLatin1String("title"))).value_or(QString());
        answer.message = jsonValueText(m.value(QLatin1String("message"))).value_or(QString());
        const QJsonValue backBy = m.value(QLatin1String("back_by"));
        if (!backBy.isUndefined() && !backBy.isNull())
            answer.backBy = parseIsoDateTime(jsonValueText(backBy).value_or(QString()));
    }
    const QJsonValue update = data.toObject().value(QLatin1String("update"));
    if (update.isObject())
        readUpdate(answer, update.toObject());
    return answer;
}

AppUpdateAnswer AppUpdateAnswer::fromRemembered(const QString &text)
{
    AppUpdateAnswer answer;
    if (text.trimmed().isEmpty())
        return answer;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return answer;
    // The stored text is the update object itself, without the "data" and "update" levels of a
    // reply, so the maintenance fields keep their defaults.
    readUpdate(answer, document.object());
    return answer;
}

QString AppUpdateAnswer::remembered() const
{
    // Written by hand: QJsonObject sorts its keys, and the stored form keeps its own order.
    QStringList items;
    for (const AppDownloadChoice &choice : downloads) {
        items << QStringLiteral("{\"kind\":%1,\"label\":%2,\"url\":%3}")
                     .arg(jsonText(choice.kind), jsonText(choice.label), jsonText(choice.url));
    }
    // The texts go through jsonText(), so quotes or line breaks in the notes cannot break the
    // JSON. One arg() call with all the strings fills the places in a single pass; chained calls
    // would also replace a "%1" that occurs inside the notes.
    return QStringLiteral("{\"needed\":%1,\"must\":%2,\"version\":%3,\"build\":%4,\"notes\":%5,\"downloads\":[%6]}")
        .arg(jsonText(updateNeeded), jsonText(updateMust), jsonText(version), QString::number(build), jsonText(notes),
            items.join(QLatin1Char(',')));
}

// An equal version and build is not newer, so once the named update is installed the demand falls
// away: 1.2.0 build 7 asked of a running 1.2.0 build 7 gives the empty answer.
AppUpdateAnswer AppUpdateAnswer::reconsideredFor(const QString &runningVersion, qint64 runningBuild) const
{
    if (!updateNeeded)
        return *this;
    if (isNewer(version, build, runningVersion, runningBuild))
        return *this;
    return {};
}

bool AppUpdateAnswer::isNewer(const QString &version, qint64 build, const QString &thanVersion, qint64 thanBuild)
{
    const auto a = versionParts(version);
    const auto b = versionParts(thanVersion);
    // The first differing part decides, compared as a number, so 1.10.0 is newer than 1.9.9 and
    // 2.0.0 build 1 is newer than 1.9.0 build 99. The build matters only when all three parts are
    // equal.
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return build > thanBuild;
}

} // namespace zelmor
