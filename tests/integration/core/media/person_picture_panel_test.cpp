// Avatars fetched from the simulated panel through the customer client: pictures and drawings,
// refusals, the bounded memory, shared downloads, late answers and reloads after a live change.

#include "core/live_state/live_state_service.h"
#include "core/media/live_picture_changes.h"
#include "core/media/person_picture_item.h"
#include "core/media/person_picture_store.h"

#include "../live_state/signed_in_panel.h"
#include "log_capture.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace zelmor::testing {
namespace {

// Signs in through the base fixture, then shares one picture store among a test's steps. addressOf
// builds on the token and ids that SetUp fills, so no address can be made before SetUp has run.
class PersonPictures : public SignedInPanel
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: the lines below use prefs, and the token they read is
        // the one its sign-in stored.
        SignedInPanel::SetUp();
        pictures.attach(prefs);
        // A missing token becomes an empty string here rather than a failed set-up; it would show
        // later, as refused reads.
        token = runUntilDone(prefs->getSecureStringValue(SessionKeys::apiToken)).value_or(QString());
        for (const auto &entry : runUntilDone(PanelFixture::state()).value(QStringLiteral("accounts")).toArray())
            ids.insert(
                entry.toObject().value(QStringLiteral("login")).toString(), entry.toObject().value(QStringLiteral("user_id")).toInteger());
    }
    // The number v is part of the address, so the same person under v=7 and v=100 makes two
    // separate entries in the store. A login missing from ids gives user id 0.
    QString addressOf(const QString &login, qint64 v = 0) const
    {
        QUrlQuery query;
        // Encoded before it goes into the query, because QUrlQuery leaves a plus sign as it stands
        // and a server may read that as a space. A "+" in the token therefore travels as %2B.
        query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
        query.addQueryItem(QStringLiteral("v"), QString::number(v));
        return PanelFixture::info().apiBase + QStringLiteral("/profile/avatar/") + QString::number(ids.value(login)) + QLatin1Char('?')
            + query.query(QUrl::FullyEncoded);
    }
    static qint64 setAvatar(const QString &login, const QString &kind)
    {
        return runUntilDone(PanelFixture::control("POST", QStringLiteral("/chat/avatars"), { { "login", login }, { "kind", kind } }))
            .toObject()
            .value(QStringLiteral("version"))
            .toInteger();
    }
    // Counts over the panel's whole request log, so a test that expects an exact number has to
    // clear the log first.
    static int avatarRequests()
    {
        int n = 0;
        for (const auto &entry : runUntilDone(PanelFixture::requestLog()))
            n += entry.toObject().value(QStringLiteral("path")).toString().contains(QStringLiteral("/profile/avatar/"));
        return n;
    }

    PersonPictureStore pictures { clock };
    // Set by the live change test alone. Declared after the store, so this reference is released
    // before the store is destroyed.
    std::shared_ptr<LiveStateService> changes;
    QString token;
    QHash<QString, qint64> ids;
};

TEST_F(PersonPictures, PicturesAndDrawingsComeAndOversizedOnesAreRefused)
{
    // Listens from the first read on, so that the closing loop also sees what the refused and
    // failed reads wrote.
    LogCapture log("zelmor.pictures");
    const auto png = runUntilDone(pictures.read(addressOf("operator")));
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_FALSE(looksLikeADrawing(*png));
    EXPECT_TRUE(pictures.holds(addressOf("operator")));

    setAvatar("field.agent", "svg");
    const auto svg = runUntilDone(pictures.read(addressOf("field.agent", 1)));
    ASSERT_TRUE(svg);
    EXPECT_TRUE(looksLikeADrawing(*svg));

    // From here each change of the chief's picture is read under a new v (2, 3, 4), so an answer
    // cannot come from an earlier entry.
    setAvatar("chief", "huge_svg");
    EXPECT_EQ(runUntilDone(pictures.read(addressOf("chief", 2))), std::nullopt) << "a drawing over 1 MB";
    setAvatar("chief", "huge_png");
    EXPECT_EQ(runUntilDone(pictures.read(addressOf("chief", 3))), std::nullopt) << "a 10 MB picture";
    setAvatar("chief", "none");
    EXPECT_EQ(runUntilDone(pictures.read(addressOf("chief", 4))), std::nullopt) << "404";
    EXPECT_FALSE(pictures.holds(addressOf("chief", 4)));
    // The address with v=4 has just failed with a 404. Reading the very same address again shows
    // that a failure leaves no entry that would block a later success.
    setAvatar("chief", "png");
    EXPECT_TRUE(runUntilDone(pictures.read(addressOf("chief", 4)))) << "a failure is not remembered";

    // Cleartext to another host is refused before anything is sent.
    EXPECT_EQ(runUntilDone(pictures.read(QStringLiteral("http://pictures.example/profile/avatar/5?token=") + token)), std::nullopt);

    // The token is part of the address, so a log line that quoted an address would give the
    // session away.
    for (const auto &line : log.lines()) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("/profile/avatar"))) << line.toStdString();
    }
}

