/*
 * These tests run the profile service against a canned HTTP answerer plugged into the shared API
 * client, so no network is needed. The fixture stores an active server and a token, resets the
 * client and hangs the answerer on it. Each test then sets a status and a JSON body, drives a
 * coroutine to its end with runUntilDone, and checks both the parsed outcome and the recorded
 * requests. The request list keeps growing within a test, so a count that stays the same shows
 * that bad input was turned away before any request was made.
 */
#include "core/account_scope/session_keys.h"
#include "core/config/server_choice_keys.h"
#include "core/helper/iso_time.h"
#include "core/network/customer_api_client.h"
#include "core/profile/customer_profile_service.h"

#include "prefs_fixture.h"

#include <QJsonDocument>
#include <QUrl>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

// Answers every request with the status and JSON the test sets, and records them.
class HistoryServer : public HttpInterceptor
{
public:
    int status = 200;
    QByteArray json;
    QList<HttpRequestOptions> seen;

    // Records the request before answering, so rejected calls are counted too. The request's own
    // acceptsStatus decides between an answer and a badResponse error, which lets one status field
    // drive both the success and the failure paths of the service.
    QCoro::Task<HttpRequestStep> onRequest(HttpRequestOptions request) override
    {
        seen.append(request);
        HttpResponse response;
        response.request = request;
        response.statusCode = status;
        // Text that does not parse as JSON gives a null document, so the response data is then an
        // empty QVariant.
        response.data = QJsonDocument::fromJson(json).toVariant();
        if (request.acceptsStatus(status))
            co_return HttpRequestStep::resolve(response);
        co_return HttpRequestStep::reject(HttpRequestError(HttpErrorKind::badResponse, request, QStringLiteral("status"), response), true);
    }
};

class CustomerProfileServiceTest : public PrefsFixture
{
protected:
    // The order matters: the base fixture comes first because it provides prefs and the clock, the
    // stored server and token come next, and the answerer is added last, after reset(), so that it
    // sits on the client the test will use.
    void SetUp() override
    {
        PrefsFixture::SetUp();
        setBool(ServerChoiceKeys::activeBootstrapTrusted, true);
        setString(ServerChoiceKeys::activeBaseUrl, QStringLiteral("https://ops.example.com/api/customer/v1"));
        setString(ServerChoiceKeys::activeSocketUrl, QStringLiteral("wss://ops.example.com/rtc/signaling"));
        // The expiry is measured from the fixture's clock, a year ahead of it, so the trust in the
        // stored server holds throughout a test.
        setString(ServerChoiceKeys::activeBootstrapTrustExpiresAt, toIsoUtc(clock.nowUtc().addDays(365)));
        setSecure(SessionKeys::apiToken, QStringLiteral("tok-1"));
        CustomerApiClient::instance().reset();
        CustomerApiClient::instance().clientFor(prefs)->addInterceptor(server);
    }
    // The client is a singleton that outlives the test. The reset keeps this test's answerer from
    // being left on it for the next one.
    void TearDown() override { CustomerApiClient::instance().reset(); }

    std::shared_ptr<HistoryServer> server = std::make_shared<HistoryServer>();
    CustomerProfileService profile { prefs };
};

