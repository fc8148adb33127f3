#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace zelmor::testing {

// Collects what is logged under one category while it lives, optionally of one message type
// only. One capture at a time: a later one takes over until it goes.
class LogCapture
{
public:
    explicit LogCapture(QByteArray category, std::optional<QtMsgType> only = std::nullopt)
        : _category(std::move(category))
        , _only(only)
        , _outer(current())
    {
        current() = this;
        _previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(_previous);
        current() = _outer;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] const QStringList &lines() const { return _lines; }

private:
    static LogCapture *&current()
    {
        static LogCapture *capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *capture = current();
        if (!capture || !context.category || QByteArray(context.category) != capture->_category)
            return;
        if (capture->_only && type != *capture->_only)
            return;
        capture->_lines.append(message);
    }

    QByteArray _category;
    std::optional<QtMsgType> _only;
    LogCapture *_outer;
    QtMessageHandler _previous = nullptr;
    QStringList _lines;
};

} // namespace zelmor::testing
