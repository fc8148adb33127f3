// Panel codes and branch codes against the simulated panel, which also serves the directory.
#include "application/data/data_sources/server/endpoint_profile_bootstrap_data_source.h"
#include "application/data/data_sources/server/server_selectors.h"
#include "core/config/server_choice_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "coro_test.h"
#include "panel_fixture.h"
#include "trust/trust.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::PanelFixture;
using zelmor::testing::runUntilDone;

namespace {

// Folds both outcomes into one string, so a single comparison covers either: the customer domain
// on success, or "! " followed by the exception's code on a refusal. Any exception other than
// PanelCodeResolveException passes through and fails the test.
QString resolveCode(const QString &code)
{
    try {
        const PanelCodeResolver resolver(PanelFixture::info().origin.toString());
        return runUntilDone(resolver.resolve(code)).customerDomain;
    } catch (const PanelCodeResolveException &e) {
        return QStringLiteral("! ") + e.code();
    }
}

// Reads the panel's log afresh on each call and keeps the entries in log order. The match is on a
// path prefix, so longer paths below the prefix count as well.
QJsonArray requestsTo(const QString &prefix)
{
    QJsonArray matching;
    for (const auto &entry : runUntilDone(PanelFixture::requestLog()))
        if (entry.toObject().value("path").toString().startsWith(prefix))
            matching.append(entry);
    return matching;
}

class SelectorsPanelTest : public ::testing::Test
{
protected:
    // The resolver keeps its table outside its instances, so without resetForTests a branch code
    // learned in one test would answer the next one in the same process.
    void SetUp() override
    {
        PanelFixture::exportTrustEnvironment();
        runUntilDone(PanelFixture::reset());
        BranchAddressResolver::resetForTests();
    }
};

} // namespace

TEST_F(SelectorsPanelTest, PanelCodesResolveOrFailWithTheirCode)
{
    const auto &panel = PanelFixture::info();
    ASSERT_FALSE(panel.panelCodes.isEmpty());
    // The padded code must resolve like the bare one, and the logged path below proves that the
    // blanks were removed before sending.
    EXPECT_EQ(resolveCode("  " + panel.panelCodes.first() + " "), panel.customerDomain);
    const QJsonArray asked = requestsTo("/api/v1/resolve/");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].toObject().value("path").toString(), "/api/v1/resolve/" + panel.panelCodes.first());
    EXPECT_EQ(asked[0].toObject().value("headers").toObject().value("accept").toString(), "application/json");

    EXPECT_EQ(resolveCode("   "), "! panel_code_required");
    EXPECT_EQ(resolveCode("NOPE99"), "! panel_code_not_found");
    // Clears the log so that index 0 below is the request for "a/b" and not one of the earlier
    // lookups.
    runUntilDone(PanelFixture::reset());
    EXPECT_EQ(resolveCode("a/b"), "! panel_code_not_found");
    // The slash must travel as %2F; sent raw, "a/b" would become two path segments and name a
    // different resource.
    EXPECT_TRUE(requestsTo("/api/v1/resolve/")[0].toObject().value("path").toString().contains("%2F"));

    const QJsonObject match { { "method", "GET" }, { "path", "/api/v1/resolve/*" } };
    runUntilDone(PanelFixture::queueAnswer({ { "match", match }, { "status", 503 } }));
    EXPECT_EQ(resolveCode(panel.panelCodes.first()), "! panel_code_lookup_unavailable");
    // A 200 answer still counts as not found when the domain is blank, or, in the next case, when
    // customer_domain sits at the top level and not inside "data".
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", match }, { "status", 200 }, { "body", QJsonObject { { "data", QJsonObject { { "customer_domain", "  " } } } } } }));
    EXPECT_EQ(resolveCode(panel.panelCodes.first()), "! panel_code_not_found");
    runUntilDone(PanelFixture::queueAnswer(
        { { "match", match }, { "status", 200 }, { "body", QJsonObject { { "customer_domain", "x.example" } } } }));
    EXPECT_EQ(resolveCode(panel.panelCodes.first()), "! panel_code_not_found");
    // Nothing listens here: the lookup is unavailable rather than not found.
    try {
        runUntilDone(PanelCodeResolver(QStringLiteral("https://127.0.0.2:1")).resolve("ABC"));
        ADD_FAILURE() << "resolved without a directory";
    } catch (const PanelCodeResolveException &e) {
        EXPECT_EQ(e.code(), "panel_code_lookup_unavailable");
    }
}

