// The dashboard's rounded panel: its face, its shadow to the bottom right and nothing beyond,
// for a small panel (drawn once per look and shared) and a large one (drawn straight, its
// shadow stretched from a small one's, or prepared ahead); a look changed after a paint is what
// the next shows.
#include "platform/ui/smoothpanel.h"

#include "tests/platform/ui/widget_shot.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QRgb kGround = qRgb(200, 100, 50);

QImage Shot(TSmoothPanel& panel) { return ShotOn(panel, kGround); }

bool Near(QRgb a, QRgb b, int tolerance = 3) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST(SmoothPanel, FaceShadowAndLookAtEverySize) {
  for (const QSize size : {QSize(100, 128), QSize(1468, 232), QSize(40, 30)}) {
    TSmoothPanel panel;
    panel.resize(size);
    panel.BoxStartColor = panel.BoxEndColor = QColor(0x2A, 0x36, 0x46);
    panel.ShadowColor = QColor(0, 0, 0);
    panel.ShadowOffset = 8;
    const QImage img = Shot(panel);
    const int w = size.width(), h = size.height();
    EXPECT_TRUE(Near(img.pixel(w / 2, h / 2), qRgb(0x2A, 0x36, 0x46))) << w;
    // The shadow darkens the ground below and right of the box, evenly along its edges.
    const QRgb below = img.pixel(w / 2, h - 5), right = img.pixel(w - 5, h / 2);
    EXPECT_LT(qRed(below), qRed(kGround) - 10) << w;
    EXPECT_TRUE(Near(below, img.pixel(w / 3, h - 5), 1)) << w;
    EXPECT_TRUE(Near(right, img.pixel(w - 5, h / 3), 1)) << w;
    EXPECT_TRUE(Near(below, right, 1)) << w;
    // Above and left of the box nothing is drawn, nor at the outer corners.
    EXPECT_EQ(img.pixel(w - 1, 0), kGround) << w;
    EXPECT_EQ(img.pixel(0, h - 1), kGround) << w;

    // Another look after a paint: the face and the shadow follow it.
    panel.BoxStartColor = panel.BoxEndColor = QColor(0xFF, 0xFF, 0xFF);
    panel.ShadowColor = QColor(0x80, 0x80, 0x80);
    panel.ShadowOffset = 4;
    panel.Changed();
    const QImage again = Shot(panel);
    EXPECT_TRUE(Near(again.pixel(w / 2, h / 2), qRgb(0xFF, 0xFF, 0xFF))) << w;
    EXPECT_NE(again.pixel(w / 2, h - 6), img.pixel(w / 2, h - 6)) << w;
  }
}

TEST(SmoothPanel, PanelsOfOneLookPaintAlike) {
  TSmoothPanel a, b;
  for (TSmoothPanel* p : {&a, &b}) {
    p->resize(100, 128);
    p->BoxGlowColor = QColor(0xFF, 0xFF, 0xFF);
  }
  EXPECT_EQ(Shot(a), Shot(b));
  b.Rounding = 2;
  EXPECT_NE(Shot(a), Shot(b));
}

// The edge is stroked at its corners and filled along its sides where that gives the same
// pixels; wherever else (a scale or shift off whole pixels, a box too small) it is one stroke.
TEST(SmoothPanel, EdgeInPiecesIsTheWholeStroke) {
  struct Case {
    QRectF box;
    qreal r, ratio, shift;
  };
  const Case cases[] = {
      {QRectF(0, 0, 1460, 224), 8, 1, 0},  {QRectF(0, 0, 1460, 224), 6, 2, 0},  {QRectF(3, 5, 100, 120), 0, 1, 0},
      {QRectF(0, 0, 300, 90), 12.5, 1, 0}, {QRectF(0, 0, 300, 90), 8, 1.5, 0},  {QRectF(0, 0, 300, 90), 8, 1, 0.25},
      {QRectF(0, 0, 30, 20), 8, 1, 0},     {QRectF(0.5, 0, 300, 90), 8, 1, 0},
  };
  const QColor edge(255, 255, 255, 140);
  for (const Case& c : cases) {
    const auto draw = [&](bool pieces) {
      const QSize logical(int(c.box.right()) + 4, int(c.box.bottom()) + 4);
      QImage img((QSizeF(logical) * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(c.ratio);
      img.fill(QColor(0x2A, 0x36, 0x46));
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.translate(c.shift, 0);
      if (pieces) {
        TSmoothPanel::StrokeEdge(p, c.box, c.r, edge);
      } else {
        QPainterPath path;
        path.addRoundedRect(c.box.adjusted(0.5, 0.5, -0.5, -0.5), c.r, c.r);
        p.setPen(QPen(edge, 1));
        p.drawPath(path);
      }
      return img;
    };
    EXPECT_EQ(draw(true), draw(false)) << c.box.width() << "x" << c.box.height() << " r " << c.r << " ratio " << c.ratio;
  }
}

// A large panel prepared ahead shows its picture (the panel as drawn straight, up to the
// rounding of a picture blended at once); once its colours or size change it draws what they are.
TEST(SmoothPanel, APreparedPanelShowsItsLookUntilTheLookChanges) {
  TSmoothPanel panel;
  panel.resize(1468, 232);
  panel.BoxStartColor = QColor(0x2A, 0x36, 0x46);
  panel.BoxEndColor = QColor(0x1A, 0x26, 0x36);
  panel.BoxGlowColor = QColor(0xFF, 0xFF, 0xFF);
  const QImage straight = Shot(panel);
  panel.Prepare();
  const QImage prepared = Shot(panel);
  ASSERT_EQ(prepared.size(), straight.size());
  int far = 0;
  for (int y = 0; y < straight.height(); ++y)
    for (int x = 0; x < straight.width(); ++x)
      far += !Near(prepared.pixel(x, y), straight.pixel(x, y), 2);
  EXPECT_EQ(far, 0);

  panel.BoxStartColor = panel.BoxEndColor = QColor(0xFF, 0xFF, 0xFF);
  panel.Changed();
  EXPECT_TRUE(Near(Shot(panel).pixel(700, 120), qRgb(0xFF, 0xFF, 0xFF)));
  panel.Prepare();
  panel.resize(900, 300);
  const QImage resized = Shot(panel);
  EXPECT_TRUE(Near(resized.pixel(450, 150), qRgb(0xFF, 0xFF, 0xFF)));
  EXPECT_LT(qRed(resized.pixel(450, 300 - 4)), qRed(kGround) - 10);   // the shadow at the new bottom
  EXPECT_EQ(resized.pixel(899, 0), kGround);
}

}  // namespace
