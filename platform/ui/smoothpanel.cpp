#include "platform/ui/smoothpanel.h"

#include "platform/ui/paintrects.h"

#include <QCache>
#include <QHashFunctions>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <memory>

TSmoothPanel::TSmoothPanel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QRect TSmoothPanel::BoxRect() const {
  const int room = std::clamp(ShadowOffset, 0, std::min(width(), height()) / 4);
  return QRect(0, 0, width() - room, height() - room);
}

size_t qHash(const TSmoothPanel::TLook& k, size_t seed) {
  return qHashMulti(seed, k.size.width(), k.size.height(), k.ratio, k.start, k.end, k.shadow, k.glow, k.glowColour,
                    k.shadowOffset, k.rounding);
}

namespace {

// Small panels drawn once for each look, shared by every panel of that look (a dashboard's
// tiles are alike): a panel is painted again under every child that changes.
QCache<TSmoothPanel::TLook, QImage>& Pictures() {
  static QCache<TSmoothPanel::TLook, QImage> cache(8 << 20);   // bytes
  return cache;
}

// The shadow of a panel of `size` whose box leaves `room` at the right and bottom: a few
// widening rounded rectangles that fade out, offset to the bottom right.
void DrawShadow(QPainter& p, QSize size, int room, qreal r, const QColor& colour) {
  const QRectF box(0, 0, size.width() - room, size.height() - room);
  const int steps = std::max(1, room);
  p.setPen(Qt::NoPen);
  for (int i = steps; i >= 1; --i) {
    QColor c = colour;
    c.setAlphaF(0.28 * (1.0 - qreal(i - 1) / steps) / steps * 2);
    p.setBrush(c);
    const QRectF s = box.translated(room, room).adjusted(-i + 1, -i + 1, i - 1, i - 1).intersected(QRectF(QPoint(), size));
    p.drawRoundedRect(s, r + i, r + i);
  }
}

// The shadow of a small panel with the same room, rounding and colour: away from the corners
// each row and column of a shadow is the same all along its edge, so a panel's shadow is the
// small one's corners with its middle row and column stretched between them. Its many
// antialiased shapes, each blended over the whole panel, then cost a small square's area.
struct TShadowKey {
  int room = 0;
  qreal r = 0;
  QRgb colour = 0;
  bool operator==(const TShadowKey&) const = default;
};
size_t qHash(const TShadowKey& k, size_t seed = 0) { return qHashMulti(seed, k.room, k.r, k.colour); }

int ShadowCorner(int room, qreal r) { return int(std::ceil(r)) + 2 * room + 2; }

const QImage& SmallShadow(int room, qreal r, const QColor& colour) {
  static QCache<TShadowKey, QImage> shadows(64);
  const TShadowKey key{room, r, colour.rgba()};
  if (const QImage* known = shadows.object(key))
    return *known;
  const int side = 2 * ShadowCorner(room, r) + 4;
  auto* small = new QImage(side, side, QImage::Format_ARGB32_Premultiplied);
  small->fill(Qt::transparent);
  {
    QPainter p(small);
    p.setRenderHint(QPainter::Antialiasing);
    DrawShadow(p, small->size(), room, r, colour);
  }
  shadows.insert(key, small);
  return *small;
}

// False when the panel is too small for it, or not painted at whole pixels.
bool StretchShadow(QPainter& p, QSize size, qreal ratio, int room, qreal r, const QColor& colour, bool opaqueBox) {
  const int c = ShadowCorner(room, r);
  const int side = 2 * c + 4;
  const int w = size.width(), h = size.height();
  if (w < side || h < side || ratio != 1)
    return false;
  const QImage& small = SmallShadow(room, r, colour);
  const int mw = w - 2 * c, mh = h - 2 * c;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const auto piece = [&](int x, int y, int pw, int ph, int sx, int sy, int sw, int sh) {
    p.drawImage(QRect(x, y, pw, ph), small, QRect(sx, sy, sw, sh));
  };
  const int far = side - c;   // the small one's right and bottom corners begin here
  piece(0, 0, c, c, 0, 0, c, c);
  piece(w - c, 0, c, c, far, 0, c, c);
  piece(0, h - c, c, c, 0, far, c, c);
  piece(w - c, h - c, c, c, far, far, c, c);
  piece(c, 0, mw, c, c, 0, 1, c);
  piece(c, h - c, mw, c, c, far, 1, c);
  piece(0, c, c, mh, 0, c, c, 1);
  piece(w - c, c, c, mh, far, c, c, 1);
  // Under an opaque box the middle is hidden.
  if (!opaqueBox)
    piece(c, c, mw, mh, c, c, 1, 1);
  p.restore();
  return true;
}

bool WholeNumber(qreal v) { return v == std::round(v); }

}  // namespace

