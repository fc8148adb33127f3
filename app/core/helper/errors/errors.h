#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>

namespace zelmor {

// Base of the errors this client throws. what() is the UTF-8 form of toString().
class ZelmorException : public std::exception
{
public:
    explicit ZelmorException(QString message);
    ~ZelmorException() override;
    const char *what() const noexcept override { return _utf8.constData(); }
    [[nodiscard]] const QString &message() const { return _message; }
    // The error's text as shown in start-up failures and traces.
    [[nodiscard]] virtual QString toString() const { return _message; }

protected:
    void refreshText() { _utf8 = toString().toUtf8(); }

private:
    QString _message;
    QByteArray _utf8;
};

// A caller passed a value that cannot be used. Keeps the value and the parameter's name.
class ArgumentError : public ZelmorException
{
public:
    ArgumentError(QString message, QVariant invalidValue = {}, QString name = {});
    [[nodiscard]] const QVariant &invalidValue() const { return _invalidValue; }
    [[nodiscard]] const QString &name() const { return _name; }
    QString toString() const override;

private:
    QVariant _invalidValue;
    QString _name;
};

// A value outside its allowed range; a kind of argument error.
class RangeError : public ArgumentError
{
public:
    using ArgumentError::ArgumentError;
};

// An operation was called when the object was not in a state to run it.
class StateError : public ZelmorException
{
public:
    using ZelmorException::ZelmorException;
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

// Outside input could not be parsed.
class FormatError : public ZelmorException
{
public:
    explicit FormatError(QString message, QString source = {});
    [[nodiscard]] const QString &source() const { return _source; }
    QString toString() const override { return QStringLiteral("FormatException: ") + message(); }

private:
    QString _source;
};

// A value had another type than the one asked for.
class TypeError : public ZelmorException
{
public:
    using ZelmorException::ZelmorException;
};

// An operation was asked of something that does not support it.
class UnsupportedError : public ZelmorException
{
public:
    using ZelmorException::ZelmorException;
    QString toString() const override { return QStringLiteral("Unsupported operation: ") + message(); }
};

// An awaited operation did not finish within its limit.
class TimeoutException : public ZelmorException
{
public:
    explicit TimeoutException(qint64 limitMs, QString what = {});
    [[nodiscard]] qint64 limitMs() const { return _limitMs; }
    QString toString() const override;

private:
    qint64 _limitMs;
};

// A network socket could not be opened or broke.
class SocketException : public ZelmorException
{
public:
    using ZelmorException::ZelmorException;
    QString toString() const override { return QStringLiteral("SocketException: ") + message(); }
};

// A TLS handshake or certificate problem.
class TlsException : public ZelmorException
{
public:
    using ZelmorException::ZelmorException;
    QString toString() const override { return QStringLiteral("TlsException: ") + message(); }
};

// The text of any caught error: ours, a standard exception, or something unknown.
QString errorText(const std::exception_ptr &error);

} // namespace zelmor