TEST_F(CustomerProfileServiceTest, HistoryReadsTheObjectsOfTheEventsList)
{
    struct Case
    {
        int status;
        const char *json;
        QList<qint64> ids;
    };
    // Only objects inside data.events count. In the first row 7 and "x" are dropped while the text
    // id "9" is read as the number 9, leaving 3 and 9. A 201 is still read here. An object in
    // place of the list, a list in place of data, events outside data, and a 500 all end as an
    // empty list, not as an error for the caller.
    const Case cases[] = {
        { 200, R"({"data": {"events": [{"id": 3, "kind": "rank"}, 7, "x", {"id": "9", "kind": "warning"}]}})", { 3, 9 } },
        { 201, R"({"data": {"events": [{"id": 4}]}})", { 4 } },
        { 200, R"({"data": {"events": {"id": 4}}})", {} },
        { 200, R"({"data": [{"id": 4}]})", {} },
        { 200, R"({"events": [{"id": 4}]})", {} },
        { 500, R"({"data": {"events": [{"id": 4}]}})", {} },
    };
    for (const Case &c : cases) {
        server->status = c.status;
        server->json = c.json;
        QList<qint64> ids;
        for (const AccountEvent &e : runUntilDone(profile.myRecord()))
            ids.append(e.id);
        EXPECT_EQ(ids, c.ids) << c.json;
    }
    // The token travels in the body of a POST; the shared client's auth step adds its bearer too.
    const HttpRequestOptions &sent = server->seen.last();
    EXPECT_EQ(sent.method, QStringLiteral("POST"));
    EXPECT_EQ(sent.path, QStringLiteral("/profile/history"));
    EXPECT_EQ(sent.data.toMap().value(QStringLiteral("session_token")).toString(), QStringLiteral("tok-1"));
    // The header is already on the recorded request, so the client's auth step had run before the
    // answerer saw it.
    EXPECT_EQ(sent.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer tok-1"));
}

TEST_F(CustomerProfileServiceTest, NoStoredTokenAsksNothing)
{
    // The server would hand out an event if asked, so an empty result here can only come from the
    // service stopping before the request.
    server->json = R"({"data": {"events": [{"id": 4}]}})";
    // A token of blanks counts as no token, just like an empty one.
    for (const char *token : { "", "   " }) {
        setSecure(SessionKeys::apiToken, QString::fromLatin1(token));
        EXPECT_TRUE(runUntilDone(profile.myRecord()).isEmpty()) << token;
    }
    // A missing key is a different state from an empty value, so it is tried separately. The last
    // check then covers all three calls.
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    EXPECT_TRUE(runUntilDone(profile.myRecord()).isEmpty());
    EXPECT_TRUE(server->seen.isEmpty());
}

// First an empty data object, which still gives a profile full of defaults, then a crowded answer
// mixing good and malformed entries, and last the shapes that fall back or fail.
TEST_F(CustomerProfileServiceTest, PicturesAnswerReadsItsTable)
{
    server->json = R"({"data": {}})";
    auto empty = runUntilDone(profile.wholeProfile());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->presets.isEmpty());
    EXPECT_TRUE(empty->pictures.isEmpty());
    EXPECT_EQ(empty->pictureState, QStringLiteral("none"));
    EXPECT_EQ(empty->bioMost, 180);
    EXPECT_TRUE(empty->mayUploadPicture && empty->mayWriteBio && empty->mayChangeName);
    EXPECT_EQ(empty->privacy, QStringLiteral("branch"));
    EXPECT_FALSE(empty->privacyHidden);
    // Reading the profile also writes its privacy setting to the preferences. Here the default is
    // stored although the answer named none; the second answer overwrites it with "none".
    EXPECT_EQ(string(CustomerProfileService::avatarPrivacyKey), QStringLiteral("branch"));

    // What the reader makes of it: preset 3 is no object and is dropped, while key 7 becomes the
    // text "7", so two presets remain. Of the pictures, id "x", id 0 and the bare "9" are dropped,
    // leaving 12 and 5. The text "true" does not switch on review_required, but the boolean true
    // does for bio_review_required. A null may_write_bio keeps its default of true.
    server->json = R"({"data": {
        "presets": [{"key": "oak", "name": "Oak"}, 3, {"key": 7}],
        "chosen_preset": 12, "status": {"state": "pending", "message": "wait"},
        "review_required": "true", "bio_review_required": true,
        "pictures": [{"id": "12"}, {"id": "x", "state": "pending"}, {"id": 0}, {"id": 5, "state": "rejected", "showing": true}, "9"],
        "bio": {"text": "hi", "waiting_text": "  ", "most": "240"},
        "may_write_bio": null, "may_change_name": false, "privacy": "none"}})";
    auto full = runUntilDone(profile.wholeProfile());
    ASSERT_TRUE(full.has_value());
    // An ASSERT and not an EXPECT, because the next line indexes the list and must not run on a
    // shorter one.
    ASSERT_EQ(full->presets.size(), 2);
    EXPECT_EQ(full->presets[1].key, QStringLiteral("7"));
    EXPECT_EQ(full->chosenPreset, QStringLiteral("12"));
    EXPECT_TRUE(full->waiting());
    EXPECT_FALSE(full->reviewRequired);
    EXPECT_TRUE(full->bioReviewRequired);
    ASSERT_EQ(full->pictures.size(), 2);
    EXPECT_EQ(full->pictures[0].id, 12);
    // Picture 12 came without a state, and a missing state reads as approved.
    EXPECT_EQ(full->pictures[0].state, QStringLiteral("approved"));
    EXPECT_TRUE(full->pictures[1].turnedDown() && full->pictures[1].showing);
    EXPECT_EQ(full->bioMost, 240);
    // The waiting text was two blanks, which counts as no text waiting.
    EXPECT_FALSE(full->bioIsWaiting());
    EXPECT_TRUE(full->mayWriteBio);
    EXPECT_FALSE(full->mayChangeName);
    EXPECT_TRUE(full->privacyHidden);
    EXPECT_EQ(string(CustomerProfileService::avatarPrivacyKey), QStringLiteral("none"));

    // An unreadable limit and a bio that is no object both leave the default limit of 180 and do
    // not spoil the rest of the profile.
    for (const char *json : { R"({"data": {"bio": {"most": "many"}}})", R"({"data": {"bio": "x"}})" }) {
        server->json = json;
        EXPECT_EQ(runUntilDone(profile.wholeProfile())->bioMost, 180) << json;
    }
    // A list in place of the data object yields no profile at all, unlike the empty object above,
    // which yields defaults.
    server->json = R"({"data": [1]})";
    EXPECT_FALSE(runUntilDone(profile.wholeProfile()).has_value());
}

