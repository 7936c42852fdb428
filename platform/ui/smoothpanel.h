#pragma once
// A rounded panel painted with a vertical gradient, a glow line along its top edge and a soft
// drop shadow (the dashboard's boxes). Children are placed by hand, as on any panel.
#include <QColor>
#include <QImage>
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
  // Draws the panel's picture now, for its size and look as they are, so that its next paint
  // only copies it (a large panel is otherwise drawn straight at every paint); for a page that
  // has time before a panel shows. The picture is dropped once the size or the look changes.
  void Prepare();
  // One 1 px stroke of `colour` along the rounded `box`: the panel's edge.
  static void StrokeEdge(QPainter& p, const QRectF& box, qreal r, const QColor& colour);

  // What a panel's picture depends on (its size in device pixels).
  struct TLook {
    QSize size;
    qreal ratio = 1;
    QRgb start = 0, end = 0, shadow = 0;
    bool glow = false;
    QRgb glowColour = 0;
    int shadowOffset = 0, rounding = 0;
    bool operator==(const TLook&) const = default;
  };

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TLook Look() const;
  QImage Picture(const TLook& look) const;
  void Draw(QPainter& p, qreal ratio) const;
  void DrawBand(QPainter& p, qreal ratio) const;   // the whole panel, as far as the clip lets it

  TLook preparedLook_;
  QImage prepared_;
};

size_t qHash(const TSmoothPanel::TLook& k, size_t seed = 0);
