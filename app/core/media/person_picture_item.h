#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class PersonPictureStore;

// Draws one person's avatar from the picture store (a raster picture or an SVG drawing) and
// reloads it when that person's picture version moves. The QML view PersonPicture puts the
// fallback and the loading view around it.
class PersonPictureItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The avatar address; a change clears the picture and loads the new one.
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    // Cover fills the square (cropping); contain shows the whole picture.
    Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
    // Clipped to a circle.
    Q_PROPERTY(bool round READ round WRITE setRound NOTIFY roundChanged)
    // The first answer for the address came (a picture or none).
    Q_PROPERTY(bool answered READ answered NOTIFY pictureChanged)
    // A picture is drawn; otherwise the fallback shows.
    Q_PROPERTY(bool showing READ showing NOTIFY pictureChanged)
public:
    enum class Fit { Cover, Contain };
    Q_ENUM(Fit)

    explicit PersonPictureItem(QQuickItem *parent = nullptr);
    // Tests give a store of their own.
    PersonPictureItem(PersonPictureStore &store, QQuickItem *parent = nullptr);

    [[nodiscard]] QString address() const { return _address; }
    void setAddress(const QString &address);
    [[nodiscard]] Fit fit() const { return _fit; }
    void setFit(Fit fit);
    [[nodiscard]] bool round() const { return _round; }
    void setRound(bool round);
    [[nodiscard]] bool answered() const { return _answered; }
    [[nodiscard]] bool showing() const { return !_image.isNull(); }
    // The address of the last answer applied (tests).
    [[nodiscard]] QString loadedAddress() const { return _loadedAddress; }

    void paint(QPainter *painter) override;
    void componentComplete() override;

signals:
    void addressChanged();
    void fitChanged();
    void roundChanged();
    void pictureChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void load();
    void versionsMoved();
    void apply(const QString &address, const std::optional<QByteArray> &bytes);
    void decode();

    PersonPictureStore &_store;
    QString _address;
    Fit _fit = Fit::Cover;
    bool _round = true;
    bool _answered = false;
    bool _complete = false;
    QString _loadedAddress;
    QByteArray _bytes;
    QImage _image;
    quint64 _request = 0;
};

} // namespace zelmor
