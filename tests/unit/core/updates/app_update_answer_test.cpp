/*
 * Checks how an update answer is read from the server's JSON, kept as text, measured against the
 * running build and turned into a gate. Malformed parts are dropped or left at their defaults and
 * do not raise an error, so several tests compare whole answers with an empty one to show that
 * nothing was set. The remembered text carries the update half alone, and reconsideredFor() drops
 * a demand that the running build already meets.
 */
#include "core/updates/app_update_answer.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Text that does not parse, or is not an object, gives an empty object here, so a slip in a test's
// JSON reads like {} and does not fail by itself.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

TEST(AppUpdateAnswer, versionsCompareByTheirFirstThreeNumbersThenTheBuild)
{
    struct Case
    {
        const char *version;
        qint64 build;
        const char *than;
        qint64 thanBuild;
        bool newer;
    };
    // A missing part counts as 0, so "1.2" equals "1.2.0" and builds 5 and 4 decide. The build
    // never outweighs the version: 1.9.9 with build 99 is still older than 1.10.0 with build 0.
    const Case cases[] = {
        { "1.2", 0, "1.2.0", 0, false }, // equal versions, equal builds
        { "1.2", 5, "1.2.0", 4, true }, // equal versions: the build decides
        { "1.10.0", 0, "1.9.9", 99, true }, // pieces are numbers, not text
        { "1.9.9", 99, "1.10.0", 0, false },
        { "v2.0.0", 0, "1.9.9", 0, true }, // a letter before the digits is skipped
        { "1.2.3.9", 0, "1.2.3.1", 0, false }, // a fourth part is ignored
        { "1.2.3rc4", 0, "1.2.3", 0, false }, // only the first run of digits counts
        { "", 1, "", 0, true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppUpdateAnswer::isNewer(QString::fromLatin1(c.version), c.build, QString::fromLatin1(c.than), c.thanBuild), c.newer)
            << c.version << "+" << c.build << " vs " << c.than << "+" << c.thanBuild;
}

TEST(AppUpdateAnswer, readsTheServiceReplyStrictly)
{
    // Two of the five downloads survive. The first is trimmed and the second, with no kind,
    // becomes a "file"; the third has no label, the fourth is blank once trimmed, and the last is
    // not an object.
    const AppUpdateAnswer answer = AppUpdateAnswer::fromServer(json(R"({"data": {
        "maintenance": {"on": true, "title": "Repairs", "message": "Soon", "back_by": "2026-01-15T15:30:00Z"},
        "update": {"needed": true, "must": "true", "version": "2.1.0", "build": "17", "notes": "Faster",
                   "downloads": [{"kind": "store", "label": " Store ", "url": " https://x.example/a "},
                                 {"label": "No kind", "url": "https://x.example/b"},
                                 {"kind": "file", "url": "https://x.example/c"},
                                 {"kind": "file", "label": "  ", "url": "https://x.example/d"},
                                 "not an object"]}}})"));
    EXPECT_TRUE(answer.maintenanceOn);
    EXPECT_EQ(answer.title, QStringLiteral("Repairs"));
    EXPECT_EQ(answer.message, QStringLiteral("Soon"));
    ASSERT_TRUE(answer.backBy.has_value());
    EXPECT_EQ(answer.backBy->toUTC(), QDateTime(QDate(2026, 1, 15), QTime(15, 30), Qt::UTC));
    EXPECT_TRUE(answer.updateNeeded);
    EXPECT_FALSE(answer.updateMust) << "only the JSON value true counts";
    // The build may come as text: "17" reads as 17, but "7b" further down gives 0, not 7.
    EXPECT_EQ(answer.build, 17);
    const QList<AppDownloadChoice> expected { { QStringLiteral("store"), QStringLiteral("Store"), QStringLiteral("https://x.example/a") },
        { QStringLiteral("file"), QStringLiteral("No kind"), QStringLiteral("https://x.example/b") } };
    EXPECT_EQ(answer.downloads, expected);
    // Maintenance closes the gate even though an update is needed as well.
    EXPECT_EQ(answer.gate(), AppGate::closed);

    // Shapes that say nothing: the empty answer, gate open.
    for (const char *body : { R"({})", R"({"data": []})", R"({"data": {"maintenance": "on", "update": 5}})" })
        EXPECT_EQ(AppUpdateAnswer::fromServer(json(body)), AppUpdateAnswer {}) << body;
    EXPECT_EQ(AppUpdateAnswer::fromServer(QJsonValue(QStringLiteral("text"))), AppUpdateAnswer {});

    // One bad field does not spoil the others: the unreadable time is left out, the build falls to
    // 0, and the numeric version still becomes the text "3".
    const AppUpdateAnswer odd = AppUpdateAnswer::fromServer(json(R"({"data": {"maintenance": {"back_by": "soon"},
        "update": {"build": "7b", "version": 3}}})"));
    EXPECT_FALSE(odd.backBy.has_value());
    EXPECT_EQ(odd.build, 0);
    EXPECT_EQ(odd.version, QStringLiteral("3"));
}

