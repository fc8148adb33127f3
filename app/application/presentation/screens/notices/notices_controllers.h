#pragma once

#include "application/presentation/manager/blocs/notices_bloc/notices_bloc.h"
#include "core/notices/notice_item_entity.h"
#include "core/notices/what_happened.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace zelmor {

class NoticesBloc;
class SharedPrefsStorageService;

// The account's decision history from the customer server. It belongs to the profile service,
// which registers the real source in the locator; the notices page only reads it.
class DecisionHistorySource
{
public:
    virtual ~DecisionHistorySource() = default;
    // Empty without a sign-in or on any error.
    virtual QCoro::Task<QList<AccountEvent>> myRecord() = 0;
};

// The history as the profile service reads it, on a service made per request.
class ProfileDecisionHistory final : public DecisionHistorySource
{
public:
    explicit ProfileDecisionHistory(std::shared_ptr<SharedPrefsStorageService> prefs);
    QCoro::Task<QList<AccountEvent>> myRecord() override;

private:
    std::shared_ptr<SharedPrefsStorageService> _prefs;
};

// Notice links: only https links with a host are opened, through the same rule as the update
// views; anything else is shown as text and never handed to the desktop.
class NoticeLinks
{
public:
    // The trimmed link as a full URI, or "" when it is not one the app will open.
    static QString openable(const std::optional<QString> &link);
    static bool open(const std::optional<QString> &link);
};

// "From your branch - stops in 3 hours" and the like, in the current language.
QString noticeAbout(const NoticeItemEntity &notice, const QDateTime &now);
// "3 Feb, 09:05 - Ops", either part alone, or "".
QString whenAndWho(const std::optional<QDateTime> &at, const QString &by);

// The notices page: the stored notices merged with the decisions about the account.
class NoticesPageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // [{key, title, body, isNotice, noticeId, read, hasLink, link, linkText, about, whenAndWho, warningSaid, warningColour}]
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)

public:
    explicit NoticesPageController(QObject *parent = nullptr);
    ~NoticesPageController() override;

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] QVariantList entries() const;

    Q_INVOKABLE void markRead(const QString &uniqueId);
    Q_INVOKABLE bool openLink(const QString &link) const;
    // Runs the history request again; the own-profile signal calls it when something was decided.
    Q_INVOKABLE void somethingWasDecided();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> read();

    std::shared_ptr<NoticesBloc> _bloc;
    SharedPrefsStorageService &_prefs;
    WhatHappenedStore _store;
    QList<AccountEvent> _decisions;
    QList<NoticeItemEntity> _notices;
    bool _loading = false;
};

// Steps through the due notices; a must-read notice cannot be closed without confirming it.
class NoticesDialogController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool closable READ closable NOTIFY changed)
    Q_PROPERTY(bool hasLink READ hasLink NOTIFY changed)
    // The link shown as text when it is not one the app opens.
    Q_PROPERTY(QString linkText READ linkText NOTIFY changed)
    // "notices.markAsRead", "notices.next", "notices.markAllAsRead" or "notices.iHaveRead".
    Q_PROPERTY(QString mainLabelKey READ mainLabelKey NOTIFY changed)

public:
    explicit NoticesDialogController(QObject *parent = nullptr);

    void present(QList<NoticeItemEntity> notices, NoticesHolder *bloc);

    [[nodiscard]] int index() const { return _index; }
    [[nodiscard]] int count() const { return int(_notices.size()); }
    [[nodiscard]] QString title() const { return current() ? current()->title : QString(); }
    [[nodiscard]] QString description() const { return current() ? current()->description : QString(); }
    [[nodiscard]] bool closable() const { return current() && current()->canBeClosed(); }
    [[nodiscard]] bool hasLink() const { return current() && !NoticeLinks::openable(current()->customLink).isEmpty(); }
    [[nodiscard]] QString linkText() const;
    [[nodiscard]] QString mainLabelKey() const;

    // The main button; answers true when the dialog closes.
    Q_INVOKABLE bool mainPressed();
    // The close control and Escape; answer true when the dialog may close.
    Q_INVOKABLE bool closePressed() const { return closable(); }
    Q_INVOKABLE bool backPressed() const { return closable(); }
    Q_INVOKABLE bool openLink() const;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] const NoticeItemEntity *current() const { return _index < _notices.size() ? &_notices[_index] : nullptr; }
    [[nodiscard]] bool last() const { return _index == _notices.size() - 1; }

    QList<NoticeItemEntity> _notices;
    QPointer<NoticesHolder> _bloc;
    int _index = 0;
};

} // namespace zelmor
