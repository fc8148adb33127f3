/*
 * Runs each notice event through its use case and reports the outcome as a state. Fetching,
 * marking and listing all end in loadAll(), so screens get the list as it reads after the change.
 * The object may be destroyed during any wait, so a QPointer to it is tested before its members
 * are used again.
 */
#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"

#include "application/domain/use_cases/notices/notices_use_cases.h"

#include <QPointer>

namespace zelmor {

NoticesBloc::NoticesBloc(std::shared_ptr<SyncNoticesUseCase> sync, std::shared_ptr<GetAllNoticesUseCase> getAll,
    std::shared_ptr<MarkNoticeReadUseCase> markRead, std::shared_ptr<MarkAllNoticesReadUseCase> markAllRead,
    std::shared_ptr<GetNoticesDueUseCase> getDue, std::shared_ptr<CountANoticeShowingUseCase> countShowing, QObject *parent)
    : StateHolder(NoticesState { NoticesInitial {} }, parent)
    , _sync(std::move(sync))
    , _getAll(std::move(getAll))
    , _markRead(std::move(markRead))
    , _markAllRead(std::move(markAllRead))
    , _getDue(std::move(getDue))
    , _countShowing(std::move(countShowing))
{ }

// Reads the whole list and emits it, or the failure's message. It emits no loading state itself;
// callers that want one emit it first.
QCoro::Task<> NoticesBloc::loadAll()
{
    QPointer<NoticesBloc> self(this);
    const auto result = co_await _getAll->execute();
    if (!self)
        co_return;
    if (result.isLeft())
        emitState(NoticesState { NoticesError { result.leftValue().message() } });
    else
        emitState(NoticesState { NoticesLoaded { result.rightValue() } });
}

QCoro::Task<> NoticesBloc::onEvent(NoticesEvent event)
{
    QPointer<NoticesBloc> self(this);
    // The pointer leads into the event parameter, which the coroutine keeps in its own frame, so
    // it stays valid across the waits below.
    if (auto *fetch = std::get_if<FetchAndStoreNotices>(&event)) {
        emitState(NoticesState { NoticesLoading {} });
        // Named arguments: GCC 12 destroys brace-made temporaries in a co_await statement twice.
        const SyncNoticesParams params { fetch->projectId };
        const auto synced = co_await _sync->execute(params);
        if (!self)
            co_return;
        // A failed sync ends here with the error state; the list is not loaded.
        if (synced.isLeft()) {
            emitState(NoticesState { NoticesError { synced.leftValue().message() } });
            co_return;
        }
        co_await loadAll();
    } else if (std::holds_alternative<GetAllLocalNotices>(event)) {
        emitState(NoticesState { NoticesLoading {} });
        co_await loadAll();
    } else if (auto *mark = std::get_if<MarkNoticeRead>(&event)) {
        const MarkReadParams params { mark->uniqueId };
        // The result of marking is not read; the reload that follows supplies the state.
        co_await _markRead->execute(params);
        if (self)
            co_await loadAll();
    } else if (std::holds_alternative<MarkAllRead>(event)) {
        co_await _markAllRead->execute();
        if (self)
            co_await loadAll();
    } else if (std::holds_alternative<FetchNoticesDue>(event)) {
        const auto due = co_await _getDue->execute();
        if (!self)
            co_return;
        // Due notices get a state of their own, so a listener does not take them for the full
        // list.
        if (due.isLeft())
            emitState(NoticesState { NoticesError { due.leftValue().message() } });
        else
            emitState(NoticesState { NoticesDueLoaded { due.rightValue() } });
    } else if (auto *shown = std::get_if<NoticesWereShown>(&event)) {
        // Counting emits no state and reloads nothing.
        co_await _countShowing->execute(shown->ids);
    }
}

} // namespace zelmor
