#pragma once

#include <QString>

namespace zelmor {

// The failure side of use-case results: a kind and one sentence for the user.
class Failure
{
public:
    enum class Kind { cache, server, database, network, forbidden, unauthorized };

    Failure(Kind kind, QString message)
        : _kind(kind)
        , _message(std::move(message))
    { }
    [[nodiscard]] Kind kind() const { return _kind; }
    [[nodiscard]] const QString &message() const { return _message; }
    [[nodiscard]] bool is(Kind kind) const { return _kind == kind; }

private:
    Kind _kind;
    QString _message;
};

inline Failure CacheFailure(QString message)
{
    return { Failure::Kind::cache, std::move(message) };
}
inline Failure ServerFailure(QString message)
{
    return { Failure::Kind::server, std::move(message) };
}
inline Failure DatabaseFailure(QString message)
{
    return { Failure::Kind::database, std::move(message) };
}
inline Failure NetworkFailure(QString message)
{
    return { Failure::Kind::network, std::move(message) };
}
inline Failure ForbiddenFailure(QString message)
{
    return { Failure::Kind::forbidden, std::move(message) };
}
inline Failure UnAuthorizedFailure(QString message)
{
    return { Failure::Kind::unauthorized, std::move(message) };
}

} // namespace zelmor
