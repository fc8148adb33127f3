/*
 * Has one data source validate the simulated panel twice, first as it stands and then with its
 * document marked revoked, which must end in a trust exception instead of a model; the reset after
 * each test keeps that state from the next.
 */
#include "application/data/data_sources/server/endpoint_profile_bootstrap_data_source.h"
#include "application/domain/failure_messages/sign_in_failure_message.h"

#include "coro_test.h"
#include "panel_fixture.h"

#include <gtest/gtest.h>

using namespace zelmor;
using namespace zelmor::testing;

namespace {

class PanelBootstrap : public ::testing::Test
{
protected:
    void SetUp() override { PanelFixture::beginTest(); }
    void TearDown() override { runUntilDone(PanelFixture::reset()); }
};

} // namespace

// The whole road: the panel's own signer, our HTTP client with the development CA, our reader
// and verifier.
TEST_F(PanelBootstrap, ValidatesThePanelAndRefusesItsWithdrawnDocument)
{
    const auto &panel = PanelFixture::info();
    EndpointProfileBootstrapDataSource source;
    const auto model = runUntilDone(source.validateServer(panel.origin.toString()));
    EXPECT_TRUE(model.trusted());
    EXPECT_EQ(model.apiBaseUrl(), panel.apiBase);
    EXPECT_EQ(model.rtcSignalingUrl(), panel.signalingUrl);
    EXPECT_FALSE(model.displayName().isEmpty());

    // The same source is used again, so a result kept from the first success would make the second
    // call fail this test.
    runUntilDone(PanelFixture::setScenario(QJsonObject { { "bootstrap", QJsonObject { { "state", "revoked" } } } }));
    try {
        runUntilDone(source.validateServer(panel.origin.toString()));
        FAIL() << "a revoked document was trusted";
    } catch (const CustomerBootstrapTrustException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("revoked_manifest"));
        // The message is built from the exception being handled, so std::current_exception() has
        // to be called inside this handler; outside it would be null.
        EXPECT_EQ(signInFailureMessage(std::current_exception()), QStringLiteral("That server has been withdrawn. Ask your panel admin."));
    }
}