TEST_F(SelectorsPanelTest, BranchCodesAreLookedUpOncePerHostAndRemembered)
{
    const auto &panel = PanelFixture::info();
    QTemporaryDir dir;
    SharedPrefsStorageService prefs(std::make_unique<InMemorySecureKeyStore>(), dir.filePath("prefs.ini"));
    runUntilDone(prefs.init());
    // The blanks around B7 are deliberate: the code must come back, and be stored, without them.
    runUntilDone(PanelFixture::setScenario({ { "branch_code", " B7 " } }));

    BranchAddressResolver resolver(&prefs);
    // Two addresses that differ only in scheme and path share one lookup.
    auto first = zelmor::testing::begin(resolver.codeFor("https://" + panel.customerDomain + "/join/x"));
    // Both lookups are begun before either is awaited, so the second has to join the one in
    // flight. It goes through a separate, temporary resolver and an upper-case host, which shows
    // that sharing spans instances and ignores case.
    auto second = zelmor::testing::begin(BranchAddressResolver(&prefs).codeFor(panel.customerDomain.toUpper() + "/other"));
    EXPECT_EQ(runUntilDone(first), std::optional<QString>("B7"));
    EXPECT_EQ(runUntilDone(second), std::optional<QString>("B7"));
    EXPECT_EQ(requestsTo("/api/customer/v1/branch").size(), 1);
    // The remembered table is one JSON object under a single preference key, mapping the
    // lower-case host to its trimmed code.
    const QJsonObject stored
        = QJsonDocument::fromJson(prefs.getStringValue(ServerChoiceKeys::branchForAddress).value_or("").toUtf8()).object();
    EXPECT_EQ(stored.value(panel.customerDomain.toLower()).toString(), "B7");

    // A known host is not asked again; warm asks again and replaces what is known.
    runUntilDone(PanelFixture::setScenario({ { "branch_code", QJsonValue::Null } }));
    EXPECT_EQ(runUntilDone(resolver.codeFor(panel.customerDomain)), std::optional<QString>("B7"));
    resolver.warm(panel.customerDomain);
    // Nothing is awaited from warm, so the test polls: first for the second request in the log,
    // then for the replaced entry in the preferences. Asking before the entry is replaced could
    // still give B7.
    ASSERT_TRUE(zelmor::testing::waitUntil([&] { return requestsTo("/api/customer/v1/branch").size() == 2; }));
    ASSERT_TRUE(
        zelmor::testing::waitUntil([&] { return prefs.getStringValue(ServerChoiceKeys::branchForAddress).value_or("").contains("\"\""); }));
    EXPECT_EQ(runUntilDone(resolver.codeFor(panel.customerDomain)), std::nullopt);

    // A later process reads the remembered table before asking anyone.
    BranchAddressResolver::resetForTests();
    // The port belongs to the key: "other.example:9/x" loses its path and matches
    // "other.example:9". The numeric entry for bad.example must not stop the valid one from being
    // read.
    runUntilDone(prefs.setStringValue(ServerChoiceKeys::branchForAddress, R"({"other.example:9":"Z1","bad.example":5})"));
    EXPECT_EQ(runUntilDone(BranchAddressResolver(&prefs).codeFor("other.example:9/x")), std::optional<QString>("Z1"));

    // An unreachable host gives no code and does not throw.
    EXPECT_EQ(runUntilDone(resolver.codeFor("127.0.0.2:1")), std::nullopt);
}

// The panel listens on a port of its own: a setup link naming it must be verified there, not
// on 443.
TEST_F(SelectorsPanelTest, ASetupLinkToAServerOnItsOwnPortIsVerifiedThere)
{
    trust::reloadExtraCaCertificates();
    const auto &panel = PanelFixture::info();
    // The link carries a whole origin, and the parser must reduce it to customerDomain, the form
    // that validateServer receives below.
    const auto parsed = CustomerProfileImportParser::parse(QUrl(QStringLiteral("zelmor://setup?domain=") + panel.origin.toString()));
    EXPECT_EQ(parsed.value, panel.customerDomain);
    const auto verified = runUntilDone(EndpointProfileBootstrapDataSource().validateServer(parsed.value));
    EXPECT_EQ(verified.apiBaseUrl(), panel.apiBase);
    EXPECT_EQ(requestsTo("/.well-known/zelmor/customer-bootstrap.json").size(), 1);
}
