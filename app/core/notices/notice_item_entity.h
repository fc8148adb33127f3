#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zelmor {

enum class NoticeShowStyle { once, times, everyOpen, mustRead };
// Trimmed, case-sensitive: "times", "every_open", "must_read"; anything else is once.
NoticeShowStyle noticeShowStyleFrom(const QString &text);

// An operator notice as the rest of the program sees it.
struct NoticeItemEntity
{
    QString uniqueId;
    QString title;
    QString description;
    std::optional<QString> customLink;
    QString showStyle = QStringLiteral("once");
    qint64 showTimes = 1;
    std::optional<QDateTime> startsAt;
    std::optional<QDateTime> endsAt;
    std::optional<QDateTime> receivedAt;
    QString origin = QStringLiteral("owner");
    QString severity = QStringLiteral("info");
    bool read = false;
    qint64 shownCount = 0;

    [[nodiscard]] bool hasLink() const { return customLink && !customLink->isEmpty(); }

    // Throws TypeError when a text field holds another type.
    static NoticeItemEntity fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;

    // Display rules.
    [[nodiscard]] NoticeShowStyle style() const { return noticeShowStyleFrom(showStyle); }
    [[nodiscard]] bool notYet(const QDateTime &now) const { return startsAt && *startsAt > now; }
    [[nodiscard]] bool hasRunOut(const QDateTime &now) const { return endsAt && *endsAt <= now; }
    [[nodiscard]] bool isDue(const QDateTime &now) const;
    [[nodiscard]] bool canBeClosed() const { return style() != NoticeShowStyle::mustRead; }

    bool operator==(const NoticeItemEntity &) const = default;
};

// The notices of `list` due at one `now` from the process clock, in list order.
QList<NoticeItemEntity> noticesDueNow(const QList<NoticeItemEntity> &list);

// The update service's item: the ten wire fields.
struct NoticeItemModel
{
    NoticeItemEntity fields;
    static NoticeItemModel fromJson(const QJsonObject &json);
    [[nodiscard]] NoticeItemEntity toEntity() const;
    [[nodiscard]] QJsonObject toJson() const { return toEntity().toJson(); }
};

// The stored row of the "notices" table (times as epoch milliseconds).
struct NoticeModel
{
    static NoticeItemEntity fromMap(const QVariantMap &row);
    // The row's columns without the scope columns and "received_at" (the data source adds them).
    static QVariantMap toMap(const NoticeItemEntity &notice);
};

} // namespace zelmor