TEST(AppUpdateAnswer, remembersOnlyTheUpdateHalfInItsOwnKeyOrder)
{
    AppUpdateAnswer answer;
    answer.maintenanceOn = true;
    answer.title = QStringLiteral("Closed");
    answer.updateNeeded = true;
    answer.updateMust = true;
    answer.version = QStringLiteral("1.0.0");
    answer.build = 5;
    // The quotes have to come out escaped and the percent sign unchanged.
    answer.notes = QStringLiteral("Say \"hi\" 100%");
    answer.downloads = { { QStringLiteral("file"), QStringLiteral("Get it"), QStringLiteral("https://x.example/z") } };

    const QString text = answer.remembered();
    // The whole text is compared, so key order matters. QJsonObject sorts its keys and would put
    // "build" first.
    EXPECT_EQ(text,
        QStringLiteral(R"({"needed":true,"must":true,"version":"1.0.0","build":5,"notes":"Say \"hi\" 100%",)"
                       R"("downloads":[{"kind":"file","label":"Get it","url":"https://x.example/z"}]})"));

    const AppUpdateAnswer back = AppUpdateAnswer::fromRemembered(text);
    EXPECT_FALSE(back.maintenanceOn) << "maintenance is never remembered";
    EXPECT_TRUE(back.title.isEmpty());
    // The expected result is the original without its maintenance half. The message and return
    // time were never set, so they need no clearing.
    AppUpdateAnswer updateHalf = answer;
    updateHalf.maintenanceOn = false;
    updateHalf.title.clear();
    EXPECT_EQ(back, updateHalf);

    for (const QString &broken : { QString(), QStringLiteral("  "), QStringLiteral("{not json"), QStringLiteral("[1]") })
        EXPECT_EQ(AppUpdateAnswer::fromRemembered(broken), AppUpdateAnswer {}) << broken.toStdString();
}

TEST(AppUpdateAnswer, aDemandedUpdateStandsOnlyWhileTheRunningBuildIsOlder)
{
    AppUpdateAnswer must;
    must.updateNeeded = true;
    must.updateMust = true;
    must.version = QStringLiteral("1.0.0");
    must.build = 5;

    // The demand is for 1.0.0 build 5. Build 4 is older and must update, while build 5 already
    // meets it. Version 1.0.1 is newer even with build 0, and the answer comes back wholly empty,
    // version included.
    EXPECT_EQ(must.reconsideredFor(QStringLiteral("1.0.0"), 4).gate(), AppGate::mustUpdate);
    EXPECT_EQ(must.reconsideredFor(QStringLiteral("1.0.0"), 5).gate(), AppGate::open);
    EXPECT_EQ(must.reconsideredFor(QStringLiteral("1.0.1"), 0), AppUpdateAnswer {});

    AppUpdateAnswer nothingNeeded;
    nothingNeeded.version = QStringLiteral("9.9.9");
    nothingNeeded.notes = QStringLiteral("kept");
    // With no update needed the answer comes back unchanged, notes and all. Its 9.9.9 being newer
    // than the running 1.0.0 does not create a need.
    EXPECT_EQ(nothingNeeded.reconsideredFor(QStringLiteral("1.0.0"), 4), nothingNeeded);
}
