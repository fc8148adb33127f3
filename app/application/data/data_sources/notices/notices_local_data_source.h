#pragma once

#include "core/notices/notice_item_entity.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

namespace zelmor {

class LocalStore;
class SharedPrefsStorageService;

// The active account's notices in the local "notices" table. Every call works on the scope in
// force at that moment, so an account switch shows that account's notices with no further step.
class NoticesLocalDataSource
{
public:
    NoticesLocalDataSource(std::shared_ptr<LocalStore> store, SharedPrefsStorageService &prefs);

    QCoro::Task<QList<NoticeItemEntity>> getAllNotices();
    QCoro::Task<QList<NoticeItemEntity>> getDue();
    QCoro::Task<std::optional<NoticeItemEntity>> getById(QString uniqueId);
    QCoro::Task<> markAsRead(QString uniqueId);
    QCoro::Task<> markAllAsRead();
    QCoro::Task<> countAShowing(QStringList ids);
    // Replaces the scope's notices with `entities` in one transaction. A notice that comes again
    // keeps its read mark and showing count, including a mark made while the answer was on its
    // way; what has run out is forgotten.
    QCoro::Task<> syncNotices(QList<NoticeItemEntity> entities);

private:
    QString scopeId() const;

    std::shared_ptr<LocalStore> _store;
    SharedPrefsStorageService &_prefs;
};

} // namespace zelmor
