#pragma once

#include "map/tile_map_view.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

// The fixed tile view of the map library, for QML.
struct TileMapViewForeign
{
    Q_GADGET
    QML_FOREIGN(zelmor::map::TileMapView)
    QML_NAMED_ELEMENT(TileMapView)
};

// The tile template the server approved at the last channel sync; empty when none (the map then
// shows its background only).
class ApprovedMapTiles : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString urlTemplate READ urlTemplate CONSTANT)

public:
    explicit ApprovedMapTiles(QObject *parent = nullptr);
    [[nodiscard]] QString urlTemplate() const { return _urlTemplate; }

private:
    QString _urlTemplate;
};

} // namespace zelmor
