#pragma once

#include "application/data/model/models/sos_model.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// What the emergency banner says about the channel's active SOS calls, and whether one of them
// is the user's own (which the banner then offers to end).
class EmergencyBannerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // [{name, socketId, latitude?, longitude?}], as rows() makes them.
    Q_PROPERTY(QVariantList sosCalls READ sosCalls WRITE setSosCalls NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    // The first call with both coordinates.
    Q_PROPERTY(bool hasLocation READ hasLocation NOTIFY changed)
    Q_PROPERTY(double latitude READ latitude NOTIFY changed)
    Q_PROPERTY(double longitude READ longitude NOTIFY changed)
    Q_PROPERTY(QString locationCaption READ locationCaption NOTIFY changed)
    // One of the calls was raised from this client's socket.
    Q_PROPERTY(bool ownSos READ ownSos NOTIFY changed)

public:
    explicit EmergencyBannerModel(QObject *parent = nullptr);

    static QVariantList rows(const QList<SosModel> &calls);

    [[nodiscard]] QVariantList sosCalls() const { return _rows; }
    void setSosCalls(const QVariantList &rows);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString explanation() const;
    [[nodiscard]] bool hasLocation() const { return located() != nullptr; }
    [[nodiscard]] double latitude() const;
    [[nodiscard]] double longitude() const;
    [[nodiscard]] QString locationCaption() const;
    [[nodiscard]] bool ownSos() const;

    // "End SOS" on the banner: the user's own SOS only.
    Q_INVOKABLE void endOwnSos();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] const QVariantMap *located() const;

    QVariantList _rows;
    QList<QVariantMap> _calls;
};

} // namespace zelmor