TEST_F(PersonPictures, OneDownloadPerAddressAndAtMost120Held)
{
    runUntilDone(PanelFixture::control("DELETE", QStringLiteral("/requests")));
    // Both reads are started before either is waited for, so the second arrives while the first is
    // still under way and has to join it.
    auto a = begin(pictures.read(addressOf("operator", 7)));
    auto b = begin(pictures.read(addressOf("operator", 7)));
    EXPECT_TRUE(runUntilDone(a));
    EXPECT_TRUE(runUntilDone(b));
    EXPECT_EQ(avatarRequests(), 1);
    EXPECT_TRUE(runUntilDone(pictures.read(addressOf("operator", 7))));
    EXPECT_EQ(avatarRequests(), 1) << "a held picture is not fetched again";

    // With a capacity of 120, v runs from 100 to 219. Together with the entry for v=7 that makes
    // 121 addresses, one too many, so the earliest has to leave.
    for (int v = 100; v < 100 + PersonPictureStore::capacity; ++v)
        ASSERT_TRUE(runUntilDone(pictures.read(addressOf("operator", v))));
    EXPECT_EQ(pictures.held(), PersonPictureStore::capacity);
    EXPECT_FALSE(pictures.holds(addressOf("operator", 7))) << "the one stored earliest went";
    EXPECT_TRUE(pictures.holds(addressOf("operator", 100)));

    // A version change drops only that person's pictures.
    ASSERT_TRUE(runUntilDone(pictures.read(addressOf("field.agent", 1))));
    // The store is full at this point: the field agent's picture pushed out v=100, leaving 119 of
    // the operator's and one of the agent's. Dropping the operator's leaves exactly 1.
    pictures.movedTo(ids.value("operator"), 999'999'999'999);
    EXPECT_EQ(pictures.held(), 1);
    EXPECT_TRUE(pictures.holds(addressOf("field.agent", 1)));
}

TEST_F(PersonPictures, TheViewDropsALateAnswerAndReloadsAfterALiveChange)
{
    PersonPictureItem view(pictures);
    view.setSize(QSizeF(48, 48));
    // No QML engine creates this item, so the test makes the call that an engine would make once
    // the properties are set.
    view.componentComplete();
    // The first address answers late; the view has moved on by then.
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", QJsonObject { { "method", "GET" }, { "path", "/api/customer/v1/profile/avatar/*" } } }, { "delay_ms", 600 } }));
    view.setAddress(addressOf("operator"));
    // Lets the first load get under way before the address changes; otherwise the delayed answer
    // could go to the second address.
    QCoreApplication::processEvents();
    view.setAddress(addressOf("field.agent"));
    ASSERT_TRUE(waitUntil([&] { return view.answered(); }));
    EXPECT_EQ(view.loadedAddress(), addressOf("field.agent"));
    EXPECT_TRUE(view.showing());
    // The store keeps the late picture although the view no longer wants it. Waiting for it proves
    // that the answer has really come before the view is checked again.
    ASSERT_TRUE(waitUntil([&] { return pictures.holds(addressOf("operator")); }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.loadedAddress(), addressOf("field.agent")) << "the late answer for the old address was dropped";

    // "live:members-changed" with operation "avatar" reaches the store and the view reloads.
    changes = std::make_shared<LiveStateService>(std::make_shared<ProductionLiveProfileNeighbours>(pictures, [] {}), prefs.get());
    link.attach(std::make_shared<CustomerLiveLinkAdmissions>(remote), changes);
    // The callback says whether a session token is still stored, read afresh from prefs at each
    // call.
    link.start([this]() -> QCoro::Task<bool> { co_return (co_await prefs->getSecureStringValue(SessionKeys::apiToken)).has_value(); });
    ASSERT_TRUE(waitUntil([&] { return link.isConnected(); }, 5000));
    setAvatar("field.agent", "svg");
    // The waits follow the path of the change: the store gets a new stamp, then the view moves to
    // an address carrying that stamp as v, then the new picture shows.
    ASSERT_TRUE(waitUntil([&] { return pictures.stampFor(ids.value("field.agent")) > 0; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return view.loadedAddress() != addressOf("field.agent"); }, 5000));
    EXPECT_TRUE(view.loadedAddress().contains(QStringLiteral("v=") + QString::number(pictures.stampFor(ids.value("field.agent")))));
    EXPECT_GT(pictures.stampFor(ids.value("field.agent")), 0);
    ASSERT_TRUE(waitUntil([&] { return view.showing(); }));
    // Stopped while the view still exists, since a live change reaches the view through the store.
    runUntilDone(link.stop());
}

} // namespace
} // namespace zelmor::testing