// A stroke costs its whole path, however little of it is drawn, and a panel's path is long.
// At whole pixels a 1 px stroke along a straight side covers whole pixels, as a rectangle does:
// only the corners are stroked, each as the corner of a small box of the same rounding under a
// clip to the corner's square, and the sides are filled. The pixels are the same.
void TSmoothPanel::StrokeEdge(QPainter& p, const QRectF& box, qreal r, const QColor& colour) {
  const QRectF line = box.adjusted(0.5, 0.5, -0.5, -0.5);
  p.save();
  p.setPen(QPen(colour, 1));
  p.setBrush(Qt::NoBrush);
  const QTransform t = p.deviceTransform();
  const int k = int(std::ceil(r)) + 1;
  const qreal side = 2 * k + 2;
  const bool whole = t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0 && WholeNumber(t.m11()) &&
                     WholeNumber(t.m22()) && WholeNumber(t.dx()) && WholeNumber(t.dy()) && box == QRectF(box.toRect()) &&
                     box.width() > 2 * side && box.height() > 2 * side;
  if (!whole) {
    QPainterPath path;
    path.addRoundedRect(line, r, r);
    p.drawPath(path);
    p.restore();
    return;
  }
  QPainterPath corner;
  corner.addRoundedRect(QRectF(0, 0, side, side), r, r);
  const QPointF at[4] = {line.topLeft(), QPointF(line.right() - side, line.top()), QPointF(line.left(), line.bottom() - side),
                         QPointF(line.right() - side, line.bottom() - side)};
  const QRectF square[4] = {QRectF(box.left(), box.top(), k, k), QRectF(box.right() - k, box.top(), k, k),
                            QRectF(box.left(), box.bottom() - k, k, k), QRectF(box.right() - k, box.bottom() - k, k, k)};
  for (int i = 0; i < 4; ++i) {
    p.save();
    p.setClipRect(square[i], Qt::IntersectClip);
    p.translate(at[i]);
    p.drawPath(corner);
    p.restore();
  }
  const QRect b = box.toRect();
  p.fillRect(QRect(b.left() + k, b.top(), b.width() - 2 * k, 1), colour);
  p.fillRect(QRect(b.left() + k, b.bottom(), b.width() - 2 * k, 1), colour);
  p.fillRect(QRect(b.left(), b.top() + k, 1, b.height() - 2 * k), colour);
  p.fillRect(QRect(b.right(), b.top() + k, 1, b.height() - 2 * k), colour);
  p.restore();
}

TSmoothPanel::TLook TSmoothPanel::Look() const {
  const qreal ratio = devicePixelRatioF();
  return TLook{(QSizeF(size()) * ratio).toSize(), ratio, BoxStartColor.rgba(), BoxEndColor.rgba(), ShadowColor.rgba(),
               BoxGlowColor.isValid(), BoxGlowColor.rgba(), ShadowOffset, Rounding};
}

QImage TSmoothPanel::Picture(const TLook& look) const {
  QImage drawn(look.size, QImage::Format_ARGB32_Premultiplied);
  drawn.setDevicePixelRatio(look.ratio);
  drawn.fill(Qt::transparent);
  QPainter p(&drawn);
  Draw(p, look.ratio);
  return drawn;
}

void TSmoothPanel::Prepare() {
  if (width() <= 0 || height() <= 0)
    return;
  const TLook look = Look();
  if (prepared_.isNull() || !(preparedLook_ == look)) {
    prepared_ = Picture(look);
    preparedLook_ = look;
  }
}

