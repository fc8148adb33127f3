#include "core/updates/app_update_answer.h"

#include "core/helper/iso_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace zelmor {

namespace {

// The value as text the way the service's other clients print it; absent and null are empty.
QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::abs(d) < 9.007199254740992e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

qint64 integerOf(const QJsonValue &value)
{
    bool ok = false;
    const qint64 n = textForm(value).toLongLong(&ok);
    return ok ? n : 0;
}

void readUpdate(AppUpdateAnswer &answer, const QJsonObject &update)
{
    answer.updateNeeded = update.value(QLatin1String("needed")) == QJsonValue(true);
    answer.updateMust = update.value(QLatin1String("must")) == QJsonValue(true);
    answer.version = textForm(update.value(QLatin1String("version")));
    answer.build = integerOf(update.value(QLatin1String("build")));
    answer.notes = textForm(update.value(QLatin1String("notes")));
    const QJsonValue downloads = update.value(QLatin1String("downloads"));
    if (downloads.isArray()) {
        for (const QJsonValue &entry : downloads.toArray()) {
            if (auto choice = AppDownloadChoice::fromJson(entry))
                answer.downloads.append(*choice);
        }
    }
}

// One JSON value as text (QJsonDocument only writes arrays and objects).
QString jsonText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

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
    const QString url = textForm(object.value(QLatin1String("url"))).trimmed();
    const QString label = textForm(object.value(QLatin1String("label"))).trimmed();
    if (url.isEmpty() || label.isEmpty())
        return std::nullopt;
    const QJsonValue kind = object.value(QLatin1String("kind"));
    return AppDownloadChoice { kind.isUndefined() || kind.isNull() ? QStringLiteral("file") : textForm(kind), label, url };
}

QJsonObject AppDownloadChoice::toJson() const
{
    return { { QStringLiteral("kind"), kind }, { QStringLiteral("label"), label }, { QStringLiteral("url"), url } };
}

AppUpdateAnswer AppUpdateAnswer::fromServer(const QJsonValue &body)
{
    AppUpdateAnswer answer;
    const QJsonValue data = body.toObject().value(QLatin1String("data"));
    if (!body.isObject() || !data.isObject())
        return answer;
    const QJsonValue maintenance = data.toObject().value(QLatin1String("maintenance"));
    if (maintenance.isObject()) {
        const QJsonObject m = maintenance.toObject();
        answer.maintenanceOn = m.value(QLatin1String("on")) == QJsonValue(true);
        answer.title = textForm(m.value(QLatin1String("title")));
        answer.message = textForm(m.value(QLatin1String("message")));
        const QJsonValue backBy = m.value(QLatin1String("back_by"));
        if (!backBy.isUndefined() && !backBy.isNull())
            answer.backBy = parseIsoDateTime(textForm(backBy));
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
    return QStringLiteral("{\"needed\":%1,\"must\":%2,\"version\":%3,\"build\":%4,\"notes\":%5,\"downloads\":[%6]}")
        .arg(jsonText(updateNeeded), jsonText(updateMust), jsonText(version), QString::number(build), jsonText(notes),
            items.join(QLatin1Char(',')));
}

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
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return build > thanBuild;
}

} // namespace zelmor
