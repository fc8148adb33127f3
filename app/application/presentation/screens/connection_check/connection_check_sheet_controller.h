#pragma once

#include "core/network/connection_check.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>
#include <optional>

namespace zelmor {

// The connection check sheet's state: one check of the typed address at a time, and the rows
// of the latest report. A report that comes after the sheet closed is dropped.
class ConnectionCheckSheetController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The address as typed; the sheet checks it trimmed.
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    // The trimmed address, or "No address typed yet".
    Q_PROPERTY(QString addressLine READ addressLine NOTIFY addressChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY viewChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY viewChanged)
    // How this device reaches the internet, from the report's network description; "" when the
    // description does not say.
    Q_PROPERTY(QString wayOut READ wayOut NOTIFY viewChanged)
    Q_PROPERTY(QString networkDescription READ networkDescription NOTIFY viewChanged)
    // One map per step: "outcome" ("yes", "no", "notTried") and "text".
    Q_PROPERTY(QVariantList steps READ steps NOTIFY viewChanged)
    Q_PROPERTY(QString verdict READ verdict NOTIFY viewChanged)
    Q_PROPERTY(bool everythingReached READ everythingReached NOTIFY viewChanged)

public:
    static inline const QString noAddressLine = QStringLiteral("No address typed yet");
    static inline const QString directly = QStringLiteral("This phone goes out directly");
    static inline const QString throughATunnel = QStringLiteral("This phone goes out through a tunnel");

    explicit ConnectionCheckSheetController(QObject *parent = nullptr);
    ConnectionCheckSheetController(std::shared_ptr<ConnectionCheck> check, QObject *parent = nullptr);
    ~ConnectionCheckSheetController() override;

    [[nodiscard]] QString address() const { return _address; }
    void setAddress(const QString &address);
    [[nodiscard]] QString addressLine() const;
    [[nodiscard]] bool checking() const { return _checking; }
    [[nodiscard]] bool hasReport() const { return _report.has_value(); }
    [[nodiscard]] QString wayOut() const;
    [[nodiscard]] QString networkDescription() const;
    [[nodiscard]] QVariantList steps() const;
    [[nodiscard]] QString verdict() const { return _report ? _report->verdict : QString(); }
    [[nodiscard]] bool everythingReached() const { return _report && _report->everythingReached(); }

    // The sentence of the way-out row for a network description; none when it does not say.
    [[nodiscard]] static std::optional<QString> wayOutFor(const std::optional<QString> &description);
    // A step's row: label, " — ", words, and the time for a step that got through.
    [[nodiscard]] static QString stepLine(const CheckStep &step);

    Q_INVOKABLE void check();
    // The sheet closed: a check still running is left to finish unseen.
    Q_INVOKABLE void dispose();
    QCoro::Task<> checkAsync();

Q_SIGNALS:
    void addressChanged();
    void viewChanged();

private:
    std::shared_ptr<ConnectionCheck> _check;
    QString _address;
    bool _checking = false;
    bool _disposed = false;
    quint64 _run = 0;
    std::optional<ConnectionReport> _report;
};

} // namespace zelmor
