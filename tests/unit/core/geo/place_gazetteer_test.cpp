/*
 * Checks a place list that is read from a JSON file and searched by name. Loading and ranking
 * tests write a small list to a temporary directory, await ensureLoaded and then look at what was
 * kept and in which order search returns it. A gazetteer loads once and finds nothing before that,
 * so the load has to come first. The last test does the same with the shared instance and its
 * shipped list.
 */
#include "core/geo/place_gazetteer.h"

#include "coro_test.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::runUntilDone;

namespace {

// Opening for writing empties an existing file, so a second call in the same directory replaces
// the list. The file closes when the function returns, which puts the whole content on disk before
// a gazetteer reads it.
QString writeList(const QTemporaryDir &dir, const QByteArray &json)
{
    const QString path = dir.filePath(QStringLiteral("places.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(json);
    return path;
}

// Keeps the order of the results, which is what the ranking cases compare.
QStringList names(const QList<GazetteerPlace> &places)
{
    QStringList out;
    for (const auto &place : places)
        out << place.name;
    return out;
}

// A small list where every ranking rule has a case that would come out differently without it.
const QByteArray sample = R"({"places": [
  {"n": "Niceville", "k": "city", "c": "United States", "la": 30.5, "lo": -86.4},
  {"n": "Nice", "k": "city", "p": "Provence", "c": "France", "la": 43.7, "lo": 7.26},
  {"n": "Georgia", "k": "city", "c": "United States", "la": 32.1, "lo": -83.1},
  {"n": "Georgia", "k": "country", "la": 41.7, "lo": 44.8},
  {"n": "Sakartvelo Town", "k": "city", "la": 1, "lo": 2},
  {"n": "Tbilisi", "k": "city", "a": "Georgia", "la": 41.69, "lo": 44.8},
  {"n": "Antarctica", "k": "continent", "la": -80, "lo": 0},
  {"n": "Arctic Bay", "k": "town", "la": 73, "lo": -85},
  {"n": "Texted", "k": "city", "la": "12.5", "lo": 3},
  {"n": "Bad lat", "k": "city", "la": "north", "lo": 3},
  {"n": "No lng", "k": "city", "la": 1},
  7, "skip me"
]})";

TEST(PlaceGazetteerTest, RanksByMatchThenKindThenLength)
{
    QTemporaryDir dir;
    PlaceGazetteer gazetteer(writeList(dir, sample));
    runUntilDone(gazetteer.ensureLoaded());
    struct Case
    {
        QString query;
        QStringList expected;
    };
    const QList<Case> cases {
        // Trimmed and lower-cased; a country before a city of the same name; an alias counts as
        // an exact match although the name does not match at all.
        { QStringLiteral("  GEORGIA "), { QStringLiteral("Georgia"), QStringLiteral("Georgia"), QStringLiteral("Tbilisi") } },
        // Contains-matches of cities: the shorter name first.
        { QStringLiteral("ice"), { QStringLiteral("Nice"), QStringLiteral("Niceville") } },
        // A prefix match of any kind (14) before a contains match of a continent (20).
        { QStringLiteral("arctic"), { QStringLiteral("Arctic Bay"), QStringLiteral("Antarctica") } },
        { QStringLiteral("   "), {} },
        { QStringLiteral("zzz"), {} },
    };
    // The whole list is compared, so an extra match fails just as a wrong order does.
    for (const auto &c : cases)
        EXPECT_EQ(names(gazetteer.search(c.query)), c.expected) << c.query.toStdString();
    const auto georgia = gazetteer.search(QStringLiteral("georgia"));
    ASSERT_EQ(georgia.size(), 3);
    // Both entries are called Georgia and look alike in the table above; only the kind shows that
    // the country came first.
    EXPECT_EQ(georgia[0].kind, QStringLiteral("country"));
}

TEST(PlaceGazetteerTest, LoadsNumericTextsAndSkipsUnusableCoordinates)
{
    QTemporaryDir dir;
    PlaceGazetteer gazetteer(writeList(dir, sample));
    runUntilDone(gazetteer.ensureLoaded());
    // The sample has 13 entries. The two that are not objects, the one with an unreadable latitude
    // and the one without a longitude drop out, which leaves 9.
    EXPECT_EQ(gazetteer.size(), 9);
    const auto texted = gazetteer.search(QStringLiteral("texted"));
    ASSERT_EQ(texted.size(), 1);
    // A number held as text is accepted here, as long as it parses.
    EXPECT_DOUBLE_EQ(texted[0].lat, 12.5);
    EXPECT_TRUE(gazetteer.search(QStringLiteral("bad lat")).isEmpty());
    EXPECT_TRUE(gazetteer.search(QStringLiteral("no lng")).isEmpty());
}

