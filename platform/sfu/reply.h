#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>

namespace zelmor::sfu {

// The application's answer to a transport's request. Call `resolve` or `reject` once, on the
// main thread; later calls do nothing. Dropping every copy unanswered leaves the request
// pending for good.
class Reply
{
public:
    void resolve(const QJsonObject &data = {}) const;
    void reject(const QString &error) const;

private:
    friend class Transport;
    using Handler = std::function<void(bool ok, const QJsonObject &data, const QString &error)>;
    explicit Reply(Handler handler);
    struct State
    {
        Handler handler;
        bool settled = false;
    };
    std::shared_ptr<State> _state;

public:
    Reply() = default;
};

} // namespace zelmor::sfu

Q_DECLARE_METATYPE(zelmor::sfu::Reply)
