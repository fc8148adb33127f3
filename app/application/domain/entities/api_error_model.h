#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zelmor {

// Whatever error the update service sent (text, object, or nothing useful) as one record.
struct ApiErrorModel
{
    QString message = QStringLiteral("Unknown error");
    std::optional<QString> code;
    std::optional<qint64> status;
    std::optional<QJsonObject> rawError; // written as "extra"

    // Throws TypeError when a key read as text or integer holds another kind of value.
    static ApiErrorModel fromDynamic(const QJsonValue &value);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const ApiErrorModel &) const = default;
};

namespace envelope {
// Strict readers shared by the envelope and the update models: absent or null is nothing; any
// other kind than asked is a TypeError naming the key.
std::optional<QString> optionalText(const QJsonObject &object, const QString &key);
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);
QString requiredText(const QJsonObject &object, const QString &key);
bool requiredBool(const QJsonObject &object, const QString &key);
} // namespace envelope

} // namespace zelmor
