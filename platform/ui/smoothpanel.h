#pragma once
// A rounded panel painted with a vertical gradient, a glow line along its top edge and a soft
// drop shadow (the dashboard's boxes). Children are placed by hand, as on any panel.
#include <QColor>
#include <QWidget>

class TSmoothPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TSmoothPanel(QWidget* parent = nullptr);

  QColor BoxStartColor = QColor(0xFF, 0xFF, 0xFF);
  QColor BoxEndColor = QColor(0xF0, 0xF0, 0xF0);
  QColor BoxGlowColor;   // invalid: no glow
  QColor ShadowColor = QColor(0, 0, 0);
  int ShadowOffset = 8;  // 0: no shadow
  int Rounding = 8;

  // The box itself, inside the room the shadow takes at the right and bottom.
  QRect BoxRect() const;
  // Colours or offset changed: paint again.
  void Changed() { update(); }
  // One 1 px stroke of `colour` along the rounded `box`: the panel's edge.
  static void StrokeEdge(QPainter& p, const QRectF& box, qreal r, const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Draw(QPainter& p, qreal ratio) const;
};