void TSmoothPanel::paintEvent(QPaintEvent* event) {
  if (width() <= 0 || height() <= 0)
    return;
  const TLook look = Look();
  if (!prepared_.isNull() && !(preparedLook_ == look))
    prepared_ = QImage();
  const qint64 bytes = qint64(look.size.width()) * look.size.height() * 4;
  // A large panel is drawn straight onto the window unless its picture was prepared: a picture
  // of its own would cost a fresh block of memory, and filling that costs more than drawing.
  constexpr qint64 kMostPictureBytes = 256 << 10;
  const QImage* picture = !prepared_.isNull() ? &prepared_ : nullptr;
  if (!picture && bytes > kMostPictureBytes) {
    QPainter p(this);
    Draw(p, look.ratio);
    return;
  }
  if (!picture)
    picture = Pictures().object(look);
  if (!picture) {
    auto drawn = std::make_unique<QImage>(Picture(look));
    picture = drawn.get();
    Pictures().insert(look, drawn.release(), bytes);
  }
  QPainter p(this);
  PaintByRect(p, event->region(), rect(), [&](const QRect& area) {
    p.drawImage(area, *picture, QRectF(QPointF(area.topLeft()) * look.ratio, QSizeF(area.size()) * look.ratio));
  });
}

// In bands of 64 device rows: Qt splits a taller fill over its painting threads, and waking
// them costs more than a panel's columns of edge and shadow take to fill. Drawn straight onto
// a window, an antialiased edge may come out a level or two of a colour apart from one fill.
void TSmoothPanel::Draw(QPainter& p, qreal ratio) const {
  const int band = std::max(1, int(64 / ratio));
  for (int y = 0; y < height(); y += band) {
    p.save();
    p.setClipRect(QRect(0, y, width(), band), Qt::IntersectClip);
    DrawBand(p, ratio);
    p.restore();
  }
}

void TSmoothPanel::DrawBand(QPainter& p, qreal ratio) const {
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = BoxRect();
  if (box.width() <= 0 || box.height() <= 0)
    return;
  const qreal r = std::min<qreal>(Rounding, std::min(box.width(), box.height()) / 2);
  const int room = int(width() - box.width());
  const bool opaqueBox = BoxStartColor.alpha() == 255 && BoxEndColor.alpha() == 255;
  if (room > 0 && !StretchShadow(p, size(), ratio, room, r, ShadowColor, opaqueBox)) {
    p.save();
    // Where the box is opaque it hides the shadow: the shapes are drawn only in the ring
    // around the box's straight inside.
    if (opaqueBox) {
      const QRect b = box.toRect();
      const int k = int(std::ceil(r)) + 1;
      QRegion ring(rect());
      ring -= QRegion(b.adjusted(k, 1, -k, -1));
      ring -= QRegion(b.adjusted(1, k, -1, -k));
      p.setClipRegion(ring, Qt::IntersectClip);
    }
    DrawShadow(p, size(), room, r, ShadowColor);
    p.restore();
  }
  QPainterPath path;
  path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
  QLinearGradient fill(box.topLeft(), box.bottomLeft());
  fill.setColorAt(0, BoxStartColor);
  fill.setColorAt(1, BoxEndColor);
  p.setPen(Qt::NoPen);
  p.fillPath(path, fill);
  if (BoxGlowColor.isValid()) {
    // The glow: a light band under the top edge that fades into the face; below the band it
    // is wholly transparent, so only the band is filled.
    const qreal band = std::min<qreal>(24, box.height() / 2);
    QLinearGradient glow(box.topLeft(), box.topLeft() + QPointF(0, band));
    QColor strong = BoxGlowColor;
    strong.setAlphaF(0.35);
    QColor none = BoxGlowColor;
    none.setAlphaF(0);
    glow.setColorAt(0, strong);
    glow.setColorAt(1, none);
    p.save();
    p.setClipRect(QRectF(box.left(), box.top(), box.width(), std::ceil(band) + 1), Qt::IntersectClip);
    p.fillPath(path, glow);
    p.restore();
    QColor edge = BoxGlowColor;
    edge.setAlphaF(0.55);
    StrokeEdge(p, box, r, edge);
  }
}
