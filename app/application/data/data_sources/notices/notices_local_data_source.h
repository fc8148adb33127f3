#pragma once

#include "core/notices/notice_item_entity.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace zelmor {

class LocalStore;
class SharedPrefsStorageService;

// The active account's notices in the local "notices" table. Every call works on the scope in
// force at that moment, so an account switch shows that account's notices with no further step.
// The table lives in memory on the desktop: the read marks and showing counts are also kept per
// account in the preferences, and a sync puts them back on the notices that come again.
class NoticesLocalDataSource
{
public:
    // Per account scope: {unique id: {"read": bool, "shown": count}}.
    static inline const QString marksKey = QStringLiteral("notice_marks");

    NoticesLocalDataSource(std::shared_ptr<LocalStore> store, SharedPrefsStorageService &prefs);

    QCoro::Task<QList<NoticeItemEntity>> getAllNotices();
    // The due notices, less what this run has already shown of the notices that are due at every
    // check: an "every_open" one once shown, a "must_read" one once shown and read. Otherwise
    // marking one read, which reloads the list, would open it again at once.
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
    [[nodiscard]] QJsonObject marks(const QString &scope) const;
    QCoro::Task<> keepMarks(QString scope, QJsonObject marks);

    std::shared_ptr<LocalStore> _store;
    SharedPrefsStorageService &_prefs;
    // "scope/unique id" of the notices shown since the program started.
    QSet<QString> _shownThisRun;
};

} // namespace zelmor