// Both calls count only a 200 as success, so a 201 fails here although the history call reads it.
// Failures are told apart only for the bio, where a 403 is a refusal and a 500 is not.
TEST_F(CustomerProfileServiceTest, NameAndBioOutcomes)
{
    struct Case
    {
        int status;
        const char *json;
        bool ok;
        bool waiting;
        const char *name;
    };
    // A "waiting" of false, in whatever form, is not waiting.
    const Case names[] = {
        { 200, R"({"data": {"waiting": true, "display_name": "Ann B"}})", true, true, "Ann B" },
        { 200, R"({"data": {"waiting": "yes"}})", true, true, "Ann" },
        { 200, R"({"data": {"waiting": false}})", true, false, "Ann" },
        { 200, R"({"data": {"waiting": "false"}})", true, false, "Ann" },
        { 200, R"({"data": {}})", true, false, "Ann" },
        { 201, R"({"data": {}})", false, false, "" },
        { 403, R"({"error": {}})", false, false, "" },
    };
    for (const Case &c : names) {
        server->status = c.status;
        server->json = c.json;
        const NameChangeOutcome out = runUntilDone(profile.setDisplayName(QStringLiteral("  Ann ")));
        EXPECT_EQ(out.ok, c.ok) << c.json;
        EXPECT_EQ(out.waiting, c.waiting) << c.json;
        EXPECT_EQ(out.displayName, QString::fromLatin1(c.name)) << c.json;
    }
    EXPECT_EQ(server->seen.last().data.toMap().value(QStringLiteral("display_name")).toString(), QStringLiteral("Ann"));
    // A name of blanks is empty once trimmed and fails without a request, which the unchanged
    // count shows.
    const qsizetype asked = server->seen.size();
    EXPECT_FALSE(runUntilDone(profile.setDisplayName(QStringLiteral("   "))).ok);
    EXPECT_EQ(server->seen.size(), asked);

    struct BioCase
    {
        int status;
        const char *json;
        bool saved, waiting, refused;
    };
    // The bio is stricter than the name about waiting: the text "true" is saved but not waiting,
    // whereas the name above takes "yes" as waiting.
    const BioCase bios[] = {
        { 200, R"({"data": {"waiting": true}})", true, true, false },
        { 200, R"({"data": {"waiting": "true"}})", true, false, false },
        { 201, R"({"data": {}})", false, false, false },
        { 403, R"({})", false, false, true },
        { 500, R"({})", false, false, false },
    };
    for (const BioCase &c : bios) {
        server->status = c.status;
        server->json = c.json;
        const BioOutcome out = runUntilDone(profile.setBio(QStringLiteral(" about ")));
        EXPECT_EQ(out.saved, c.saved) << c.status << c.json;
        EXPECT_EQ(out.waiting, c.waiting) << c.status << c.json;
        EXPECT_EQ(out.refused, c.refused) << c.status << c.json;
    }
}

