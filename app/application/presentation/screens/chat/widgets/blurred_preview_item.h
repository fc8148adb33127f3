#pragma once

// The tiny inline preview of a picture, drawn blurred (strength 12) with edges fading to
// transparent while the real picture loads. Nothing is drawn for a preview that is not a good
// "data:" text.
#include <QCoroTask>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace zelmor {

class BlurredPreviewItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(BlurredPreview)
    Q_PROPERTY(QString preview READ preview WRITE setPreview NOTIFY previewChanged)
    Q_PROPERTY(bool cover READ cover WRITE setCover NOTIFY previewChanged)
    // The preview decodes to bytes worth drawing.
    Q_PROPERTY(bool worthDrawing READ worthDrawing NOTIFY previewChanged)
public:
    explicit BlurredPreviewItem(QQuickItem *parent = nullptr);

    [[nodiscard]] QString preview() const { return _preview; }
    void setPreview(const QString &preview);
    [[nodiscard]] bool cover() const { return _cover; }
    void setCover(bool cover);
    [[nodiscard]] bool worthDrawing() const { return _worth; }

    void paint(QPainter *painter) override;

    // The blurred picture of preview bytes: scaled up, blurred three times with a box, edges faded.
    static QImage blurred(const QByteArray &bytes);

signals:
    void previewChanged();

private:
    QCoro::Task<> decode(QString preview, QByteArray bytes);

    QString _preview;
    bool _cover = true;
    bool _worth = false;
    QImage _image;
};

} // namespace zelmor
