#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace zelmor {

// The verified summary of a customer server's bootstrap document: what the rest of the client
// may use of it.
class ServerBootstrapEntity
{
public:
    ServerBootstrapEntity(bool trusted, QString displayName, QString apiBaseUrl, QString rtcSignalingUrl, QDateTime trustExpiresAt,
        QStringList allowedDomains = {})
        : _trusted(trusted)
        , _displayName(std::move(displayName))
        , _apiBaseUrl(std::move(apiBaseUrl))
        , _rtcSignalingUrl(std::move(rtcSignalingUrl))
        , _trustExpiresAt(std::move(trustExpiresAt))
        , _allowedDomains(std::move(allowedDomains))
    { }
    virtual ~ServerBootstrapEntity() = default;

    [[nodiscard]] bool trusted() const { return _trusted; }
    [[nodiscard]] const QString &displayName() const { return _displayName; }
    [[nodiscard]] const QString &apiBaseUrl() const { return _apiBaseUrl; }
    [[nodiscard]] const QString &rtcSignalingUrl() const { return _rtcSignalingUrl; }
    [[nodiscard]] const QDateTime &trustExpiresAt() const { return _trustExpiresAt; } // UTC
    // The hosts the document allows its endpoints, and its answers' addresses, to lie on.
    [[nodiscard]] const QStringList &allowedDomains() const { return _allowedDomains; }

private:
    bool _trusted;
    QString _displayName;
    QString _apiBaseUrl;
    QString _rtcSignalingUrl;
    QDateTime _trustExpiresAt;
    QStringList _allowedDomains;
};

} // namespace zelmor
