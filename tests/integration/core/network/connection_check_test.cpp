// The connection check against the simulated panel and against servers that misbehave in the
// ways a real network does.
#include "core/network/connection_check.h"

#include "coro_test.h"
#include "panel_fixture.h"
#include "test_https_server.h"
#include "trust/trust.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace zelmor;
using zelmor::testing::PanelFixture;
namespace zt = zelmor::testing;

namespace {

// Compared in full, while the other verdicts are matched by their opening words, which leaves the
// rest of their wording free to change.
const QString everythingVerdict = QStringLiteral("Everything this app needs is reachable from here.");
const QString bootstrapPath = QStringLiteral("/.well-known/zelmor/customer-bootstrap.json");

// Replaces the look at the machine's own network, so the description in the report is the same
// wherever the tests run.
ConnectionCheck::NetworkDescriber fixedNetwork()
{
    return []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("This app is on a cable, not through a tunnel"); };
}

QString panelAddress()
{
    return PanelFixture::info().customerDomain; // host:port
}

// One expected row of a report. The pointers refer to string literals, which outlive the test, and
// are read as Latin-1 when compared.
struct StepSeen
{
    const char *label;
    Reached reached;
    const char *words;
};

// Compares the steps in order, so a report with the right steps in another order fails. The count
// is asserted first because the loop indexes report.steps by the expected size; that assertion
// leaves this helper but not the test that called it.
void expectSteps(const ConnectionReport &report, const std::vector<StepSeen> &expected)
{
    ASSERT_EQ(report.steps.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(report.steps[i].label, QString::fromLatin1(expected[i].label));
        EXPECT_EQ(report.steps[i].reached, expected[i].reached);
        EXPECT_EQ(report.steps[i].words, QString::fromLatin1(expected[i].words));
    }
}

// A server on 127.0.0.2 that answers every connection with bytes that are not TLS.
class NotTlsServer : public QTcpServer
{
protected:
    // Takes the raw descriptor itself, so the connection never enters QTcpServer's pending queue.
    // The text goes out at once, without waiting for the client's TLS greeting, and the client
    // finds it where a TLS record should be. The server is the socket's parent and frees it.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->write("SSH-2.0-nothing-you-know\r\n");
        socket->flush();
    }
};

class ConnectionCheckTest : public ::testing::Test
{
protected:
    void SetUp() override { PanelFixture::beginTest(); }
    void TearDown() override { zt::runUntilDone(PanelFixture::reset()); }
};

} // namespace

TEST_F(ConnectionCheckTest, PanelReachableOnEveryProbe)
{
    // The panel's own port is given as the relay port, so the relay probe finds something
    // listening without a real relay.
    ConnectionCheck check(quint16(PanelFixture::info().port), Clock::instance(), fixedNetwork());
    // The typed text has spaces around it, a scheme and a path. The check has to cut all that down
    // to the host and port before it adds its own probe paths.
    const auto report = zt::runUntilDone(check.run(QStringLiteral("  https://") + panelAddress() + QStringLiteral("/join/ABC  ")), 30000);
    expectSteps(report,
        { { "The server details", Reached::yes, "answered" }, { "The sign-in service", Reached::yes, "answered" },
            { "The voice relay", Reached::yes, "answered" } });
    EXPECT_EQ(report.verdict, everythingVerdict);
    EXPECT_TRUE(report.everythingReached());
    EXPECT_EQ(report.networkDescription, QStringLiteral("This app is on a cable, not through a tunnel"));

    // The two HTTP probes asked the right paths, once each (no retries).
    const QJsonArray log = zt::runUntilDone(PanelFixture::requestLog());
    QStringList paths;
    for (const auto &entry : log)
        paths << entry.toObject().value(QStringLiteral("path")).toString();
    EXPECT_EQ(paths.count(bootstrapPath), 1) << paths.join(' ').toStdString();
    EXPECT_EQ(paths.count(QStringLiteral("/api/customer/v1/config")), 1) << paths.join(' ').toStdString();
}

TEST_F(ConnectionCheckTest, AnErrorStatusStillCountsAsAnswered)
{
    // One probe gets a 404 with an HTML body and the other a 503. Both still count as reached,
    // because the check asks whether a server answers, not whether it is content.
    zt::runUntilDone(PanelFixture::queueAnswer(QJsonObject { { "match", QJsonObject { { "method", "GET" }, { "path", bootstrapPath } } },
        { "status", 404 }, { "error", QJsonObject { { "shape", "html" } } } }));
    zt::runUntilDone(PanelFixture::queueAnswer(
        QJsonObject { { "match", QJsonObject { { "method", "GET" }, { "path", "/api/customer/v1/config" } } }, { "status", 503 } }));
    ConnectionCheck check(quint16(PanelFixture::info().port), Clock::instance(), fixedNetwork());
    const auto report = zt::runUntilDone(check.run(panelAddress()), 30000);
    expectSteps(report,
        { { "The server details", Reached::yes, "answered" }, { "The sign-in service", Reached::yes, "answered" },
            { "The voice relay", Reached::yes, "answered" } });
}

