/*
 * Runs the sheet that reports a person, blocks them, or does both. The setters feed one state and
 * announce changes through the single changed() signal, after which QML reads the offered actions,
 * the chosen one and whether to ask why again. confirm() checks the input, marks the sheet busy
 * and starts confirmAsync(), which reports first and blocks second; a failed report stops the
 * sequence. While busy, a new choice, a new reason and a second confirm are ignored.
 */
#include "application/presentation/screens/chat/widgets/chat_safety_sheet.h"

#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/notifications/app_notifications.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "observability/reporting/customer_report_service.h"

#include <QPointer>

#include <array>

namespace zelmor {
namespace {
struct ActionText
{
    ChatSafetyAction action;
    const char *name;
    const char *label;
    const char *description;
};
// The order must follow the values of ChatSafetyAction: chosen() uses the enum value as an index
// into this table. It is also the order in which actions() offers them.
constexpr std::array<ActionText, 3> actionTexts { {
    { ChatSafetyAction::report, "report", "Report", "Tell an operator about this person. They will not be told who reported them." },
    { ChatSafetyAction::blockAndReport, "blockAndReport", "Block and report",
        "Stop messages and calls from this person, and tell an operator why." },
    { ChatSafetyAction::block, "block", "Block", "Stop messages and calls from this person. No one is told." },
} };
// The label shown comes first, then the word kept in _reason and sent with the report. reasons()
// and setReason() both read this table, so a row added here is offered and accepted at once.
constexpr std::array<std::pair<const char *, const char *>, 7> reasonTexts { {
    { "Harassment", "harassment" },
    { "Abusive language", "abusive_language" },
    { "Threats", "threat" },
    { "Spam", "spam" },
    { "Inappropriate content", "inappropriate_content" },
    { "Pretending to be someone else", "impersonation" },
    { "Something else", "other" },
} };
} // namespace

ChatSafetySheetController::ChatSafetySheetController(QObject *parent)
    : QObject(parent)
{ }

void ChatSafetySheetController::setUserId(qint64 id)
{
    _userId = id;
    emit changed();
}

void ChatSafetySheetController::setName(const QString &name)
{
    _name = name;
    emit changed();
}

void ChatSafetySheetController::setCanBlock(bool can)
{
    _canBlock = can;
    // Losing the right to block drops a choice that includes blocking, so confirm() cannot act on
    // an action no longer offered; "report" stays chosen.
    if (!can && _chosen && *_chosen != ChatSafetyAction::report)
        _chosen.reset();
    emit changed();
}

QString ChatSafetySheetController::refusedBecause() const
{
    return _because == RankReason::team  ? QStringLiteral("team")
        : _because == RankReason::person ? QStringLiteral("person")
                                         : QStringLiteral("neither");
}

void ChatSafetySheetController::setRefusedBecause(const QString &word)
{
    // A word other than "team" and "person" becomes neither, which gets the general refusal line.
    _because = word == QLatin1String("team") ? RankReason::team
        : word == QLatin1String("person")    ? RankReason::person
                                             : RankReason::neither;
    emit changed();
}

QVariantList ChatSafetySheetController::actions() const
{
    QVariantList list;
    for (const ActionText &a : actionTexts)
        if (_canBlock || a.action == ChatSafetyAction::report)
            list << QVariantMap { { QStringLiteral("name"), QLatin1String(a.name) }, { QStringLiteral("label"), QLatin1String(a.label) },
                { QStringLiteral("description"), QLatin1String(a.description) } };
    return list;
}

QVariantList ChatSafetySheetController::reasons()
{
    QVariantList list;
    for (const auto &[label, word] : reasonTexts)
        list << QVariantMap { { QStringLiteral("label"), QLatin1String(label) }, { QStringLiteral("word"), QLatin1String(word) } };
    return list;
}

QString ChatSafetySheetController::chosen() const
{
    return _chosen ? QLatin1String(actionTexts.at(static_cast<size_t>(*_chosen)).name) : QString {};
}

void ChatSafetySheetController::choose(const QString &name)
{
    if (_busy)
        return;
    // A name that is unknown or not offered leaves the earlier choice standing, without a signal.
    for (const ActionText &a : actionTexts)
        if (name == QLatin1String(a.name) && (_canBlock || a.action == ChatSafetyAction::report)) {
            _chosen = a.action;
            emit changed();
        }
}

void ChatSafetySheetController::setReason(const QString &word)
{
    if (_busy)
        return;
    for (const auto &[label, known] : reasonTexts)
        if (word == QLatin1String(known)) {
            _reason = word;
            emit changed();
        }
}

bool ChatSafetySheetController::asksWhy() const
{
    return _chosen && (*_chosen == ChatSafetyAction::report || *_chosen == ChatSafetyAction::blockAndReport);
}

QString ChatSafetySheetController::refusalLineFor(RankReason because)
{
    switch (because) {
    case RankReason::team:
        return QStringLiteral("You can report this person, but you cannot block them: their team is ranked above yours.");
    case RankReason::person:
        return QStringLiteral("You can report this person, but you cannot block them: their rank is higher than yours.");
    case RankReason::neither:
        break;
    }
    return QStringLiteral("You can report this person, but you cannot block someone senior to you.");
}

void ChatSafetySheetController::confirm(const QString &details)
{
    // canContinue() also guarantees that _chosen holds a value for the dereference below. Details
    // of 600 UTF-16 units pass; 601 are refused, and nothing is sent.
    if (!canContinue() || !acceptsDetails(details))
        return;
    _busy = true;
    emit changed();
    startDetached(confirmAsync(*_chosen, details), QStringLiteral("chat safety sheet"));
}

QCoro::Task<> ChatSafetySheetController::confirmAsync(ChatSafetyAction action, QString details)
{
    QPointer<ChatSafetySheetController> self(this);
    // Copied before the first wait: setUserId() and setName() work even while busy, and the block
    // and its message must concern the person the sheet was confirmed for.
    const qint64 userId = _userId;
    const QString name = _name;
    if (action != ChatSafetyAction::block) {
        const ReportOutcome outcome
            = co_await CustomerReportService(*sl().get<SharedPrefsStorageService>()).reportUser(details, _reason, userId);
        // No member may be touched once the sheet is gone, so self is tested after each wait.
        if (!self)
            co_return;
        if (outcome == ReportOutcome::failed) {
            // Clearing busy without closeWanted() keeps the sheet open with its choice and reason,
            // so the user can confirm again; no block is tried.
            self->_busy = false;
            emit self->changed();
            AppNotifications::instance().error(QStringLiteral("The report could not be sent. Please try again."));
            co_return;
        }
        // An earlier report still stands, so "Block and report" goes on to block after it too.
        AppNotifications::instance().success(outcome == ReportOutcome::sent
                ? QStringLiteral("Report sent. An operator will look at it. They are not told who reported them.")
                : QStringLiteral("You already reported this person. The first report still stands."));
    }
    if (action != ChatSafetyAction::report) {
        const BlockOutcome outcome = co_await BlockedUsers::instance().block(userId);
        if (!self)
            co_return;
        if (outcome.ok) {
            emit self->blocked();
            // After "Block and report" the report's own message has already been given, so only a
            // plain block announces itself.
            if (action == ChatSafetyAction::block)
                AppNotifications::instance().success(name + QStringLiteral(" is blocked. No one is told."));
        } else if (outcome.outranked) {
            AppNotifications::instance().error(refusalLineFor(outcome.because));
        } else {
            AppNotifications::instance().error(QStringLiteral("That did not reach the server. Try again in a moment."));
        }
    }
    // Reached after a refused or failed block too: the error is shown and the sheet is still asked
    // to close, unlike after a failed report.
    self->_busy = false;
    emit self->changed();
    emit self->closeWanted();
}

} // namespace zelmor
