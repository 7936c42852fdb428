// The tiled picture copies its tiles one by one: the same pixels as a tiled fill, for the whole
// control and for an area of several rectangles, with opaque and see-through tiles that do not
// fit the control a whole number of times, and tiles so small that they are filled instead.
#include "platform/ui/tiledpicture.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

#include <gtest/gtest.h>

namespace {

const QRgb kGround = qRgb(200, 100, 50);

QPixmap Tile(QSize size, int alpha) {
  QImage picture(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      picture.setPixel(x, y, qRgba((x * 37) % 256, (y * 53) % 256, (x * y) % 256, alpha));
  return QPixmap::fromImage(alpha == 255 ? picture.convertToFormat(QImage::Format_RGB32) : picture);
}

QImage Ground(QSize size) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(kGround);
  return img;
}

// The control's own paint of `area` in its place, without a window's background under it.
QImage Shot(TTiledPicture& band, const QRegion& area) {
  QImage img = Ground(band.size());
  band.render(&img, area.boundingRect().topLeft(), area, QWidget::DrawChildren);
  return img;
}

QImage Filled(const QPixmap& tile, QSize size, const QRegion& area) {
  QImage img = Ground(size);
  QPainter p(&img);
  p.setClipRegion(area);
  p.drawTiledPixmap(QRect(QPoint(0, 0), size), tile);
  return img;
}

TEST(TiledPicture, CopiesTheTilesAsATiledFillDraws) {
  for (const QPixmap& tile : {Tile(QSize(16, 9), 255), Tile(QSize(7, 30), 120), Tile(QSize(1, 2), 255)}) {
    TTiledPicture band;
    band.SetPicture(tile);
    band.resize(301, 140);
    const QRegion whole(band.rect());
    // Two pieces, neither on a tile's edge, as a paint under two children gets them.
    const QRegion pieces = QRegion(5, 3, 100, 128) + QRegion(170, 11, 33, 120);
    for (const QRegion& area : {whole, pieces}) {
      EXPECT_EQ(Shot(band, area), Filled(tile, band.size(), area))
          << (tile.hasAlpha() ? "see-through" : "opaque") << ", rectangles " << area.rectCount();
    }
  }
}

}  // namespace
