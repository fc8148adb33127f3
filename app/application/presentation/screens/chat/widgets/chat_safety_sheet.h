#pragma once

// The safety sheet of a private conversation: report the other person, block them, or both. It
// lives as long as the sheet shows it: answers that come after it went change nothing.
#include "core/chat/blocked_users.h"
#include "core/rank/rank_reason.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class ChatSafetySheetController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The person, as the private chat page knows their card.
    Q_PROPERTY(qint64 userId READ userId WRITE setUserId NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool canBlock READ canBlock WRITE setCanBlock NOTIFY changed)
    // "team", "person" or "neither": why blocking is refused.
    Q_PROPERTY(QString refusedBecause READ refusedBecause WRITE setRefusedBecause NOTIFY changed)
    // [{name, label, description}] in the order offered.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
    // The line under the name when blocking is not offered; empty otherwise.
    Q_PROPERTY(QString refusalLine READ refusalLine NOTIFY changed)
    // [{label, word}].
    Q_PROPERTY(QVariantList reasons READ reasons CONSTANT)
    // The chosen action's name; empty until one is chosen.
    Q_PROPERTY(QString chosen READ chosen WRITE choose NOTIFY changed)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The reasons and the details field are shown.
    Q_PROPERTY(bool asksWhy READ asksWhy NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
public:
    static constexpr int detailsLimit = 600;
    explicit ChatSafetySheetController(QObject *parent = nullptr);

    [[nodiscard]] qint64 userId() const { return _userId; }
    void setUserId(qint64 id);
    [[nodiscard]] QString name() const { return _name; }
    void setName(const QString &name);
    [[nodiscard]] bool canBlock() const { return _canBlock; }
    void setCanBlock(bool can);
    [[nodiscard]] QString refusedBecause() const;
    void setRefusedBecause(const QString &word);
    [[nodiscard]] QVariantList actions() const;
    [[nodiscard]] QString refusalLine() const { return _canBlock ? QString {} : refusalLineFor(_because); }
    [[nodiscard]] static QVariantList reasons();
    [[nodiscard]] QString chosen() const;
    void choose(const QString &name);
    [[nodiscard]] QString reason() const { return _reason; }
    void setReason(const QString &word);
    [[nodiscard]] bool busy() const { return _busy; }
    [[nodiscard]] bool asksWhy() const;
    [[nodiscard]] bool canContinue() const { return _chosen.has_value() && !_busy; }

    static QString refusalLineFor(RankReason because);
    // The details field takes at most 600 characters; longer text is refused, never cut.
    Q_INVOKABLE static bool acceptsDetails(const QString &text) { return text.size() <= detailsLimit; }
    // "Continue" with the details typed.
    Q_INVOKABLE void confirm(const QString &details);

signals:
    void changed();
    // The sheet closes itself.
    void closeWanted();
    // A block went through: the page redraws.
    void blocked();

private:
    QCoro::Task<> confirmAsync(ChatSafetyAction action, QString details);

    qint64 _userId = 0;
    QString _name;
    bool _canBlock = false;
    RankReason _because = RankReason::neither;
    std::optional<ChatSafetyAction> _chosen;
    QString _reason = QStringLiteral("harassment");
    bool _busy = false;
};

} // namespace zelmor
