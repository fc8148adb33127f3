/*
 * Checks how the sheet words connection facts and how one report gives way to the next. Two tests
 * call the static helpers with tables of inputs. The third drives a whole sheet: its controller
 * runs a ConnectionCheck whose question about the network is answered by a scripted coroutine.
 * That coroutine sleeps in real milliseconds, so the test waits on the running event loop, and the
 * script's `hold` flag freezes a check midway so that the state in between can be seen.
 */
#include "application/presentation/screens/connection_check/connection_check_sheet_controller.h"

#include "core/network/device_network.h"

#include "coro_test.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::waitUntil;

namespace {

using Sheet = ConnectionCheckSheetController;

// The device network's sentence, held back while `hold` is set.
struct ScriptedNetwork
{
    std::optional<QString> description;
    bool hold = false;
    int asked = 0;
};

// The lambda keeps its own share of the script, so a test can go on changing the answers after the
// check has been handed to a sheet.
std::shared_ptr<ConnectionCheck> checkOn(const std::shared_ptr<ScriptedNetwork> &network)
{
    return std::make_shared<ConnectionCheck>(
        ConnectionCheck::defaultRelayPort, Clock::instance(), [network]() -> QCoro::Task<std::optional<QString>> {
            // Counted before the wait, so a question that is still held back is included.
            ++network->asked;
            while (network->hold)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            // Read only after the hold is lifted, so the answer is the description at that moment,
            // not the one at the time of asking.
            std::optional<QString> description = network->description;
            co_return description;
        });
}

} // namespace

// A VPN link wins over wifi when both are present. Without links there is no description, and so
// no way out to name.
TEST(ConnectionCheckSheet, TheWayOutRowFollowsTheNetworkDescription)
{
    DeviceNetwork network;
    const struct
    {
        QList<ConnectivityResult> links;
        std::optional<QString> wayOut;
    } cases[] = {
        { { ConnectivityResult::wifi }, Sheet::directly },
        { { ConnectivityResult::vpn, ConnectivityResult::wifi }, Sheet::throughATunnel },
        { { ConnectivityResult::vpn }, Sheet::throughATunnel },
        { {}, std::nullopt },
    };
    for (const auto &c : cases) {
        network.setLinks(c.links, true);
        EXPECT_EQ(Sheet::wayOutFor(network.describe()), c.wayOut) << network.describe().value_or(QStringLiteral("none")).toStdString();
    }
}

// Times are rounded to a tenth of a second: 1234 ms becomes 1.2s and 80 ms becomes 0.1s. The 8000
// ms of the failed step are left out, because only a step that got through shows its time.
TEST(ConnectionCheckSheet, AStepRowShowsItsTimeOnlyWhenItGotThrough)
{
    const struct
    {
        Reached reached;
        const char *words;
        qint64 ms;
        QString line;
    } cases[] = {
        { Reached::yes, "answered", 1234, QStringLiteral("The server details — answered in 1.2s") },
        { Reached::yes, "answered", 80, QStringLiteral("The server details — answered in 0.1s") },
        { Reached::no, "took too long", 8000, QStringLiteral("The server details — took too long") },
        { Reached::notTried, "not tried", 0, QStringLiteral("The server details — not tried") },
    };
    for (const auto &c : cases) {
        const CheckStep step { ConnectionCheck::serverDetailsLabel, c.reached, QString::fromLatin1(c.words), c.ms };
        EXPECT_EQ(Sheet::stepLine(step), c.line);
    }
}

TEST(ConnectionCheckSheet, CheckingAgainHidesTheReportUntilTheNewOneAndAClosedSheetDropsIt)
{
    auto network = std::make_shared<ScriptedNetwork>();
    network->description = QStringLiteral("This app is on wifi, not through a tunnel");
    Sheet sheet(checkOn(network));
    // An address made only of blanks counts as none.
    sheet.setAddress(QStringLiteral("   "));
    EXPECT_EQ(sheet.addressLine(), Sheet::noAddressLine);
    sheet.check();
    ASSERT_TRUE(waitUntil([&] { return sheet.hasReport(); }, 2000));
    // No address: no steps, and still the network rows and the verdict.
    EXPECT_TRUE(sheet.steps().isEmpty());
    EXPECT_EQ(sheet.verdict(), ConnectionCheck::typeTheAddressVerdict);
    EXPECT_EQ(sheet.wayOut(), Sheet::directly);
    EXPECT_EQ(sheet.networkDescription(), *network->description);
    EXPECT_TRUE(sheet.everythingReached());

    // Holding the answer keeps the second check in flight, long enough to see that the old report
    // is hidden at once and not when the new one arrives.
    network->hold = true;
    network->description = std::nullopt;
    sheet.check();
    EXPECT_TRUE(sheet.checking());
    EXPECT_FALSE(sheet.hasReport());
    network->hold = false;
    ASSERT_TRUE(waitUntil([&] { return sheet.hasReport(); }, 2000));
    EXPECT_FALSE(sheet.checking());
    // The network gave no description this time, so the row is empty; the "directly" of the first
    // report must not linger.
    EXPECT_EQ(sheet.wayOut(), QString());
    EXPECT_EQ(sheet.networkDescription(), QString());

    network->hold = true;
    sheet.check();
    // The sheet is disposed of while its third check is still waiting, and only then is the answer
    // let go, so the reply arrives at a closed sheet.
    sheet.dispose();
    network->hold = false;
    // The condition never holds, so this simply runs the event loop for 50 ms, well beyond the 5
    // ms poll, giving the late answer time to arrive before the sheet is looked at.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(sheet.hasReport());
    EXPECT_EQ(network->asked, 3);
}
