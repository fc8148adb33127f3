/*
 * Feeds the notices page and the notices dialog in QML, and holds the text and link helpers they
 * use. The page controller keeps two lists, notices pushed by the bloc and decisions fetched by
 * read(); entries() merges them afresh on each call, so either source only has to store its list
 * and emit changed(). The dialog controller walks the list given to present() and reports
 * confirmations to the bloc handed over with it. Both pass links through NoticeLinks, so what is
 * shown as a link and what is opened follow one rule.
 */
#include "application/presentation/screens/notices/notices_controllers.h"

#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"
#include "application/presentation/screens/gate/safe_links.h"
#include "core/account_scope/customer_account_scope.h"
#include "core/async/async.h"
#include "core/di/service_locator.h"
#include "core/helper/errors/errors.h"
#include "core/localization/ptt_localizations.h"
#include "core/profile/customer_profile_service.h"
#include "core/storage_services/shared_prefs_storage_service.h"
#include "core/time/clock.h"

#include <QUrl>

namespace zelmor {

namespace {

QString tr(const char *key)
{
    return LocalizationScope::instance().text(QString::fromLatin1(key));
}

// The number is passed under the name n, so the text must use that placeholder.
QString trf(const char *key, qint64 n)
{
    return LocalizationScope::instance().format(QString::fromLatin1(key), { { QStringLiteral("n"), n } });
}

} // namespace

QString NoticeLinks::openable(const std::optional<QString> &link)
{
    if (!link)
        return {};
    const QString trimmed = link->trimmed();
    if (trimmed.isEmpty())
        return {};
    // The check runs on the encoded form and that same string is returned, so what was checked is
    // what gets opened. TolerantMode mends small slips, such as a space in the path.
    const QString encoded = QUrl(trimmed, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
    return SafeLinks::isOpenable(encoded) ? encoded : QString();
}

// A missing, blank or refused link gives false before anything is handed on; otherwise the answer
// is the one SafeLinks gives.
bool NoticeLinks::open(const std::optional<QString> &link)
{
    const QString url = openable(link);
    if (url.isEmpty())
        return false;
    return SafeLinks::create(nullptr, nullptr)->open(url);
}

QString noticeAbout(const NoticeItemEntity &notice, const QDateTime &now)
{
    // An origin that is neither of the two named ones, an empty one included, reads as the
    // operator.
    QString origin = notice.origin == QLatin1String("central") ? tr("notices.fromZelmor")
        : notice.origin == QLatin1String("branch")             ? tr("notices.fromBranch")
                                                               : tr("notices.fromOperator");
    if (!notice.endsAt)
        return origin;
    const qint64 leftSecs = now.secsTo(*notice.endsAt);
    // The end is tested in milliseconds because secsTo() drops the fraction: a notice that ended
    // 400 ms ago gives 0 seconds and would read as still running.
    if (now.msecsTo(*notice.endsAt) < 0)
        return origin + tr("notices.finished");
    // Units are rounded down: 1800 s gives 30 minutes, 5400 s gives 1 hour, 90000 s (25 hours)
    // gives 1 day. With less than a minute left the text says 0 minutes.
    const qint64 hours = leftSecs / 3600;
    if (hours < 1)
        return origin + trf("notices.stopsInMinutes", leftSecs / 60);
    if (hours > 23)
        return origin + trf("notices.stopsInDays", leftSecs / 86400);
    return origin + trf("notices.stopsInHours", hours);
}

QString whenAndWho(const std::optional<QDateTime> &at, const QString &by)
{
    // English month names whatever the app's language is; QDate counts months from 1, hence the -
    // 1 below.
    static const char *months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    QString when;
    if (at) {
        const QDateTime local = at->toLocalTime();
        when = QStringLiteral("%1 %2, %3")
                   .arg(local.date().day())
                   .arg(QLatin1String(months[local.date().month() - 1]), local.toString(QStringLiteral("HH:mm")));
    }
    const QString who = by.trimmed();
    // The separator appears only between two non-empty parts.
    if (!when.isEmpty() && !who.isEmpty())
        return when + QStringLiteral(" - ") + who;
    return when.isEmpty() ? who : when;
}

ProfileDecisionHistory::ProfileDecisionHistory(std::shared_ptr<SharedPrefsStorageService> prefs)
    : _prefs(std::move(prefs))
{ }

QCoro::Task<QList<AccountEvent>> ProfileDecisionHistory::myRecord()
{
    // The store outlives the request: the locator holds it for the process.
    auto prefs = _prefs;
    // The service is a temporary that lives until the awaited request has finished, and the local
    // pointer keeps its store alive even if this object goes first.
    co_return co_await CustomerProfileService(*prefs).myRecord();
}

// Shows the kept history at once, then listens to the bloc before asking it for notices so that no
// answer is missed, and starts the history request last.
NoticesPageController::NoticesPageController(QObject *parent)
    : QObject(parent)
    , _bloc(sl().get<NoticesBloc>())
    , _prefs(*sl().get<SharedPrefsStorageService>())
    , _store(_prefs)
{
    _decisions = _store.kept();
    _bloc->listen(this, [this](const NoticesState &state) {
        // Loading keeps the earlier notices on screen, a loaded state replaces them, and any other
        // state empties the list.
        _loading = state.as<NoticesLoading>() != nullptr;
        if (auto *loaded = state.as<NoticesLoaded>())
            _notices = loaded->notices;
        else if (!_loading)
            _notices.clear();
        Q_EMIT changed();
    });
    _bloc->add(GetAllLocalNotices {});
    connect(&OwnProfileSignal::instance(), &OwnProfileSignal::notified, this, &NoticesPageController::somethingWasDecided);
    startDetached(read(), QStringLiteral("notices_page"));
}

NoticesPageController::~NoticesPageController()
{
    _bloc->close();
}

QVariantList NoticesPageController::entries() const
{
    // One time for the whole list, so the remaining times in all rows agree.
    const QDateTime now = Clock::instance().now();
    QVariantList out;
    for (const WhatHappened &entry : oneList(_decisions, _notices)) {
        const auto colour = warningColour(entry.severity);
        // A severity without a colour puts an invalid QVariant in the map, which QML sees as
        // undefined.
        QVariantMap map { { QStringLiteral("key"), entry.key }, { QStringLiteral("title"), entry.title },
            { QStringLiteral("body"), entry.body }, { QStringLiteral("isNotice"), entry.notice.has_value() },
            { QStringLiteral("whenAndWho"), whenAndWho(entry.at, entry.by) },
            { QStringLiteral("warningSaid"), warningSaid(entry.severity) },
            { QStringLiteral("warningColour"), colour ? QVariant(*colour) : QVariant() } };
        // The keys added here exist only on notice rows, so QML has to look at isNotice before
        // using them.
        if (entry.notice) {
            const QString link = NoticeLinks::openable(entry.notice->customLink);
            map.insert(QStringLiteral("noticeId"), entry.notice->uniqueId);
            map.insert(QStringLiteral("read"), entry.notice->read);
            map.insert(QStringLiteral("hasLink"), entry.notice->hasLink());
            map.insert(QStringLiteral("link"), link);
            // Filled only when link is empty: an openable address goes in link, a refused one
            // appears here as trimmed text.
            map.insert(QStringLiteral("linkText"), link.isEmpty() ? entry.notice->customLink.value_or(QString()).trimmed() : QString());
            map.insert(QStringLiteral("about"), noticeAbout(*entry.notice, now));
        }
        out.append(map);
    }
    return out;
}

// Nothing changes in this object yet; the row follows when the bloc sends a state with new
// notices.
void NoticesPageController::markRead(const QString &uniqueId)
{
    _bloc->add(MarkNoticeRead { uniqueId });
}

bool NoticesPageController::openLink(const QString &link) const
{
    return NoticeLinks::open(link);
}

void NoticesPageController::somethingWasDecided()
{
    startDetached(read(), QStringLiteral("notices_page"));
}

// Fetches the decisions, shows them, then stores them. The page can be destroyed during each
// await, so self is tested before members are used again.
QCoro::Task<> NoticesPageController::read()
{
    QPointer<NoticesPageController> self(this);
    if (!sl().isRegistered<DecisionHistorySource>())
        throw StateError(QStringLiteral("No decision history source is registered."));
    auto source = sl().get<DecisionHistorySource>();
    // The account asked for, read before the request: an answer that comes after a switch is
    // the other account's and is neither shown nor kept.
    const QString scope = CustomerAccountScope::databaseScopeId(_prefs);
    const QList<AccountEvent> answer = co_await source->myRecord();
    // self comes first in the test because _prefs is a member.
    if (!self || CustomerAccountScope::databaseScopeId(_prefs) != scope)
        co_return;
    // A failed request answers nothing: the stored history stays on screen and in the store.
    if (answer.isEmpty() && !_decisions.isEmpty())
        co_return;
    // An empty answer gets this far only when no decisions were on screen.
    _decisions = answer;
    Q_EMIT changed();
    // The highest id wins whatever the order: 4, 9, 7 gives 9, and an empty answer gives 0.
    qint64 newest = 0;
    for (const AccountEvent &e : answer)
        newest = std::max(newest, e.id);
    // The list is stored before the seen mark moves, so the mark does not run ahead of the kept
    // history.
    co_await _store.keep(answer);
    if (self)
        co_await _store.noteSeen(newest);
}

NoticesDialogController::NoticesDialogController(QObject *parent)
    : QObject(parent)
{ }

// Starts at the first notice each time. The bloc is held by a QPointer: if it is null or goes
// away, the buttons still step and close but mark nothing.
void NoticesDialogController::present(QList<NoticeItemEntity> notices, NoticesHolder *bloc)
{
    _notices = std::move(notices);
    _bloc = bloc;
    _index = 0;
    Q_EMIT changed();
}

QString NoticesDialogController::linkText() const
{
    if (!current() || !NoticeLinks::openable(current()->customLink).isEmpty())
        return {};
    return current()->customLink.value_or(QString()).trimmed();
}

// The order of the tests is the rule: before the last notice the label is next, even for a
// must-read one, and on the last a must-read notice wins over the count.
QString NoticesDialogController::mainLabelKey() const
{
    // Needed before last(): with an empty list, index 0 is not size - 1 = -1, so the label would
    // read next.
    if (!current())
        return {};
    if (!last())
        return QStringLiteral("notices.next");
    if (!closable())
        return QStringLiteral("notices.iHaveRead");
    return count() == 1 ? QStringLiteral("notices.markAsRead") : QStringLiteral("notices.markAllAsRead");
}

// With three notices, the first two presses mark one notice each and return false; the third sends
// MarkAllRead and returns true.
bool NoticesDialogController::mainPressed()
{
    const NoticeItemEntity *notice = current();
    if (!notice)
        return true;
    if (!last()) {
        if (_bloc)
            _bloc->add(MarkNoticeRead { notice->uniqueId });
        ++_index;
        Q_EMIT changed();
        return false;
    }
    if (_bloc) {
        if (count() == 1)
            _bloc->add(MarkNoticeRead { notice->uniqueId });
        else
            _bloc->add(MarkAllRead {});
    }
    return true;
}

bool NoticesDialogController::openLink() const
{
    return current() && NoticeLinks::open(current()->customLink);
}

} // namespace zelmor
