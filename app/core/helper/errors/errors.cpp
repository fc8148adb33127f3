#include "core/helper/errors/errors.h"

namespace zelmor {

ZelmorException::ZelmorException(QString message)
    : _message(std::move(message))
    , _utf8(_message.toUtf8())
{ }

ZelmorException::~ZelmorException() = default;

ArgumentError::ArgumentError(QString message, QVariant invalidValue, QString name)
    : ZelmorException(std::move(message))
    , _invalidValue(std::move(invalidValue))
    , _name(std::move(name))
{
    refreshText();
}

QString ArgumentError::toString() const
{
    QString text = QStringLiteral("Invalid argument");
    if (!_name.isEmpty())
        text += QStringLiteral("(%1)").arg(_name);
    text += QStringLiteral(": ") + message();
    if (_invalidValue.isValid())
        text += QStringLiteral(": ") + _invalidValue.toString();
    return text;
}

FormatError::FormatError(QString message, QString source)
    : ZelmorException(std::move(message))
    , _source(std::move(source))
{
    refreshText();
}

TimeoutException::TimeoutException(qint64 limitMs, QString what)
    : ZelmorException(what.isEmpty() ? QStringLiteral("The operation did not finish in time") : std::move(what))
    , _limitMs(limitMs)
{
    refreshText();
}

QString TimeoutException::toString() const
{
    return QStringLiteral("TimeoutException after %1 ms: %2").arg(_limitMs).arg(message());
}

QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const ZelmorException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace zelmor