TEST(PlaceGazetteerTest, ABrokenOrMissingListLoadsEmptyOnce)
{
    QTemporaryDir dir;
    // Three ways to be unusable: text that does not parse, places held as an object instead of a
    // list, and a bare number. None may throw, and each leaves the gazetteer loaded with nothing
    // in it.
    for (const QByteArray &broken : { QByteArray("{not json"), QByteArray(R"({"places": {"n": 1}})"), QByteArray("42") }) {
        PlaceGazetteer gazetteer(writeList(dir, broken));
        runUntilDone(gazetteer.ensureLoaded());
        EXPECT_TRUE(gazetteer.isLoaded());
        EXPECT_EQ(gazetteer.size(), 0) << broken.toStdString();
    }
    // No file of this name exists yet, and its absence is handled like a broken list.
    PlaceGazetteer missing(dir.filePath(QStringLiteral("nowhere.json")));
    runUntilDone(missing.ensureLoaded());
    EXPECT_TRUE(missing.isLoaded());
    // Loaded is final: a list that appears later is not read.
    const QString sampleFile = writeList(dir, sample);
    // The copy puts a good list at the very path that was missing. If ensureLoaded tried again,
    // "nice" would be found below.
    QFile::copy(sampleFile, dir.filePath(QStringLiteral("nowhere.json")));
    runUntilDone(missing.ensureLoaded());
    EXPECT_TRUE(missing.search(QStringLiteral("nice")).isEmpty());
    // Nothing is found before the first load.
    PlaceGazetteer notYet(sampleFile);
    // search() does not start a load by itself; it answers with an empty list.
    EXPECT_TRUE(notYet.search(QStringLiteral("nice")).isEmpty());
}

TEST(PlaceGazetteerTest, SubtitlesByKind)
{
    // Fills only the three fields that the expected subtitles are about and leaves the rest at
    // their defaults.
    const auto place = [](const char *kind, const char *country, const char *province) {
        GazetteerPlace p;
        p.kind = QString::fromUtf8(kind);
        p.country = QString::fromUtf8(country);
        p.province = QString::fromUtf8(province);
        return p.subtitle();
    };
    EXPECT_EQ(place("continent", "", ""), QStringLiteral("Continent"));
    // A country ignores both other fields, even when they are filled.
    EXPECT_EQ(place("country", "x", "y"), QStringLiteral("Country"));
    EXPECT_EQ(place("province", "Spain", ""), QStringLiteral("Province · Spain"));
    // The separator appears only between two parts, so a province without a country stands alone.
    EXPECT_EQ(place("province", "", ""), QStringLiteral("Province"));
    // A city shows province and country, then the country alone, and falls back to its kind only
    // when it has neither.
    EXPECT_EQ(place("city", "Spain", "Catalonia"), QStringLiteral("Catalonia · Spain"));
    EXPECT_EQ(place("city", "France", ""), QStringLiteral("France"));
    EXPECT_EQ(place("city", "", ""), QStringLiteral("City"));
    // A kind outside the known ones gives an empty subtitle although a country is present.
    EXPECT_EQ(place("village", "France", "x"), QString());
}

TEST(PlaceGazetteerTest, TheShippedListFindsCountriesAndCities)
{
    // Loaded once for the whole process, so its content stays in place for later users of the
    // instance.
    auto &shipped = PlaceGazetteer::instance();
    // Some 25 000 places parsed under the sanitizers: far slower than a release build, more so under load.
    runUntilDone(shipped.ensureLoaded(), 60'000);
    ASSERT_GT(shipped.size(), 1000);
    const auto france = shipped.search(QStringLiteral("France"));
    ASSERT_FALSE(france.isEmpty());
    // The country has to come ahead of any other place whose name merely contains the word.
    EXPECT_EQ(france[0].kind, QStringLiteral("country"));
    const auto paris = shipped.search(QStringLiteral("paris"));
    ASSERT_FALSE(paris.isEmpty());
    EXPECT_EQ(paris[0].country, QStringLiteral("France"));
    // Together with the country this tells the capital from namesakes elsewhere; 0.1 degree of
    // latitude is about 11 km.
    EXPECT_NEAR(paris[0].lat, 48.85, 0.1);
}

} // namespace
