#pragma once

// The call history screen's state: the listed rows from the cache and the server, paging, the
// 20 s refresh and a refresh on return to the foreground, and who may be called again.
#include "core/calling/call_records.h"
#include "core/policy/app_permissions.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace zelmor {

class BlockedUsers;
class CallHistoryCache;
class Clock;
class SharedPrefsStorageService;
class Ticker;

// The list's rows, changed in place (rows put on top, rows appended, a row redrawn), so the list
// keeps its scroll position while pages come in.
class CallHistoryRows : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void set(const QVariantList &rows);

private:
    QVariantList _rows;
};

class CallHistoryController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // Until the first answer, unless the cache gave rows.
    Q_PROPERTY(bool loading READ loading NOTIFY viewChanged)
    // The server has older rows; the list ends with a progress row.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY viewChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY viewChanged)
    // Headings ({"heading": text}) and calls ({"index", "title", "summary", "glyph", "tone",
    // "titleError", "group", "initial", "avatarUrl", "canCallBack", "callHint", "spoken"}).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY viewChanged)
    // The same rows as a model for the list (role "row").
    Q_PROPERTY(QAbstractItemModel *rowModel READ rowModel CONSTANT)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY viewChanged)

public:
    static constexpr qint64 refreshMs = 20'000;
    // A scroll closer than this to the end loads the older page.
    static constexpr double loadMoreWithin = 400;
    static inline const QString cannotCallText = QStringLiteral("You cannot call this person.");

    // The page as the server answers it; production asks CustomerCallService.history.
    using Fetch = std::function<QCoro::Task<CallHistoryPage>(std::optional<qint64> beforeId)>;

    explicit CallHistoryController(QObject *parent = nullptr);
    // Tests: their own cache, clock, blocked list and pages.
    CallHistoryController(CallHistoryCache &cache, Clock &clock, BlockedUsers &blocked, Fetch fetch,
        std::shared_ptr<SharedPrefsStorageService> prefs, QObject *parent = nullptr);
    ~CallHistoryController() override;

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool hasMore() const { return _hasMore; }
    [[nodiscard]] bool loadingMore() const { return _pageRunning && _loadingMore; }
    [[nodiscard]] QVariantList rows() const { return _rows; }
    [[nodiscard]] QAbstractItemModel *rowModel() { return &_rowModel; }
    [[nodiscard]] int entryCount() const { return int(_entries.size()); }
    [[nodiscard]] const QList<CallLogEntry> &entries() const { return _entries; }

    // The screen is shown: cache, first refresh, the 20 s timer, the foreground and blocked-list
    // listeners. Once.
    Q_INVOKABLE void open();
    // The screen goes: timers and listeners end; answers still on the way are dropped.
    Q_INVOKABLE void close();
    Q_INVOKABLE void refresh();
    // The list moved: `toEnd` is how far the view is from the end of the list.
    Q_INVOKABLE void scrolled(double toEnd);
    // The call-again button (or the details' button) of a listed call.
    Q_INVOKABLE void callAgain(int index);
    // What the details sheet shows of a listed call.
    Q_INVOKABLE QVariantMap details(int index) const;

    [[nodiscard]] bool canCallBack(const CallLogEntry &entry) const;

Q_SIGNALS:
    void viewChanged();
    // Go through the call launcher.
    void callWanted(const QString &name, qint64 userId);
    void groupCallWanted(const QVariantList &userIds);

private:
    QCoro::Task<> _readSession();
    QCoro::Task<> _refresh();
    QCoro::Task<> _loadMore();
    void _build();

    CallHistoryCache &_cache;
    Clock &_clock;
    BlockedUsers &_blocked;
    Fetch _fetch;
    std::shared_ptr<SharedPrefsStorageService> _prefs;
    AppPermissions _perms;
    std::unique_ptr<Ticker> _ticker;
    QList<QMetaObject::Connection> _connections;
    bool _opened = false;
    bool _closed = false;
    bool _avatarsAllowed = false;

    QList<CallLogEntry> _entries;
    QVariantList _rows;
    CallHistoryRows _rowModel;
    bool _loading = true;
    bool _hasMore = false;
    bool _loadingMore = false;
    bool _pageRunning = false;
    std::optional<qint64> _cursor;
};

// The person's picture address, or none without a session.
QCoro::Task<std::optional<QString>> personAvatarUrl(qint64 userId);

} // namespace zelmor
