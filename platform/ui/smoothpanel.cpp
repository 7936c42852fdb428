#include "platform/ui/smoothpanel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

TSmoothPanel::TSmoothPanel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QRect TSmoothPanel::BoxRect() const {
  const int room = std::clamp(ShadowOffset, 0, std::min(width(), height()) / 4);
  return QRect(0, 0, width() - room, height() - room);
}

void TSmoothPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = BoxRect();
  if (box.width() <= 0 || box.height() <= 0)
    return;
  const qreal r = std::min<qreal>(Rounding, std::min(box.width(), box.height()) / 2);
  const int room = int(width() - box.width());
  // The shadow: a few widening rounded rectangles that fade out, offset to the bottom right.
  if (room > 0) {
    const int steps = std::max(1, room);
    for (int i = steps; i >= 1; --i) {
      QColor c = ShadowColor;
      c.setAlphaF(0.28 * (1.0 - qreal(i - 1) / steps) / steps * 2);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      const QRectF s = box.translated(room, room).adjusted(-i + 1, -i + 1, i - 1, i - 1).intersected(QRectF(rect()));
      p.drawRoundedRect(s, r + i, r + i);
    }
  }
  QPainterPath path;
  path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  QLinearGradient fill(box.topLeft(), box.bottomLeft());
  fill.setColorAt(0, BoxStartColor);
  fill.setColorAt(1, BoxEndColor);
  p.setPen(Qt::NoPen);
  p.fillPath(path, fill);
  if (BoxGlowColor.isValid()) {
    // The glow: a light band under the top edge that fades into the face.
    QLinearGradient glow(box.topLeft(), box.topLeft() + QPointF(0, std::min<qreal>(24, box.height() / 2)));
    QColor strong = BoxGlowColor;
    strong.setAlphaF(0.35);
    QColor none = BoxGlowColor;
    none.setAlphaF(0);
    glow.setColorAt(0, strong);
    glow.setColorAt(1, none);
    p.fillPath(path, glow);
    QColor edge = BoxGlowColor;
    edge.setAlphaF(0.55);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
}
