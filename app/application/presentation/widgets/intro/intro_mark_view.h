#pragma once

#include <QColor>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>

#include <array>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace zelmor {

// The three small drawings of the onboarding pages.
namespace IntroMarkKind {
Q_NAMESPACE
QML_NAMED_ELEMENT(IntroMark)
enum Value { Transmission, Approval, Position };
Q_ENUM_NS(Value)
} // namespace IntroMarkKind
using IntroMark = IntroMarkKind::Value;

// Draws one mark for an animation value t in [0, 1). Pure: the same inputs give the same
// picture, so the view repaints only when one of them changes.
struct IntroMarkPainter
{
    IntroMark mark = IntroMark::Transmission;
    double t = 0.0;
    bool motion = true;
    QColor primary;
    QColor onSurface;

    // Fixed colour of the check mark on the approved tile; it sits on the primary fill in both themes.
    static constexpr QRgb tickColor = 0xFF08120C;

    void paint(QPainter &painter, const QSizeF &size) const;
    [[nodiscard]] bool shouldRepaint(const IntroMarkPainter &previous) const;

    // How lit each row of the approval grid is, top to bottom (0 to 1).
    [[nodiscard]] std::array<double, 3> approvalRowLight() const;
    // Phase of the pulse ring of a mark; none when the mark shows no pulse.
    [[nodiscard]] std::optional<double> pulsePhase() const;

private:
    void transmission(QPainter &painter, double u) const;
    void approval(QPainter &painter, double u) const;
    void position(QPainter &painter, double u) const;
    static void tick(QPainter &painter, const QRectF &tile, double u);
};

// A square that shows one mark and runs it on a repeating 6-second cycle, or holds the still
// pose when the desktop asks for no animations. Colours follow the theme in force.
class IntroMarkView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // Which drawing.
    Q_PROPERTY(zelmor::IntroMarkKind::Value mark READ mark WRITE setMark NOTIFY markChanged)
    // Side of the square; negative (the default) makes it as wide as the space it is given.
    Q_PROPERTY(double side READ side WRITE setSide NOTIFY sideChanged)
    // Current animation value, 0 to 1.
    Q_PROPERTY(double t READ t NOTIFY frameChanged)
    // False while the desktop asks for no animations.
    Q_PROPERTY(bool motion READ motion NOTIFY motionChanged)

public:
    static constexpr int cycleMs = 6000;

    explicit IntroMarkView(QQuickItem *parent = nullptr);
    ~IntroMarkView() override;

    [[nodiscard]] IntroMark mark() const { return _painter.mark; }
    void setMark(IntroMark mark);
    [[nodiscard]] double side() const { return _side; }
    void setSide(double side);
    [[nodiscard]] double t() const { return _painter.t; }
    [[nodiscard]] bool motion() const { return _painter.motion; }
    [[nodiscard]] bool running() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void markChanged();
    void sideChanged();
    void frameChanged();
    void motionChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;

private:
    // Reads the platform's wish for animations and starts or stops the cycle to match.
    void followSurroundings();
    void applyTheme();
    void updateSize();
    void show(IntroMarkPainter next);

    IntroMarkPainter _painter;
    double _side = -1;
    QVariantAnimation *_life = nullptr; // made on first use
};

} // namespace zelmor
