/*
 * Declares the events a screen can send about notices, the states it gets back and the holder that
 * links them. An event carries just the data its use case needs, and a state carries either a
 * list, an error text or nothing. Both are variants, so a new event needs its own branch in
 * onEvent as well as its place in NoticesEvent.
 */
#pragma once

#include "core/notices/notice_item_entity.h"
#include "core/state/state_holder.h"

#include <QStringList>

#include <memory>
#include <variant>

namespace zelmor {

class SyncNoticesUseCase;
class GetAllNoticesUseCase;
class MarkNoticeReadUseCase;
class MarkAllNoticesReadUseCase;
class GetNoticesDueUseCase;
class CountANoticeShowingUseCase;

struct FetchAndStoreNotices
{
    QString projectId;
};
// Reads the list without a sync before it.
struct GetAllLocalNotices
{
};
struct MarkNoticeRead
{
    QString uniqueId;
};
struct MarkAllRead
{
};
struct FetchNoticesDue
{
};
// Tells the holder which notices were on screen so that they are counted; no state answers it.
struct NoticesWereShown
{
    QStringList ids;
};
using NoticesEvent = std::variant<FetchAndStoreNotices, GetAllLocalNotices, MarkNoticeRead, MarkAllRead, FetchNoticesDue, NoticesWereShown>;

// States carry no equality: every emitted state reaches the listeners.
struct NoticesInitial
{
};
struct NoticesLoading
{
};
struct NoticesLoaded
{
    QList<NoticeItemEntity> notices;
};
// Holds the same list type as NoticesLoaded; the separate type tells the due notices from the full
// list.
struct NoticesDueLoaded
{
    QList<NoticeItemEntity> notices;
};
struct NoticesError
{
    QString message;
};
// A box without equality around the states, so the state holder never drops a repeat.
struct NoticesState
{
    std::variant<NoticesInitial, NoticesLoading, NoticesLoaded, NoticesDueLoaded, NoticesError> value;
    // Gives null when another state is held. The pointer leads into this object and must not
    // outlive it.
    template <typename T> [[nodiscard]] const T *as() const { return std::get_if<T>(&value); }
};

using NoticesHolder = StateHolder<NoticesState, NoticesEvent>;

// Loads, syncs, marks and counts the active account's notices for the screens.
class NoticesBloc : public NoticesHolder
{
public:
    NoticesBloc(std::shared_ptr<SyncNoticesUseCase> sync, std::shared_ptr<GetAllNoticesUseCase> getAll,
        std::shared_ptr<MarkNoticeReadUseCase> markRead, std::shared_ptr<MarkAllNoticesReadUseCase> markAllRead,
        std::shared_ptr<GetNoticesDueUseCase> getDue, std::shared_ptr<CountANoticeShowingUseCase> countShowing, QObject *parent = nullptr);

protected:
    QCoro::Task<> onEvent(NoticesEvent event) override;

private:
    QCoro::Task<> loadAll();

    std::shared_ptr<SyncNoticesUseCase> _sync;
    std::shared_ptr<GetAllNoticesUseCase> _getAll;
    std::shared_ptr<MarkNoticeReadUseCase> _markRead;
    std::shared_ptr<MarkAllNoticesReadUseCase> _markAllRead;
    std::shared_ptr<GetNoticesDueUseCase> _getDue;
    std::shared_ptr<CountANoticeShowingUseCase> _countShowing;
};

} // namespace zelmor
