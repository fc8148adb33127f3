#pragma once

#include "core/time/clock.h"

#include <QAbstractListModel>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelmor {

class AppNotifications;

enum class AppToastType { info, success, warning, error };
// `quiet` is the lowest rank; no caller uses it.
enum class AppToastPriority { quiet, normal, high, critical };

// One toast. QML cards bind to it; the service owns it.
class AppToast : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Toasts are made by AppNotifications")
    // Identifies the toast to its card (ids rise by one per toast).
    Q_PROPERTY(int toastId READ toastId CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    // Empty when the toast has no title.
    Q_PROPERTY(QString title READ title CONSTANT)
    // "info", "success", "warning" or "error": chooses the accent colour.
    Q_PROPERTY(QString type READ typeName CONSTANT)
    // The icon's name: the given one, or the type's default.
    Q_PROPERTY(QString icon READ icon CONSTANT)
    // The action button's label; empty when the toast has no action.
    Q_PROPERTY(QString actionLabel READ actionLabel CONSTANT)
    // How many times the message came up while this toast stood.
    Q_PROPERTY(int repeatCount READ repeatCount NOTIFY repeatCountChanged)

public:
    [[nodiscard]] int toastId() const { return _id; }
    [[nodiscard]] const QString &key() const { return _key; }
    [[nodiscard]] const QString &message() const { return _message; }
    [[nodiscard]] QString title() const { return _title.value_or(QString()); }
    [[nodiscard]] bool hasTitle() const { return _title.has_value(); }
    [[nodiscard]] AppToastType type() const { return _type; }
    [[nodiscard]] QString typeName() const;
    [[nodiscard]] AppToastPriority priority() const { return _priority; }
    [[nodiscard]] const QString &icon() const { return _icon; }
    [[nodiscard]] qint64 durationMs() const { return _durationMs; }
    [[nodiscard]] QString actionLabel() const { return hasAction() ? _actionLabel : QString(); }
    [[nodiscard]] bool hasAction() const { return !_actionLabel.isEmpty() && bool(_onAction); }
    [[nodiscard]] int repeatCount() const { return _repeatCount; }
    [[nodiscard]] int rearmCount() const { return _rearm; }
    [[nodiscard]] bool timerRunning() const { return _timer != 0; }

    // The card was laid out: start the display timer (again, if it ran).
    Q_INVOKABLE void arm();
    // The card's action button: runs the action, then dismisses.
    Q_INVOKABLE void runAction();
    // The card's close button, or the display timer: ends the timer and asks the card to leave.
    // Happens once per toast.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void repeatCountChanged();
    void rearmed();
    // The card should play its exit and then call AppNotifications.remove(toastId).
    void dismissRequested();

private:
    friend class AppNotifications;
    AppToast(AppNotifications &owner, QObject *parent);
    void cancelTimer();

    AppNotifications &_owner;
    int _id = 0;
    QString _key;
    QString _message;
    std::optional<QString> _title;
    AppToastType _type = AppToastType::info;
    AppToastPriority _priority = AppToastPriority::normal;
    QString _icon;
    qint64 _durationMs = 4000;
    qint64 _createdAtMs = 0;
    QString _actionLabel;
    std::function<void()> _onAction;
    int _repeatCount = 1;
    int _rearm = 0;
    bool _armed = false;
    bool _dismissing = false;
    TimerId _timer = 0;
};

// The visible toasts, oldest first; rows come and go without disturbing the others' cards.
class AppToastModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return { { Qt::UserRole, "toast" } }; }

private:
    friend class AppNotifications;
    void append(AppToast *toast);
    void removeToast(AppToast *toast);
    void reset();
    std::vector<AppToast *> _rows;
};

// Where toasts are drawn: the root navigator's overlay.
class ToastOverlay
{
public:
    virtual ~ToastOverlay() = default;
    // Whether the root navigator has an overlay yet.
    [[nodiscard]] virtual bool available() const = 0;
    // Puts the host layer at the top of the overlay, unless it is already in it.
    virtual void ensureHost(AppNotifications &service) = 0;
};