TEST_F(CustomerProfileServiceTest, UploadSendsOneJpegPartAndTellsRefusalApart)
{
    // No bytes, no request: an empty picture is turned down before the server is asked.
    EXPECT_FALSE(runUntilDone(profile.uploadAvatarForOutcome({})).sent);
    EXPECT_TRUE(server->seen.isEmpty());

    server->json = R"({"data": {"status": "pending", "message": "Waits"}})";
    // These four bytes are just a JPEG's start and end markers with no image between them. The
    // upload still goes out, so the service does not decode what it is given.
    const AvatarUploadOutcome sent = runUntilDone(profile.uploadAvatarForOutcome(QByteArray("\xFF\xD8\xFF\xD9", 4)));
    EXPECT_TRUE(sent.sent && sent.pending && !sent.refused);
    EXPECT_EQ(sent.message, QStringLiteral("Waits"));
    ASSERT_EQ(server->seen.size(), 1);
    EXPECT_EQ(server->seen[0].path, QStringLiteral("/profile/avatar"));
    const auto form = server->seen[0].data.value<HttpMultipartForm>();
    ASSERT_EQ(form.parts.size(), 2);

    server->status = 403;
    const AvatarUploadOutcome refused = runUntilDone(profile.uploadAvatarForOutcome(QByteArray("x")));
    EXPECT_TRUE(refused.refused && !refused.sent);
    // The same bytes get a different outcome by status alone: 403 is a refusal, while 201 is
    // neither sent nor refused.
    server->status = 201;
    const AvatarUploadOutcome other = runUntilDone(profile.uploadAvatarForOutcome(QByteArray("x")));
    EXPECT_FALSE(other.sent || other.refused);
}

TEST_F(CustomerProfileServiceTest, SwitchesAndPicturesCountOnlyA200)
{
    struct Case
    {
        int status;
        bool ok;
    };
    // Six calls that report a plain yes or no run under each status. Even 201 counts as failure,
    // so callers may take true to mean exactly 200.
    for (const Case c : { Case { 200, true }, Case { 201, false }, Case { 403, false }, Case { 500, false } }) {
        server->status = c.status;
        server->json = R"({"data": {}})";
        EXPECT_EQ(runUntilDone(profile.setAcceptsWhisper(false)), c.ok) << c.status;
        EXPECT_EQ(runUntilDone(profile.setAcceptsCallsOnChannel(true)), c.ok) << c.status;
        EXPECT_EQ(runUntilDone(profile.setPrivacy(QStringLiteral("team"))), c.ok) << c.status;
        EXPECT_EQ(runUntilDone(profile.setAvatarPreset(QStringLiteral("oak"))), c.ok) << c.status;
        EXPECT_EQ(runUntilDone(profile.usePicture(4)), c.ok) << c.status;
        EXPECT_EQ(runUntilDone(profile.deletePicture(4)), c.ok) << c.status;
    }
    // Entry 0 is the very first call of the loop, setAcceptsWhisper(false).
    const QVariantMap whisper = server->seen[0].data.toMap();
    EXPECT_EQ(server->seen[0].path, QStringLiteral("/profile/accepts-whisper"));
    // toBool() on a missing value is false as well, so the type is checked first to prove that a
    // real boolean was sent.
    EXPECT_EQ(whisper.value(QStringLiteral("accepts_whisper")).metaType().id(), QMetaType::Bool);
    EXPECT_FALSE(whisper.value(QStringLiteral("accepts_whisper")).toBool());
    // Ids of 0 or below are answered locally, with false or an empty list, and the request count
    // stays put.
    const qsizetype asked = server->seen.size();
    EXPECT_FALSE(runUntilDone(profile.usePicture(0)));
    EXPECT_FALSE(runUntilDone(profile.deletePicture(-2)));
    EXPECT_TRUE(runUntilDone(profile.theirPictures(0)).isEmpty());
    EXPECT_EQ(server->seen.size(), asked);
}