TEST_F(ConnectionCheckTest, RelayRefusedGivesTheVoiceVerdict)
{
    // Nothing accepts connections on this port, so the relay probe is turned away at once instead
    // of running into its time limit.
    const zt::RefusingPort relay(QHostAddress(QStringLiteral("127.0.0.2")));
    ConnectionCheck check(relay.port(), Clock::instance(), fixedNetwork());
    const auto report = zt::runUntilDone(check.run(panelAddress()), 30000);
    expectSteps(report,
        { { "The server details", Reached::yes, "answered" }, { "The sign-in service", Reached::yes, "answered" },
            { "The voice relay", Reached::no, "nothing answered" } });
    EXPECT_FALSE(report.everythingReached());
    EXPECT_TRUE(report.verdict.startsWith(QStringLiteral("You can sign in from here, but talking will not work")));
}

TEST_F(ConnectionCheckTest, NothingAnsweringOverHttpGivesTheFirstVerdictEvenWhenTheRelayAnswers)
{
    ConnectionCheck check(quint16(PanelFixture::info().port), Clock::instance(), fixedNetwork());
    const zt::RefusingPort nothing(QHostAddress(QStringLiteral("127.0.0.2")));
    const auto report = zt::runUntilDone(check.run(QStringLiteral("127.0.0.2:%1").arg(nothing.port())), 30000);
    expectSteps(report,
        { { "The server details", Reached::no, "nothing answered" }, { "The sign-in service", Reached::no, "nothing answered" },
            { "The voice relay", Reached::yes, "answered" } });
    // The relay's yes does not soften the verdict: with neither HTTP step reached, the first
    // verdict wins.
    EXPECT_TRUE(report.verdict.startsWith(QStringLiteral("Nothing left this phone.")));
}

