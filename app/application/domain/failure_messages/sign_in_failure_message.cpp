/*
 * Chooses the user's sentence for failures of server setup and sign-in. signInFailureMessage
 * rethrows the error: a trust failure is looked up by its code in bootstrapTrustFailureMessage,
 * state and argument errors get sentences of their own, and the rest goes to plainFailureMessage.
 */
#include "application/domain/failure_messages/sign_in_failure_message.h"

#include "application/domain/failure_messages/plain_failure_message.h"
#include "core/helper/errors/errors.h"
#include "core/security/customer_bootstrap_trust.h"

namespace zelmor {

// The match is exact and case-sensitive, and the first row that lists the code wins. Several codes
// may share a row: "wrong_signature" and "unknown_admin_root_key" both say that the server could
// not be confirmed as genuine.
QString bootstrapTrustFailureMessage(const QString &code)
{
    // Built once, at the first call, and shared by later ones.
    static const QList<QPair<QStringList, QString>> table {
        { { "bootstrap_manifest_unavailable" },
            "Could not reach that server. Check the address, and if you use a VPN that this app is allowed through it." },
        { { "bootstrap_manifest_timeout" }, "That server took too long to answer. Check the connection, then try again." },
        { { "bootstrap_not_a_zelmor_server" }, "That address answered, but it is not a Zelmor server. Check it with your panel admin." },
        { { "bootstrap_manifest_untrusted" },
            "The security certificate for that server could not be trusted. Check the address with your panel admin." },
        { { "manifest_not_yet_valid" },
            "That server is not open yet, or this device's date and time are wrong. Check the clock, then try again." },
        { { "wrong_domain", "legacy_customer_domain", "malformed_customer_domain" },
            "That address does not belong to this server. Check it with your panel admin." },
        { { "unknown_admin_root_key", "wrong_signature", "malformed_signature", "unsupported_signature_alg" },
            "This app could not confirm that server is genuine. Ask your panel admin." },
        { { "missing_admin_root_key" }, "This copy of the app is missing the key it needs to trust a server. Ask for an up-to-date app." },
        { { "malformed_manifest" }, "That server sent something this app could not read. Ask your panel admin." },
        { { "local_mock_requires_mock_backend_flag" }, "That address is only for a test build of this app." },
        { { "expired_manifest" },
            "That server's details have expired, or this device's date and time are wrong. Check the clock, or ask your panel admin." },
        { { "revoked_manifest" }, "That server has been withdrawn. Ask your panel admin." },
    };
    for (const auto &[codes, sentence] : table)
        if (codes.contains(code))
            return sentence;
    // A code that no row lists ends here, so a new code gets this sentence until it has a row.
    return QStringLiteral("That server's details are incomplete. Ask your panel admin.");
}

QString signInFailureMessage(const std::exception_ptr &error)
{
    // plainFailureMessage accepts a null error and answers with its default fallback.
    if (!error)
        return plainFailureMessage(error);
    try {
        std::rethrow_exception(error);
    } catch (const CustomerBootstrapTrustException &e) {
        // Only the code is used; the exception's own text does not reach the user.
        return bootstrapTrustFailureMessage(e.code());
    } catch (const StateError &) {
        // The type alone decides here, unlike accountFailureMessage, which shows the message of a
        // StateError or ArgumentError.
        return QStringLiteral("This server's details could not be confirmed. Ask your panel admin to check the server address.");
    } catch (const ArgumentError &) {
        return QStringLiteral("That server address cannot be used. Check it with your panel admin.");
    } catch (...) {
        return plainFailureMessage(std::current_exception());
    }
}

} // namespace zelmor
