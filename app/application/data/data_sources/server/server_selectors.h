#pragma once

#include "core/helper/errors/errors.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// The customer domain a panel code belongs to.
struct ResolvedPanel
{
    QString customerDomain;
};

// code(): "panel_code_required", "panel_code_not_found" or "panel_code_lookup_unavailable".
class PanelCodeResolveException : public ZelmorException
{
public:
    explicit PanelCodeResolveException(QString code)
        : ZelmorException(code)
        , _code(std::move(code))
    {
        refreshText();
    }
    [[nodiscard]] const QString &code() const { return _code; }
    QString toString() const override { return QStringLiteral("PanelCodeResolveException: ") + _code; }

private:
    QString _code;
};

// Asks the maker's panel-code directory which customer domain a short code belongs to.
class PanelCodeResolver
{
public:
    explicit PanelCodeResolver(QString directoryOrigin = defaultDirectoryOrigin());
    QCoro::Task<ResolvedPanel> resolve(QString code) const;

    // The maker's administration service.
    static QString defaultDirectoryOrigin();

private:
    QString _origin;
};

// Learns, and remembers per host for the whole process (and across restarts through the
// "branch_for_address" preference), the branch code a customer server reports for itself.
// Lookups never fail towards the caller: a failure means no code.
class BranchAddressResolver
{
public:
    // `prefs` may be null: nothing is then loaded or written.
    explicit BranchAddressResolver(SharedPrefsStorageService *prefs = nullptr);

    QCoro::Task<std::optional<QString>> codeFor(QString address);
    // Starts a lookup in the background (replacing what is known) unless one is in flight.
    void warm(const QString &address);

    // The table key of an address: lower-cased host with its port, no scheme or path.
    static QString tidy(const QString &address);
    // Forgets the process-wide tables (tests).
    static void resetForTests();

private:
    SharedPrefsStorageService *_prefs;
};

// What a setup link names: a server selector ("setup_link") or a panel code ("code_link").
struct CustomerProfileImport
{
    QString value;
    QString source;
    bool operator==(const CustomerProfileImport &) const = default;
};

class CustomerProfileImportParser
{
public:
    // Throws FormatError with the user-facing reason.
    static CustomerProfileImport parse(const QUrl &uri);
    static std::optional<CustomerProfileImport> tryParse(const QUrl &uri);
    // The selector the bootstrap check accepts for a domain, origin or bootstrap document URL.
    static QString normaliseSelector(const QString &selector);
};

} // namespace zelmor
