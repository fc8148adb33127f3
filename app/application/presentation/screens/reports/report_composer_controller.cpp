/*
 * Holds the state of a problem report while it is being written and submits it once on request.
 * The setters and the picture methods feed canSend(), which gates send(). While a submission runs,
 * _sending freezes the fields, so what is on screen stays what was sent. The result comes back
 * through finished(), and the texts and picture are kept afterwards.
 */
#include "application/presentation/screens/reports/report_composer_controller.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/ptt/ptt_session_keys.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "observability/reporting/customer_report_service.h"

#include <QFileInfo>
#include <QPointer>

namespace zelmor {

namespace {

ReportKind kindFrom(const QString &word)
{
    if (word == QLatin1String("channel"))
        return ReportKind::channel;
    if (word == QLatin1String("conversation"))
        return ReportKind::conversation;
    if (word == QLatin1String("other"))
        return ReportKind::other;
    return ReportKind::app;
}

} // namespace

ReportComposerController::ReportComposerController(QObject *parent)
    : QObject(parent)
{ }

void ReportComposerController::setKind(const QString &kind)
{
    // Goes through the enum and back, so an unknown word such as "bug" is stored as the app kind
    // instead of being kept as typed.
    const QString word = reportKindWire(kindFrom(kind));
    if (_sending || word == _kind)
        return;
    _kind = word;
    Q_EMIT changed();
}

void ReportComposerController::setSummary(const QString &text)
{
    if (_sending || text == _summary)
        return;
    _summary = text;
    Q_EMIT changed();
}

void ReportComposerController::setDescription(const QString &text)
{
    if (_sending || text == _description)
        return;
    _description = text;
    Q_EMIT changed();
}

bool ReportComposerController::canSend() const
{
    return !_sending && (!_summary.trimmed().isEmpty() || !_description.trimmed().isEmpty());
}

void ReportComposerController::pictureChosen(const QUrl &file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (_sending || path.trimmed().isEmpty())
        return;
    _picturePath = path;
    _pictureName = QFileInfo(path).fileName();
    Q_EMIT changed();
}

void ReportComposerController::removePicture()
{
    if (_sending)
        return;
    _picturePath.clear();
    _pictureName.clear();
    Q_EMIT changed();
}

void ReportComposerController::send()
{
    if (!canSend())
        return;
    _sending = true;
    Q_EMIT changed();
    // The lambda captures nothing because its closure is gone once send() returns, while the
    // coroutine may still be waiting. What it needs is passed by value and lives in the
    // coroutine's frame.
    auto run = [](QPointer<ReportComposerController> self, QString description, std::optional<QString> channel,
                   std::optional<QString> picture, ReportKind kind, QString summary) -> QCoro::Task<> {
        auto &prefs = *sl().get<SharedPrefsStorageService>();
        const bool sent = co_await CustomerReportService(prefs).submit(description, channel, picture, kind, summary);
        if (!self)
            co_return;
        // Cleared before finished() is emitted, so a handler of that signal already finds the
        // controller ready to send again.
        self->_sending = false;
        Q_EMIT self->changed();
        Q_EMIT self->finished(sent);
    };
    const ReportKind kind = kindFrom(_kind);
    std::optional<QString> channel;
    // A channel report without a stored channel passes an empty string; the other kinds pass no
    // value at all.
    if (kind == ReportKind::channel)
        channel = sl().get<SharedPrefsStorageService>()->getStringValue(PttSessionKeys::activeChannelId).value_or(QString());
    const std::optional<QString> picture = _picturePath.isEmpty() ? std::nullopt : std::optional<QString>(_picturePath);
    startDetached(run(this, _description.trimmed(), channel, picture, kind, _summary.trimmed()), QStringLiteral("report_composer"));
}

} // namespace zelmor
