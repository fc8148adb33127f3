#pragma once

#include <QDateTime>
#include <QString>

namespace zelmor {

// The verified summary of a customer server's bootstrap document: what the rest of the client
// may use of it.
class ServerBootstrapEntity
{
public:
    ServerBootstrapEntity(bool trusted, QString displayName, QString apiBaseUrl, QString rtcSignalingUrl, QDateTime trustExpiresAt)
        : _trusted(trusted)
        , _displayName(std::move(displayName))
        , _apiBaseUrl(std::move(apiBaseUrl))
        , _rtcSignalingUrl(std::move(rtcSignalingUrl))
        , _trustExpiresAt(std::move(trustExpiresAt))
    { }
    virtual ~ServerBootstrapEntity() = default;

    [[nodiscard]] bool trusted() const { return _trusted; }
    [[nodiscard]] const QString &displayName() const { return _displayName; }
    [[nodiscard]] const QString &apiBaseUrl() const { return _apiBaseUrl; }
    [[nodiscard]] const QString &rtcSignalingUrl() const { return _rtcSignalingUrl; }
    [[nodiscard]] const QDateTime &trustExpiresAt() const { return _trustExpiresAt; } // UTC

private:
    bool _trusted;
    QString _displayName;
    QString _apiBaseUrl;
    QString _rtcSignalingUrl;
    QDateTime _trustExpiresAt;
};

} // namespace zelmor