// Another member's gallery: only ids above 0 become pictures; anything else of the answer is no
// picture at all.
TEST_F(CustomerProfileServiceTest, TheirGalleryKeepsOnlyRealPictureIds)
{
    // The first row leaves 5 and 8 in the order they came. The other rows show that an empty list,
    // an object in place of the list, and a 404 look the same to the caller.
    const struct
    {
        int status;
        const char *json;
        QList<qint64> ids;
    } cases[] = {
        { 200, R"({"data": {"pictures": [{"id": 0}, {"id": 5}, {"id": -2}, {"id": "x"}, 7, {"id": 8}]}})", { 5, 8 } },
        { 200, R"({"data": {"pictures": []}})", {} },
        { 200, R"({"data": {"pictures": {"id": 5}}})", {} },
        { 404, R"({"error": {"code": "unknown_person"}})", {} },
    };
    for (const auto &c : cases) {
        server->status = c.status;
        server->json = c.json;
        EXPECT_EQ(runUntilDone(profile.theirPictures(12)), c.ids) << c.json;
    }
    EXPECT_EQ(server->seen.last().path, QStringLiteral("/profile/gallery/12"));
}

// The addresses are built on the device from the stored base URL. The closing check that nothing
// was recorded covers the whole test, so neither building an address nor calling without a token
// reaches the server.
TEST_F(CustomerProfileServiceTest, PictureAddressesStayUnderTheirFolderAndHoldNoToken)
{
    const QString base = QStringLiteral("https://ops.example.com/api/customer/v1");
    EXPECT_EQ(runUntilDone(profile.myPictureUrl(7)), base + QStringLiteral("/profile/pictures/7"));
    EXPECT_FALSE(runUntilDone(profile.myPictureUrl(0)).has_value());
    EXPECT_FALSE(runUntilDone(profile.presetImageUrl(QString())).has_value());
    // The key tries to climb out of its folder and to add a query. Its slashes, question mark and
    // equals sign are percent-encoded, so it stays one path segment and the URL has no query.
    const auto escaped = runUntilDone(profile.presetImageUrl(QStringLiteral("../chat/x?y=1")));
    ASSERT_TRUE(escaped.has_value());
    const QUrl url(*escaped);
    // The fully encoded form is compared because a decoded path would turn %2F back into a slash
    // and hide the difference.
    EXPECT_EQ(url.path(QUrl::FullyEncoded), QStringLiteral("/api/customer/v1/profile/avatar-preset/..%2Fchat%2Fx%3Fy%3D1"));
    EXPECT_FALSE(url.hasQuery());
    for (const auto &address : { *escaped, *runUntilDone(profile.myPictureUrl(7)) })
        EXPECT_FALSE(address.contains(QStringLiteral("tok-1"))) << address.toStdString();

    // From here on no token is stored. Addresses are withheld too, although they never contain the
    // token.
    runUntilDone(prefs.removeSecureKey(SessionKeys::apiToken));
    EXPECT_FALSE(runUntilDone(profile.myPictureUrl(7)).has_value());
    EXPECT_FALSE(runUntilDone(profile.presetImageUrl(QStringLiteral("oak"))).has_value());
    EXPECT_FALSE(runUntilDone(profile.wholeProfile()).has_value());
    EXPECT_FALSE(runUntilDone(profile.setAcceptsWhisper(true)));
    EXPECT_FALSE(runUntilDone(profile.setBio(QStringLiteral("x"))).saved);
    EXPECT_TRUE(server->seen.isEmpty());
}

} // namespace
