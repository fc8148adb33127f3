#pragma once

// The prepared messages page's state: the four switches, the operator's sentences and the user's
// own, all kept by the app-wide services, which drive every redraw.
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class GlobalPreparedMessages;
class OperatorPreparedMessages;
class PreparedMessagesSettings;

class PreparedMessagesSectionState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool on READ on NOTIFY choicesChanged)
    Q_PROPERTY(bool inPrivate READ inPrivate NOTIFY choicesChanged)
    Q_PROPERTY(bool inGroups READ inGroups NOTIFY choicesChanged)
    Q_PROPERTY(bool mineToo READ mineToo NOTIFY choicesChanged)
    // The operator's general sentences, in the server's order.
    Q_PROPERTY(QStringList operatorTexts READ operatorTexts NOTIFY operatorChanged)
    // The caption under them; empty when there are none.
    Q_PROPERTY(QString operatorCount READ operatorCount NOTIFY operatorChanged)
    Q_PROPERTY(QStringList mine READ mine NOTIFY mineChanged)
    // Five own sentences: the field and "Add" are disabled.
    Q_PROPERTY(bool full READ full NOTIFY mineChanged)
    Q_PROPERTY(QString mineCount READ mineCount NOTIFY mineChanged)

public:
    static constexpr int operatorLimit = 10;
    static constexpr int onTheBar = 6;

    explicit PreparedMessagesSectionState(QObject *parent = nullptr);
    PreparedMessagesSectionState(PreparedMessagesSettings &settings, GlobalPreparedMessages &global, OperatorPreparedMessages &fromOperator,
        QObject *parent = nullptr);

    [[nodiscard]] bool on() const;
    [[nodiscard]] bool inPrivate() const;
    [[nodiscard]] bool inGroups() const;
    [[nodiscard]] bool mineToo() const;
    [[nodiscard]] QStringList operatorTexts() const;
    [[nodiscard]] QString operatorCount() const { return operatorCountFor(int(operatorTexts().size())); }
    [[nodiscard]] QStringList mine() const;
    [[nodiscard]] bool full() const;
    [[nodiscard]] QString mineCount() const;
    static QString operatorCountFor(int count);

    Q_INVOKABLE void setOn(bool value);
    Q_INVOKABLE void setInPrivate(bool value);
    Q_INVOKABLE void setInGroups(bool value);
    Q_INVOKABLE void setMineToo(bool value);
    // The typed sentence: false when it is too short to keep (the field keeps its text); else it
    // is added and `added` follows once saved.
    Q_INVOKABLE bool addMine(const QString &text);
    Q_INVOKABLE void moveMine(int from, int to);
    Q_INVOKABLE void removeMine(int index);

signals:
    void choicesChanged();
    void operatorChanged();
    void mineChanged();
    // The field may be cleared.
    void added();

private:
    PreparedMessagesSettings &_settings;
    GlobalPreparedMessages &_global;
    OperatorPreparedMessages &_operator;
};

} // namespace zelmor
