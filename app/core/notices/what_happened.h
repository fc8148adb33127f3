#pragma once

#include "core/notices/notice_item_entity.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

class SharedPrefsStorageService;

// One decision the server took about the user's account.
struct AccountEvent
{
    qint64 id = 0;
    QString kind;
    QString said;
    QString why;
    QString by;
    QString severity;
    std::optional<QDateTime> at;

    static AccountEvent fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;
};

// The last decision history seen, kept per account so the next account on this device never
// sees the previous one's decisions.
class WhatHappenedStore
{
public:
    static inline const QString keptKey = QStringLiteral("kept_decisions");
    static inline const QString newestSeenKey = QStringLiteral("newest_seen_decision");
    static constexpr int keptLimit = 120;

    explicit WhatHappenedStore(SharedPrefsStorageService &prefs);

    QCoro::Task<> keep(QList<AccountEvent> events);
    [[nodiscard]] QList<AccountEvent> kept() const;
    [[nodiscard]] qint64 newestSeen() const;
    QCoro::Task<> noteSeen(qint64 id);

private:
    [[nodiscard]] QString scoped(const QString &key) const;
    SharedPrefsStorageService &_prefs;
};

// One entry of the merged list of notices and decisions.
struct WhatHappened
{
    QString key;
    QString title;
    QString body;
    std::optional<QDateTime> at;
    QString severity;
    QString by;
    std::optional<NoticeItemEntity> notice;
};

QList<WhatHappened> oneList(const QList<AccountEvent> &decisions, const QList<NoticeItemEntity> &news);
QString warningSaid(const QString &severity);
std::optional<QColor> warningColour(const QString &severity);

} // namespace zelmor
