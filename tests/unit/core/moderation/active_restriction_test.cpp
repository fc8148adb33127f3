/*
 * Checks how a restriction record is parsed from a decoded JSON value, when it counts as ended,
 * and how the store around it keeps, announces and serialises the current one. Records come from
 * fromJson or are filled in by hand, then go through update, which emits changed when the stored
 * value differs. Time comes from a virtual clock where an end must pass during the test, and from
 * an explicit argument in the plain expiry test. The last test carries one record through encode
 * and restore into a second store.
 */
#include "core/moderation/active_restriction.h"

#include "core/helper/errors/errors.h"
#include "core/time/clock.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace zelmor;

namespace {

// Text that does not parse gives an invalid QVariant instead of an error, so a typo in a test's
// JSON shows up as a failed parse of the restriction.
QVariant json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).toVariant();
}

} // namespace

TEST(ActiveRestriction, ReadsTheSyncObject)
{
    // The id arrives as text and still becomes the number 42, while the text "true" does not make
    // the record permanent. An unreadable starts_at leaves that one field empty and does not
    // reject the record.
    const auto r = ActiveRestriction::fromJson(json(
        R"({"id":"42","level":"orange","reason":"Spam","permanent":"true","restricts":["talk","uploads"],
            "ends_at":"2026-01-15T13:00:00Z","starts_at":"not a time"})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, 42);
    EXPECT_EQ(r->label, QStringLiteral("orange")) << "the level stands in for a missing label";
    EXPECT_FALSE(r->permanent) << "only the boolean true counts";
    // "talk" has a plain wording, while "uploads" comes through as its own code.
    EXPECT_EQ(r->plainRestrictions(), (QStringList { QStringLiteral("talking on a channel"), QStringLiteral("uploads") }));
    EXPECT_FALSE(r->startsAt);
    ASSERT_TRUE(r->endsAt);
    EXPECT_EQ(r->endsAt->toUTC(), QDateTime(QDate(2026, 1, 15), QTime(13, 0), Qt::UTC));

    // An empty level, a missing level and a list in place of an object each give no record. A
    // restricts value of the wrong type throws instead, so callers have to handle both outcomes.
    EXPECT_FALSE(ActiveRestriction::fromJson(json(R"({"level":""})")));
    EXPECT_FALSE(ActiveRestriction::fromJson(json(R"({"label":"x"})")));
    EXPECT_FALSE(ActiveRestriction::fromJson(json(R"(["level"])")));
    EXPECT_THROW(ActiveRestriction::fromJson(json(R"({"level":"red","restricts":"talk"})")), TypeError);
}

TEST(ActiveRestriction, ExpiresOnlyWithAnEndInThePast)
{
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    ActiveRestriction r;
    r.level = QStringLiteral("red");
    EXPECT_FALSE(r.hasExpired(now)) << "no end";
    // One second in the past is enough to end it, and setting permanent afterwards overrides that
    // same end.
    r.endsAt = now.addSecs(-1);
    EXPECT_TRUE(r.hasExpired(now));
    r.permanent = true;
    EXPECT_FALSE(r.hasExpired(now)) << "permanent with a past end";
}

TEST(ActiveRestrictionStore, TellsListenersOnlyOfRealChanges)
{
    VirtualClock clock;
    ScopedClock scoped(clock);
    ActiveRestrictionStore store;
    QSignalSpy changes(&store, &ActiveRestrictionStore::changed);

    ActiveRestriction r;
    r.id = 7;
    r.level = QStringLiteral("orange");
    r.endsAt = clock.now().addSecs(600);
    store.update(r);
    EXPECT_EQ(changes.count(), 1);
    store.update(r);
    EXPECT_EQ(changes.count(), 1) << "the same record again";

    // Under the same id and level, a later end, permanence or new actions are changes: the card
    // must not hide at the old end while the restriction still runs.
    struct Case
    {
        const char *what;
        std::function<void(ActiveRestriction &)> change;
    };
    const Case cases[] = {
        { "a later end", [&](ActiveRestriction &x) { x.endsAt = clock.now().addSecs(7200); } },
        { "made permanent", [](ActiveRestriction &x) { x.permanent = true; } },
        { "more actions", [](ActiveRestriction &x) { x.restricts << QStringLiteral("calls"); } },
    };
    int expected = 1;
    // The changes pile up in r: from the second case on it also has the later end, and by the
    // third it is permanent too. Each update therefore differs from the stored record in one
    // field.
    for (const Case &c : cases) {
        c.change(r);
        store.update(r);
        EXPECT_EQ(changes.count(), ++expected) << c.what;
        EXPECT_EQ(store.value(), std::optional<ActiveRestriction>(r)) << c.what;
    }
    // An hour lies past the first end at 600 seconds and short of the later one at 7200.
    clock.advance(3600 * 1000);
    EXPECT_FALSE(store.value()->hasExpired()) << "the card still shows past the first end";
    r.level = QStringLiteral("red");
    store.update(r);
    EXPECT_EQ(changes.count(), ++expected);

    ActiveRestriction ended = r;
    ended.id = 8;
    ended.endsAt = clock.now().addSecs(-60);
    // The copy inherits permanent from the cases above, and a permanent record does not expire, so
    // the flag must be dropped for the past end to count.
    ended.permanent = false;
    store.update(ended);
    EXPECT_FALSE(store.value()) << "an ended restriction is stored as none";
    EXPECT_EQ(changes.count(), ++expected);
    // The store is already empty after the ended record, so clearing it again is no change.
    store.update(std::nullopt);
    EXPECT_EQ(changes.count(), expected);
    EXPECT_FALSE(store.encode());
}

TEST(ActiveRestrictionStore, EncodeAndRestoreRoundTrip)
{
    ActiveRestrictionStore store;
    store.update(ActiveRestriction::fromJson(json(
        R"({"id":3,"level":"red","label":"Suspended","reason":"Abuse","permanent":true,"restricts":["calls"],
            "ends_at":"2030-05-01T08:30:00+02:00","summary":"s"})")));
    const auto text = store.encode();
    ASSERT_TRUE(text);
    const QVariantMap stored = QJsonDocument::fromJson(text->toUtf8()).toVariant().toMap();
    // 08:30 at +02:00 is 06:30 UTC: the stored copy is normalised to UTC with milliseconds.
    EXPECT_EQ(stored.value("ends_at").toString(), QStringLiteral("2030-05-01T06:30:00.000Z"));
    EXPECT_TRUE(stored.value("starts_at").isNull());

    ActiveRestrictionStore other;
    other.restore(std::nullopt);
    other.restore(QString());
    other.restore(QStringLiteral("{not json"));
    // Valid JSON with a wrong restricts type makes fromJson throw, so restore has to absorb that
    // as well as text that does not parse.
    other.restore(QStringLiteral(R"({"level":"red","restricts":5})"));
    EXPECT_FALSE(other.value()) << "unreadable copies are ignored";
    other.restore(text);
    ASSERT_TRUE(other.value());
    EXPECT_EQ(other.value()->label, QStringLiteral("Suspended"));
    EXPECT_EQ(other.value()->restricts, QStringList { QStringLiteral("calls") });
    // Encoding the restored record gives the same text, so nothing is lost or reformatted on the
    // way.
    EXPECT_EQ(other.encode(), text);
}