TEST_F(ConnectionCheckTest, AStalledAnswerTakesTooLongAfterEightSeconds)
{
    zt::runUntilDone(PanelFixture::queueAnswer(
        QJsonObject { { "match", QJsonObject { { "method", "GET" }, { "path", "/api/customer/v1/config" } } }, { "stall", true } }));
    // The check measures its limit on this clock, so the eight seconds pass when the test says so
    // and cost no real time.
    VirtualClock clock;
    ScopedClock scoped(clock);
    ConnectionCheck check(quint16(PanelFixture::info().port), clock, fixedNetwork());
    // Started without waiting for the end, so that the test can move the clock while the probes
    // are running.
    auto run = zt::begin(check.run(panelAddress()));

    // Wait (in real time) until the panel holds the stalled request, then let 8 s pass.
    ASSERT_TRUE(zt::waitUntil(
        [] {
            const QJsonArray log = zt::runUntilDone(PanelFixture::requestLog());
            for (const auto &entry : log) {
                if (entry.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/api/customer/v1/config"))
                    return true;
            }
            return false;
        },
        15000));
    // A condition that is never true turns this into a plain 100 ms of running the event loop,
    // time for the other two probes to finish before the clock moves.
    zt::waitUntil([] { return false; }, 100);
    // One millisecond short of the limit. The next advance brings the total to 7'999 + 1 = 8'000,
    // so the two checks pin the limit to the millisecond.
    clock.advance(7'999);
    zt::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(run.isDone()) << "still within the limit";
    clock.advance(1);
    const auto report = zt::runUntilDone(run, 15000);
    expectSteps(report,
        { { "The server details", Reached::yes, "answered" }, { "The sign-in service", Reached::no, "took too long" },
            { "The voice relay", Reached::yes, "answered" } });
    // Exact because time stood still until the two advances: the step began at the clock's start
    // and ended 8'000 ms later.
    EXPECT_EQ(report.steps[1].tookMs, 8'000);
    EXPECT_EQ(report.verdict, everythingVerdict) << "the details were reached and the relay answered";
}

TEST_F(ConnectionCheckTest, RefusedCertificateAndATlsFailureAreTold)
{
    // An HTTPS server with a certificate of an unknown CA; the relay probe goes to the same port.
    zt::TestHttpsServer untrusted(zt::TestHttpsServer::Mode::serveUntrusted);
    ASSERT_TRUE(untrusted.start(QHostAddress(QStringLiteral("127.0.0.2"))));
    // start() trusts the test CA (which did not sign this certificate); keep the panel's CA.
    PanelFixture::exportTrustEnvironment();
    // Has to follow the export above, since the reload picks up what the environment names at that
    // moment.
    trust::reloadExtraCaCertificates();
    {
        ConnectionCheck check(untrusted.serverPort(), Clock::instance(), fixedNetwork());
        const auto report = zt::runUntilDone(check.run(QStringLiteral("127.0.0.2:%1").arg(untrusted.serverPort())), 30000);
        // The relay step is reached on the very port whose certificate the other two refuse, so a
        // bad certificate does not count against the relay.
        expectSteps(report,
            { { "The server details", Reached::no, "the certificate was refused" },
                { "The sign-in service", Reached::no, "the certificate was refused" }, { "The voice relay", Reached::yes, "answered" } });
    }

    // A server that speaks something other than TLS: the client cannot make out an answer.
    NotTlsServer other;
    // Port 0 lets the system choose a free port; serverPort() tells which one it was.
    ASSERT_TRUE(other.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const zt::RefusingPort relay(QHostAddress(QStringLiteral("127.0.0.2")));
    ConnectionCheck check(relay.port(), Clock::instance(), fixedNetwork());
    const auto report = zt::runUntilDone(check.run(QStringLiteral("127.0.0.2:%1").arg(other.serverPort())), 30000);
    // The two wordings differ on purpose: "did not answer" is for a server that took the
    // connection but sent nothing usable, "nothing answered" for a port that refused it.
    expectSteps(report,
        { { "The server details", Reached::no, "did not answer" }, { "The sign-in service", Reached::no, "did not answer" },
            { "The voice relay", Reached::no, "nothing answered" } });
    EXPECT_TRUE(report.verdict.startsWith(QStringLiteral("Nothing left this phone.")));
}

TEST_F(ConnectionCheckTest, AnAddressWithoutAnOriginIsAnsweredAtOnce)
{
    // Nothing typed, blanks alone, a space inside the name and a URL without a host: none yields
    // an origin, so no probe is made.
    for (const QString &typed : { QString(), QStringLiteral("   "), QStringLiteral("a b"), QStringLiteral("https:///nothing") }) {
        ConnectionCheck check(ConnectionCheck::defaultRelayPort, Clock::instance(), fixedNetwork());
        const auto report = zt::runUntilDone(check.run(typed));
        EXPECT_TRUE(report.steps.isEmpty()) << typed.toStdString();
        EXPECT_EQ(report.verdict, ConnectionCheck::typeTheAddressVerdict) << typed.toStdString();
        // True because no step failed, not because something was reached. With an empty list of
        // steps the verdict is what tells the user.
        EXPECT_TRUE(report.everythingReached());
        EXPECT_TRUE(report.networkDescription.has_value());
    }
}

// Calls the verdict rule directly with made-up steps, so it needs no panel and no network.
TEST(ConnectionCheckVerdict, WhatItMeans)
{
    const CheckStep detailsYes { ConnectionCheck::serverDetailsLabel, Reached::yes, QStringLiteral("answered"), 0 };
    const CheckStep detailsNo { ConnectionCheck::serverDetailsLabel, Reached::no, QStringLiteral("nothing answered"), 0 };
    const CheckStep signInNo { ConnectionCheck::signInServiceLabel, Reached::no, QStringLiteral("took too long"), 0 };
    const CheckStep relayYes { ConnectionCheck::voiceRelayLabel, Reached::yes, QStringLiteral("answered"), 0 };
    const CheckStep relayNo { ConnectionCheck::voiceRelayLabel, Reached::no, QStringLiteral("nothing answered"), 0 };
    // No steps at all means that no HTTP step was reached, which gives the same verdict as two
    // failed ones.
    EXPECT_TRUE(ConnectionCheck::whatItMeans({}).startsWith(QStringLiteral("Nothing left this phone.")));
    EXPECT_TRUE(ConnectionCheck::whatItMeans({ detailsNo, signInNo, relayYes }).startsWith(QStringLiteral("Nothing left this phone.")));
    // One reached HTTP step is enough to get past the first verdict; after that the failed relay
    // decides, and the failed sign-in step changes nothing.
    EXPECT_TRUE(ConnectionCheck::whatItMeans({ detailsYes, signInNo, relayNo }).startsWith(QStringLiteral("You can sign in from here")));
    // No relay step counts as not tried.
    EXPECT_EQ(ConnectionCheck::whatItMeans({ detailsYes, signInNo }), everythingVerdict);
}
