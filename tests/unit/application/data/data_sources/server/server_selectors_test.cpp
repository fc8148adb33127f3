/*
 * Checks how setup links and typed server addresses are reduced to a short canonical value. Each
 * link goes through the parser and comes back as one line of text, either value and source or the
 * refusal's message, so that successes and failures share one table. The address resolver is
 * tested apart from it, on plain text instead of links.
 */
#include "application/data/data_sources/server/server_selectors.h"
#include "core/config/app_endpoint_registry.h"

#include <gtest/gtest.h>

using namespace zelmor;

namespace {

// Taken from the registry so that the links in the table follow the hosts the parser knows.
const QString prod = AppEndpointRegistry::productionHost();
const QString staging = AppEndpointRegistry::stagingHost();

// (value, source) of a link, or the refusal's message.
QString outcome(const QString &link)
{
    try {
        const CustomerProfileImport parsed = CustomerProfileImportParser::parse(QUrl(link));
        return parsed.value + QStringLiteral(" | ") + parsed.source;
    } catch (const FormatError &e) {
        // The prefix keeps a refusal from being mistaken for a parsed value. Only FormatError is
        // turned into text; another exception would fail the test.
        return QStringLiteral("! ") + e.message();
    }
}

} // namespace

TEST(CustomerProfileImportParser, LinksGiveCodesSelectorsOrTheirRefusal)
{
    struct Case
    {
        QString link;
        QString expected;
    };
    const Case cases[] = {
        // Panel codes, from the query, the host "code" or a "code" segment.
        { "zelmor://code/ABC-12", "ABC-12 | code_link" },
        { "ZELMOR://CODE/ ab1 ", "ab1 | code_link" },
        { "zelmor://setup?code=%20XY9%20", "XY9 | code_link" },
        { "zelmor://anything?panel_code=Q77", "Q77 | code_link" },
        { "zelmor:/code/K22", "K22 | code_link" },
        // Selectors.
        { "zelmor://setup?domain=acme.example.org", "acme.example.org | setup_link" },
        { "zelmor://bootstrap?server=https://Acme.Example.org/", "acme.example.org | setup_link" },
        { "zelmor://setup/x/acme.example.org", "acme.example.org | setup_link" },
        { "zelmor://setup?manifest_url=https://acme.example.org/.well-known/zelmor/customer-bootstrap.json",
            "acme.example.org | setup_link" },
        // An explicit port names another server than the one on 443.
        { "zelmor://setup?domain=acme.example.org:8443", "acme.example.org:8443 | setup_link" },
        { "zelmor://setup?domain=https://acme.example.org:8443", "acme.example.org:8443 | setup_link" },
        { "zelmor://setup?domain=https://acme.example.org:443", "acme.example.org | setup_link" },
        { "zelmor://setup?manifest_url=https://acme.example.org:8443/.well-known/zelmor/customer-bootstrap.json",
            "acme.example.org:8443 | setup_link" },
        { "zelmor://setup?profile=staging", "staging | setup_link" },
        { "zelmor://setup?domain=https://" + prod, "panel | setup_link" },
        { "zelmor://setup?domain=localhost", "local_mock | setup_link" },
        { "zelmor://setup?manifest_url=http://127.0.0.1/.well-known/zelmor/customer-bootstrap.json", "local_mock | setup_link" },
        { "https://" + prod + "/client/setup/?profile=staging", "staging | setup_link" },
        { "https://" + staging.toUpper() + "/bootstrap?domain=acme.example.org", "acme.example.org | setup_link" },
        // Refusals.
        { "zelmor://setup/acme.example.org", "! Missing customer profile selector." },
        { "zelmor://setup?domain=%20", "! Missing customer profile selector." },
        { "zelmor://join?domain=acme.example.org", "! Unsupported Zelmor setup link." },
        { "zelmor://setup?domain=https://acme.example.org/app", "! Unsupported customer setup URL." },
        { "zelmor://setup?domain=https://acme.example.org/?x=1", "! Unsupported customer setup URL." },
        { "zelmor://setup?domain=http://acme.example.org/.well-known/zelmor/customer-bootstrap.json", "! Unsupported customer setup URL." },
        { "zelmor://setup?domain=http://acme.example.org", "! Unsupported customer profile selector." },
        { "https://" + prod + "/client/setup", "! Missing customer profile selector." },
        { "https://" + prod + "/client/other?domain=acme.example.org", "! Unsupported customer profile import." },
        { "https://acme.example.org/setup?domain=acme.example.org", "! Unsupported customer profile import." },
        { "mailto:someone@example.org", "! Unsupported customer profile import." },
    };
    // Converted to std::string so that a failure prints readable text.
    for (const Case &c : cases)
        EXPECT_EQ(outcome(c.link).toStdString(), c.expected.toStdString()) << c.link.toStdString();

    // The same kind of link makes parse throw; tryParse reports it as an empty optional.
    EXPECT_FALSE(CustomerProfileImportParser::tryParse(QUrl("zelmor://join")).has_value());
    EXPECT_EQ(CustomerProfileImportParser::tryParse(QUrl("zelmor://code/ABC"))->value, QStringLiteral("ABC"));
}

TEST(BranchAddressResolver, TidyKeepsHostAndPortOnly)
{
    // Spaces, scheme, path and upper case go, and the port stays because it is part of which
    // server is meant.
    EXPECT_EQ(BranchAddressResolver::tidy(" HTTPS://Acme.Example.org:8443/panel/x "), QStringLiteral("acme.example.org:8443"));
    // Two paths on one host must give the same address, or one server would count as two.
    EXPECT_EQ(BranchAddressResolver::tidy("acme.example.org/a"), BranchAddressResolver::tidy("acme.example.org/b"));
    EXPECT_EQ(BranchAddressResolver::tidy("   "), QString());
}
