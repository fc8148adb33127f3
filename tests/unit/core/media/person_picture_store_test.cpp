// The picture store's address and version rules: which address is fetched, what a version change
// drops and wakes, and what counts as a drawing.

#include "core/media/person_picture_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// The person id comes straight after this prefix, so the tests append an id and a query, as in
// 42?token=t.
const QString base = QStringLiteral("https://panel.example/api/customer/v1/profile/avatar/");

TEST(PersonPictureStore, FetchesTheFreshestAddressWithTheTokenUntouched)
{
    VirtualClock clock;
    PersonPictureStore store(clock);
    // The token carries %2B and %3D. Decoding and re-encoding the query could turn them into + and
    // =, so whole addresses are compared rather than their parts.
    const QString address = base + QStringLiteral("42?token=ab%2Bc_d-e%3D&v=1000");
    EXPECT_EQ(store.freshestAddress(address), address) << "no version known";
    store.movedTo(42, 5000);
    EXPECT_EQ(store.freshestAddress(address), base + QStringLiteral("42?token=ab%2Bc_d-e%3D&v=5000"));
    EXPECT_EQ(store.freshestAddress(base + QStringLiteral("42?token=t")), base + QStringLiteral("42?token=t&v=5000"));
    // A v that is not a number is replaced where it stands; a second v added behind it would fail
    // the comparison.
    EXPECT_EQ(store.freshestAddress(base + QStringLiteral("42?token=t&v=x")), base + QStringLiteral("42?token=t&v=5000"));

    PersonPictureStore older(clock);
    // The known 800 is below the 1000 already in the address, so the address keeps its own
    // version.
    older.movedTo(42, 800);
    EXPECT_EQ(older.freshestAddress(address), address);

    const QString elsewhere = QStringLiteral("https://cdn.example/pictures/42.png?v=1");
    EXPECT_EQ(store.freshestAddress(elsewhere), elsewhere) << "not an avatar address";
}

TEST(PersonPictureStore, VersionsOnlyRiseAndWakeTheViews)
{
    VirtualClock clock;
    PersonPictureStore store(clock);
    QSignalSpy woken(&store, &PersonPictureStore::changesChanged);
    store.movedTo(42, 6000);
    // Of these five calls just the first has an effect: 5000 is lower, the second 6000 is equal,
    // and the ids 0 and -3 are not positive. One signal is therefore expected.
    store.movedTo(42, 5000);
    store.movedTo(42, 6000);
    store.movedTo(0, 9000);
    store.movedTo(-3, 9000);
    EXPECT_EQ(woken.count(), 1);
    EXPECT_EQ(store.stampFor(42), 6000);
    EXPECT_EQ(store.changes(), 1);

    store.learnVersion(7, 0);
    store.learnVersion(7, -5);
    EXPECT_EQ(store.stampFor(7), 0);
    // learnVersion takes seconds while the stamp is in milliseconds, so 1600 becomes 1,600,000.
    // movedTo stores its number unscaled.
    store.learnVersion(7, 1600);
    EXPECT_EQ(store.stampFor(7), 1'600'000);

    store.somebodyChangedTheirPicture(7);
    EXPECT_EQ(store.stampFor(7), clock.now().toMSecsSinceEpoch());
    // The three signals come from movedTo(42, 6000), learnVersion(7, 1600) and the change just
    // reported.
    EXPECT_EQ(woken.count(), 3);
}

TEST(PersonPictureStore, AddressFormsAndDrawings)
{
    EXPECT_EQ(personIdIn(base + QStringLiteral("42?token=t&v=1")), 42);
    EXPECT_EQ(personIdIn(QStringLiteral("https://x.example/avatar/17/large.png")), 17);
    // An avatar address without a number gives 0, the same answer as an address of another kind.
    EXPECT_EQ(personIdIn(QStringLiteral("https://x.example/avatar/me?v=1")), 0);
    EXPECT_EQ(personIdIn(QStringLiteral("https://x.example/pictures/17")), 0);
    EXPECT_EQ(personIdIn(QStringLiteral("not an address")), 0);

    // The token never makes a key: the same picture under two tokens is one picture.
    EXPECT_EQ(PersonPictureStore::keyOf(base + QStringLiteral("42?token=one&v=1")),
        PersonPictureStore::keyOf(base + QStringLiteral("42?token=two&v=1")));
    EXPECT_FALSE(PersonPictureStore::keyOf(base + QStringLiteral("42?token=secret&v=1")).contains(QStringLiteral("secret")));

    EXPECT_TRUE(looksLikeADrawing(QByteArray("<?xml version=\"1.0\"?>\n<!-- drawn -->\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>")));
    EXPECT_FALSE(looksLikeADrawing(QByteArray(300, ' ') + "<svg/>")) << "only the first 256 bytes are looked at";
    EXPECT_FALSE(looksLikeADrawing(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0')));
}

} // namespace
