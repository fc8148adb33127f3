/*
 * Asks the update service over HTTP about this platform, version and build, and stores the answer
 * it gets in the preferences. When an exception ends that path, the stored answer is read back and
 * weighed against the running build instead. The caller therefore gets an answer either way, and
 * the exception goes no further than the log.
 */
#include "core/updates/app_update_check.h"

#include "build_settings.h"
#include "core/config/admin_origin.h"
#include "core/config/client_platform.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_http_policy.h"
#include "core/network/http_client.h"
#include "core/storage_services/shared_prefs_storage_service.h"

#include <QJsonDocument>
#include <QLoggingCategory>

namespace zelmor {

Q_LOGGING_CATEGORY(lcUpdateCheck, "zelmor.update")

AppUpdateCheck::AppUpdateCheck(SharedPrefsStorageService &prefs, Clock &clock, QString origin)
    : _prefs(prefs)
    , _clock(clock)
    , _origin(origin.isEmpty() ? makerAdminOrigin() : std::move(origin))
{ }

AppUpdateCheck::WhatWeAre AppUpdateCheck::whatWeAre()
{
    return whatWeAreFrom(QString::fromUtf8(build::appVersion));
}

AppUpdateCheck::WhatWeAre AppUpdateCheck::whatWeAreFrom(const QString &versionText)
{
    WhatWeAre we;
    we.platform = ClientPlatform::operatingSystem();
    // Splits at the first plus: "1.0.0+4" gives version "1.0.0" and build 4. Without a plus, or
    // with a build that is not a number, the build is 0.
    const qsizetype plus = versionText.indexOf(QLatin1Char('+'));
    we.version = (plus < 0 ? versionText : versionText.left(plus)).trimmed();
    if (plus >= 0) {
        bool ok = false;
        const qint64 build = versionText.mid(plus + 1).trimmed().toLongLong(&ok);
        we.build = ok ? build : 0;
    }
    return we;
}

QCoro::Task<AppUpdateAnswer> AppUpdateCheck::ask(bool asked)
{
    const WhatWeAre we = whatWeAre();
    try {
        HttpClientOptions options = CustomerHttpPolicy::baseOptions(_origin);
        options.connectTimeoutMs = connectTimeoutMs;
        options.receiveTimeoutMs = receiveTimeoutMs;
        options.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
        options.responseType = HttpResponseType::bytes;
        auto client = HttpClient::create(options);
        QVariantMap query { { QStringLiteral("platform"), we.platform }, { QStringLiteral("version"), we.version },
            { QStringLiteral("build"), QString::number(we.build) } };
        // The time goes along only when the user asked; otherwise the query has no "asked" key at
        // all.
        if (asked)
            query.insert(QStringLiteral("asked"), QString::number(_clock.nowUtc().toMSecsSinceEpoch()));
        const QString path = QStringLiteral("/api/v1/app/update");
        const HttpOptions perCall;
        const HttpResponse response = co_await client->get(path, query, perCall);
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        const AppUpdateAnswer answer = AppUpdateAnswer::fromServer(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
        // remember() swallows its own exceptions, so a failed write cannot land in the catch
        // blocks below and replace this fresh answer with an older one.
        co_await remember(answer);
        co_return answer;
    } catch (const std::exception &e) {
        qCInfo(lcUpdateCheck) << "Update check without an answer:" << e.what();
    } catch (...) {
        qCInfo(lcUpdateCheck) << "Update check without an answer";
    }
    // Reached only after an exception, since the path above returns its answer from inside the try
    // block.
    co_return whatWeWereToldLastTime(we);
}

// Takes the answer by value, so the coroutine frame holds its own copy while the writes are
// suspended. The time is written after the answer: if the first write throws, the old time stays
// beside the old answer.
QCoro::Task<> AppUpdateCheck::remember(AppUpdateAnswer answer)
{
    try {
        const QString text = answer.remembered();
        co_await _prefs.setStringValue(QString::fromLatin1(lastAnswerKey), text);
        const QString at = toIsoUtc(_clock.nowUtc());
        co_await _prefs.setStringValue(QString::fromLatin1(lastAnswerAtKey), at);
    } catch (...) {
        // Not remembering only costs the offline fallback.
    }
}

AppUpdateAnswer AppUpdateCheck::whatWeWereToldLastTime(const WhatWeAre &we) const
{
    // An empty version would compare as 0.0.0, and almost any remembered demand would look newer
    // than that. Without a known version, no old demand is applied.
    if (we.version.isEmpty())
        return {};
    const AppUpdateAnswer last
        = AppUpdateAnswer::fromRemembered(_prefs.getStringValue(QString::fromLatin1(lastAnswerKey)).value_or(QString()));
    return last.reconsideredFor(we.version, we.build);
}

} // namespace zelmor
