#pragma once

// Whom the user may be walked to, and where the server last knew each of them to be.
#include "core/helper/errors/errors.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace zelmor {

class SharedPrefsStorageService;
class HttpClient;

struct TargetPosition
{
    double lat = 0.0;
    double lng = 0.0;
    qint64 ageSeconds = 0;
    std::optional<double> accuracyMetres;
    bool operator==(const TargetPosition &) const = default;
};

struct FinderTarget
{
    qint64 userId = 0;
    QString name;
    std::optional<QString> scope;
    std::optional<TargetPosition> position;
    std::optional<QString> source;

    // The server knows only the area of the mobile cell the phone was reached in.
    [[nodiscard]] bool isADistrict() const { return source == QStringLiteral("area"); }
    // Another member's device noticed the person nearby.
    [[nodiscard]] bool wasSeenByABystander() const { return source == QStringLiteral("seen_nearby"); }
    bool operator==(const FinderTarget &) const = default;
};

struct FinderTargets
{
    QList<FinderTarget> targets;
    bool operator==(const FinderTargets &) const = default;
};

// The server refuses the finder to this account.
class FinderNotAllowed : public ZelmorException
{
public:
    FinderNotAllowed();
};

// Reads the body of a "/finder/targets" answer: no "data" object gives no targets; a value of the
// wrong type is a FormatError.
FinderTargets readFinderTargets(const QVariant &body);

class FinderService
{
public:
    // Without a client the shared customer API client of the stored base is used.
    explicit FinderService(std::shared_ptr<SharedPrefsStorageService> prefs, std::shared_ptr<HttpClient> client = nullptr);
    virtual ~FinderService();

    // Empty without a session token (no request). Fails with FinderNotAllowed on a refusal (403);
    // other request errors (HttpRequestError) and unreadable answers (FormatError) come through.
    virtual QCoro::Task<FinderTargets> targets();

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    std::shared_ptr<HttpClient> _client;
};

} // namespace zelmor
