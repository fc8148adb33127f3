/*
 * Exercises both directions of the login and device registration exchange. Answers are parsed into
 * models: required keys raise FormatError, while several optional blocks are ignored when they
 * have the wrong type. Requests are built from a device descriptor, which derives a hashed
 * identity and platform details, and are then written to JSON with blank optional values left out.
 * The login table runs each text through failureOf() and, if it was readable, parses it again to
 * see whether the app may be entered.
 */
#include "contract_json.h"
#include "core/customer_contract/customer_contract_models.h"
#include "core/helper/errors/errors.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Gives the FormatError text or "(read)". The model itself is dropped, so a test that needs its
// values has to parse again.
QString failureOf(const QVariantMap &answer)
{
    try {
        CustomerLoginResponseModel::fromJson(answer);
    } catch (const FormatError &error) {
        return error.message();
    }
    return QStringLiteral("(read)");
}

} // namespace

TEST(CustomerLoginResponseModel, ReadsSessionUserFlagsAndPermissions)
{
    // Values come in loose forms that the reader must settle: a status with spaces and capitals, a
    // numeric user id, a fractional upload limit, and permissions given as true, 1 and "true".
    const auto model = CustomerLoginResponseModel::fromJson(json(R"({
        "approval": {"status": " APPROVED ", "reason_code": " ok "},
        "session": {"access_token": "at", "refresh_token": "rt", "expires_at": "2030-01-02T03:04:05Z"},
        "user": {"user_id": 42, "display_name": "Olive", "branch_id": "hq"},
        "server_time": "2030-01-01T00:00:00Z",
        "app_permissions": {"chat": true, "map": 1, "calls": "true"},
        "upload_limit_mb": 12.6,
        "principal": {"must_change_password": true},
        "platform_policy": {"policy_revision": 1, "policy_hash": "sha256:x", "decision": "allow"}})"));
    EXPECT_EQ(model.approval.status, CustomerApprovalStatus::approved);
    EXPECT_EQ(model.approval.reasonCode, "ok");
    // The session is optional in the model and is dereferenced just below, so the test has to stop
    // here if it is empty. The same holds for the user.
    ASSERT_TRUE(model.session);
    // The answer names no token type; this is the value the reader fills in.
    EXPECT_EQ(model.session->tokenType, "Bearer");
    EXPECT_EQ(model.session->expiresAt.toUTC(), QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC));
    ASSERT_TRUE(model.user);
    EXPECT_EQ(model.user->userId, "42");
    // Entries that aren't the JSON boolean true stay in the map as false; they are not removed.
    EXPECT_EQ(model.appPermissions, (QMap<QString, bool> { { "chat", true }, { "map", false }, { "calls", false } }));
    // Rounded, not cut off: 12.6 gives 13.
    EXPECT_EQ(model.uploadLimitMb, 13);
    EXPECT_TRUE(model.mustChangePassword);
    // Holds although the password must be changed, so canEnterApp() doesn't cover that flag and
    // callers have to look at mustChangePassword as well.
    EXPECT_TRUE(model.canEnterApp());
}