// The one in-app toast service. At most three toasts show; the rest queue; repeats of a key
// merge into one toast with a counter; a dismissed key stays quiet for 6 s; urgent toasts push
// less urgent ones back into the queue. All display timing runs on the process clock.
class AppNotifications : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppNotifications)
    QML_SINGLETON
    // Rises whenever the visible list changes.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    // The visible toasts, oldest first (role "toast").
    Q_PROPERTY(QAbstractListModel *visible READ visibleModel CONSTANT)

public:
    struct Options
    {
        AppToastType type = AppToastType::info;
        std::optional<AppToastPriority> priority {};
        QString title {};
        QString icon {};
        QString dedupeKey {};
        QString actionLabel {};
        std::function<void()> onAction {};
        qint64 durationMs = 4000;
    };

    static constexpr int maxVisible = 3;
    static constexpr int maxQueued = 20;
    static constexpr qint64 quietMs = 6000;
    static constexpr qint64 queueExpiryMs = 30000;
    static constexpr int quietPruneThreshold = 64;

    AppNotifications(std::unique_ptr<ToastOverlay> overlay, Clock &clock, QObject *parent);
    ~AppNotifications() override;
    // The process-wide service; it draws once the root navigator has given it its overlay
    // (NavigatorKey::attach).
    static AppNotifications &instance();
    void setOverlay(std::unique_ptr<ToastOverlay> overlay);
    static AppNotifications *create(QQmlEngine *, QJSEngine *);

    void show(const QString &message, Options options);
    void show(const QString &message) { show(message, Options {}); }
    void info(const QString &message, const QString &dedupeKey = {}, const QString &icon = {});
    void success(const QString &message, const QString &dedupeKey = {}, const QString &icon = {});
    void error(const QString &message, const QString &dedupeKey = {}, const QString &icon = {});
    void warning(const QString &message, const QString &dedupeKey = {}, const QString &icon = {}, const QString &title = {});
    void critical(const QString &message, const QString &key, const QString &icon = {});
    // QML entry points with the same meaning.
    Q_INVOKABLE void showInfo(const QString &message, const QString &dedupeKey = {}) { info(message, dedupeKey); }
    Q_INVOKABLE void showSuccess(const QString &message, const QString &dedupeKey = {}, const QString &icon = {})
    {
        success(message, dedupeKey, icon);
    }
    Q_INVOKABLE void showError(const QString &message, const QString &dedupeKey = {}) { error(message, dedupeKey); }

    // Forgets the key's quiet time and suppressed repeats; the next toast of the key shows at once.
    Q_INVOKABLE void resolve(const QString &key);
    // Empties everything but the host (the signed-in account changed).
    Q_INVOKABLE void clear();
    // The card's exit animation ended.
    Q_INVOKABLE void remove(int id);

    // Platform accessibility settings that double the display time.
    void setAccessibility(bool accessibleNavigation, bool reduceAnimations);
    // How long a card stands before it dismisses itself, as of now.
    [[nodiscard]] qint64 visibleFor(const AppToast &toast) const;

    [[nodiscard]] int revision() const { return _revision; }
    [[nodiscard]] AppToastModel *visibleModel() { return &_model; }
    [[nodiscard]] std::vector<AppToast *> visibleToasts() const;
    [[nodiscard]] std::vector<AppToast *> queuedToasts() const;
    [[nodiscard]] int quietKeyCount() const { return int(_quietUntil.size()); }

    static QString defaultIcon(AppToastType type);

Q_SIGNALS:
    void revisionChanged();

private:
    friend class AppToast;
    void admit(std::unique_ptr<AppToast> toast);
    void showNow(std::unique_ptr<AppToast> toast);
    void enqueue(std::unique_ptr<AppToast> toast);
    void promoteFromQueue();
    void forgetExpiredQuietKeys();
    void armTimer(AppToast &toast);
    void bumpRevision();
    AppToast *visibleWithKey(const QString &key) const;

    std::unique_ptr<ToastOverlay> _overlay;
    Clock &_clock;
    std::vector<std::unique_ptr<AppToast>> _visible;
    std::deque<std::unique_ptr<AppToast>> _queue;
    QHash<QString, AppToast *> _byKey;
    QHash<QString, qint64> _quietUntil;
    QHash<QString, int> _suppressed;
    AppToastModel _model;
    int _revision = 0;
    int _nextId = 0;
    bool _accessibleNavigation = false;
    bool _reduceAnimations = false;
};

} // namespace zelmor
