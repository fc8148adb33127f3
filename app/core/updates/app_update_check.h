#pragma once

#include "core/time/clock.h"
#include "core/updates/app_update_answer.h"

#include <QCoroTask>
#include <QString>

namespace zelmor {

class SharedPrefsStorageService;

// Asks the maker's update service whether this version may run, and remembers the reply so that
// an app without a connection still applies a demanded update. Made for each question.
class AppUpdateCheck
{
public:
    static constexpr const char *lastAnswerKey = "app_update_last_answer";
    static constexpr const char *lastAnswerAtKey = "app_update_last_answer_at";
    static constexpr qint64 connectTimeoutMs = 6'000;
    static constexpr qint64 receiveTimeoutMs = 6'000;

    struct WhatWeAre
    {
        QString platform;
        QString version;
        qint64 build = 0;
    };

    explicit AppUpdateCheck(SharedPrefsStorageService &prefs, Clock &clock = Clock::instance(), QString origin = {});

    // Never fails: without a usable reply, the remembered answer reconsidered for this build.
    // `asked`: the user asked again (the service sees when).
    QCoro::Task<AppUpdateAnswer> ask(bool asked);

    // This build: the operating-system word and the version text "1.0.0+4" split into its parts.
    static WhatWeAre whatWeAre();
    static WhatWeAre whatWeAreFrom(const QString &versionText);

private:
    QCoro::Task<> remember(AppUpdateAnswer answer);
    [[nodiscard]] AppUpdateAnswer whatWeWereToldLastTime(const WhatWeAre &we) const;

    SharedPrefsStorageService &_prefs;
    Clock &_clock;
    QString _origin;
};

} // namespace zelmor