TEST(CustomerLoginResponseModel, TableOfAnswers)
{
    struct Case
    {
        const char *name;
        const char *answer;
        QString failure;
        // Compared only for rows expected to read. The last readable rows rely on the default:
        // they are approved but carry no session, so entry stays closed.
        bool canEnter = false;
    };
    // A session of the wrong type, text or list, counts as no session, but a session object must
    // have its token and a readable expiry; "soon" is reported as a missing expires_at. The
    // platform policy follows the same pattern: plain text is ignored, an object is checked in
    // full. Entry takes both halves, approval and a session: "pending with session" and "session
    // as text" each lack one.
    const std::vector<Case> cases = {
        { "no approval", R"({"session": {"access_token": "a", "expires_at": "2030-01-01T00:00:00Z"}})", "approval must be an object." },
        { "session as text", R"({"approval": {"status": "approved"}, "session": "at"})", "(read)", false },
        { "session as list", R"({"approval": {"status": "approved"}, "session": []})", "(read)", false },
        { "session no expiry", R"({"approval": {"status": "approved"}, "session": {"access_token": "a"}})", "expires_at is required." },
        { "session bad expiry", R"({"approval": {"status": "approved"}, "session": {"access_token": "a", "expires_at": "soon"}})",
            "expires_at is required." },
        { "session no token", R"({"approval": {"status": "approved"}, "session": {"expires_at": "2030-01-01T00:00:00Z"}})",
            "access_token is required." },
        { "user no name", R"({"approval": {"status": "approved"}, "user": {"user_id": "1"}})", "display_name is required." },
        { "pending with session",
            R"({"approval": {"status": "pending"}, "session": {"access_token": "a", "expires_at": "2030-01-01T00:00:00Z"}})", "(read)",
            false },
        { "approved", R"({"approval": {"status": "approved"}, "session": {"access_token": "a", "expires_at": "2030-01-01T00:00:00Z"}})",
            "(read)", true },
        { "bad decision",
            R"({"approval": {"status": "approved"}, "platform_policy": {"policy_revision": "1", "policy_hash": "h", "decision": "maybe"}})",
            "decision must be one of allow, deny." },
        { "policy no hash", R"({"approval": {"status": "approved"}, "platform_policy": {"policy_revision": "1", "decision": "deny"}})",
            "policy_hash is required." },
        { "policy not object", R"({"approval": {"status": "approved"}, "platform_policy": "deny"})", "(read)" },
        { "principal flag text", R"({"approval": {"status": "approved"}, "principal": {"must_change_password": "true"}})", "(read)" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(failureOf(json(c.answer)), c.failure) << c.name;
        if (c.failure == "(read)") {
            EXPECT_EQ(CustomerLoginResponseModel::fromJson(json(c.answer)).canEnterApp(), c.canEnter) << c.name;
        }
    }
    // The table shows that this answer reads without error; here the text "true" must also leave
    // the flag off.
    EXPECT_FALSE(
        CustomerLoginResponseModel::fromJson(json(R"({"approval": {"status": "approved"}, "principal": {"must_change_password": "true"}})"))
            .mustChangePassword);
}

TEST(CustomerApprovalStateModel, StatusWords)
{
    // A missing or unknown word falls back to pending, which doesn't open the app even with a
    // session, so a status this client doesn't know can't let anyone in. Known words match
    // regardless of letter case and outer spaces.
    const std::vector<std::pair<const char *, CustomerApprovalStatus>> cases = {
        { R"({"status": "approved"})", CustomerApprovalStatus::approved },
        { R"({"status": " REJECTED"})", CustomerApprovalStatus::rejected },
        { R"({"status": "disabled"})", CustomerApprovalStatus::disabled },
        { R"({"status": "pending"})", CustomerApprovalStatus::pending },
        { R"({"status": "wat"})", CustomerApprovalStatus::pending },
        { R"({})", CustomerApprovalStatus::pending },
    };
    for (const auto &[answer, status] : cases)
        EXPECT_EQ(CustomerApprovalStateModel::fromJson(json(answer)).status, status) << answer;
}

TEST(CustomerDeviceRegistrationResponseModel, ReadsAndFlagsDuplicates)
{
    // The reason arrives as " Duplicate_Device ", so isDuplicateDevice() has to work on a value
    // freed of spaces and capitals.
    const auto model = CustomerDeviceRegistrationResponseModel::fromJson(
        json(R"({"registration_id": "reg-1", "approval": {"status": "pending", "reason_code": " Duplicate_Device "}})"));
    EXPECT_EQ(model.registrationId, "reg-1");
    EXPECT_TRUE(model.isDuplicateDevice());
    EXPECT_FALSE(model.submittedAt);
    // An empty approval object is fine by itself and reads as pending, so the missing registration
    // id is what fails here. The next line is the reverse: an id without an approval.
    EXPECT_THROW(CustomerDeviceRegistrationResponseModel::fromJson(json(R"({"approval": {}})")), FormatError);
    EXPECT_THROW(CustomerDeviceRegistrationResponseModel::fromJson(json(R"({"registration_id": "r"})")), FormatError);
}

TEST(CustomerDeviceDescriptorModel, SendsOnlyTheHashedIdentity)
{
    // The id has spaces around it, while the expected hash is taken over "device-1". Trimming must
    // come before hashing, or the same device would get a different identity depending on stray
    // blanks.
    const auto device = CustomerDeviceDescriptorModel::forDevice(
        QStringLiteral(" device-1 "), CustomerClientPlatform::linuxDesktop, QStringLiteral("desktop"));
    const QString expected = "sha256:" + QCryptographicHash::hash("device-1", QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(device.deviceFingerprintHash, expected);
    // Seven characters for "sha256:" plus 64 hex digits for the 32-byte digest.
    EXPECT_EQ(device.deviceFingerprintHash.size(), 71);
    const QVariantMap block = device.toCustomerApiJson();
    // Compares the whole block rather than single keys, so an added entry, such as the raw device
    // id, would fail the test. No display name was passed; the one here is derived from the
    // platform.
    EXPECT_EQ(block, (QVariantMap { { "device_fingerprint_hash", expected }, { "display_name", "linux_desktop_client" } }));

    const QVariantMap platform = device.clientPlatform.toJson();
    EXPECT_EQ(platform.value("os_family"), "linux");
    EXPECT_EQ(platform.value("os_version"), "linux_desktop");
    EXPECT_EQ(platform.value("form_factor"), "desktop");
    EXPECT_EQ(platform.value("device_kind"), "desktop");
    EXPECT_EQ(platform.value("app_version"), "1.0.0");
    EXPECT_EQ(platform.value("app_build"), "4");
    EXPECT_EQ(platform.value("official_client_id"), "zelmor.desktop.official");
    EXPECT_EQ(platform.value("integrity_state"), "not_supported");

    // Version texts without a build part.
    const auto bare = CustomerClientPlatformDescriptorModel::forPlatform(CustomerClientPlatform::ios, "ipad", "2.1+ ");
    // Only a blank follows the "+" in "2.1+ ", so there is no build to take and "1" is used.
    EXPECT_EQ(bare.appBuild, "1");
    // Derived from the device kind: "ipad" becomes a tablet.
    EXPECT_EQ(bare.formFactor, "tablet");
    EXPECT_EQ(bare.integrityState, "present");
    EXPECT_FALSE(CustomerClientPlatformDescriptorModel::forPlatform(CustomerClientPlatform::web, "", "").toJson().contains("device_kind"));
}

TEST(CustomerDeviceDescriptorModel, CanonicalFingerprintHash)
{
    // Fields are set by hand instead of through forDevice(), which makes it possible to have a
    // blank stored hash.
    CustomerDeviceDescriptorModel device;
    device.deviceId = QStringLiteral("sha256:abc");
    device.deviceFingerprintHash = QStringLiteral("  ");
    // The stored hash is blank, so the device id is used, and as it already has the prefix it is
    // taken unchanged.
    EXPECT_EQ(device.canonicalFingerprintHash(), "sha256:abc");
    device.deviceId = QStringLiteral("abc");
    // The fallback only puts the prefix in front of an id that lacks it; it doesn't hash "abc".
    EXPECT_EQ(device.canonicalFingerprintHash(), "sha256:abc");
    device.deviceFingerprintHash = QStringLiteral(" sha256:stored ");
    // A stored hash that isn't blank wins over the id and is trimmed.
    EXPECT_EQ(device.canonicalFingerprintHash(), "sha256:stored");
    device.displayName = QStringLiteral(" ");
    EXPECT_FALSE(device.toCustomerApiJson().contains("display_name"));
}

TEST(CustomerRequestModels, OptionalKeysAreLeftOut)
{
    const auto device = CustomerDeviceDescriptorModel::forDevice("d", CustomerClientPlatform::linuxDesktop, "desktop");

    // The panel code is tried blank, unset and filled: the first two must both leave the key out,
    // and the third is sent trimmed, " HQ " as "HQ".
    CustomerLoginRequestModel login { "Olive", "pw", device, QStringLiteral("  ") };
    EXPECT_FALSE(login.toJson().contains("customer_panel_code"));
    login.panelCode = std::nullopt;
    EXPECT_FALSE(login.toJson().contains("customer_panel_code"));
    login.panelCode = QStringLiteral(" HQ ");
    EXPECT_EQ(login.toJson().value("customer_panel_code"), "HQ");
    EXPECT_EQ(login.toJson().value("credentials").toMap(), (QVariantMap { { "login_identifier", "Olive" }, { "secret", "pw" } }));

    // Both optional texts are blank, one of spaces and one with no characters, and neither may
    // show up in the written user block.
    CustomerDeviceRegistrationRequestModel registration { "Nina", "   ", device, "" };
    EXPECT_EQ(registration.toJson().value("requested_user").toMap(), (QVariantMap { { "display_name", "Nina" } }));
    registration.contact = " nina@x ";
    registration.secret = " s ";
    // Unlike the panel code, contact and secret keep their outer spaces: blankness decides whether
    // they are sent, but their content isn't altered. Trimming a secret would turn it into a
    // different one.
    EXPECT_EQ(registration.toJson().value("requested_user").toMap(),
        (QVariantMap { { "display_name", "Nina" }, { "contact", " nina@x " }, { "secret", " s " } }));

    CustomerScopedSessionRequestModel scoped { "tok", device, std::nullopt };
    EXPECT_FALSE(scoped.toJson().contains("requested_scope"));
    // The request embeds the same block the descriptor writes, so the hashed identity is what goes
    // out here as well.
    EXPECT_EQ(scoped.toJson().value("device").toMap(), device.toCustomerApiJson());
}
