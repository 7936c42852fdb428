// The picture control stretched: the picture filtered once for its size gives the pixels of a
// picture filtered at every paint, after a resize and after a new picture too. The same picture
// given again is not drawn again.
#include "platform/ui/timage.h"

#include "tests/platform/ui/widget_shot.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QRgb kGround = qRgb(200, 100, 50);

QImage Shot(TImage& image) { return ShotOn(image, kGround); }

QImage Filtered(const QImage& picture, QSize size) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(kGround);
  QPainter p(&img);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(QPoint(0, 0), size), picture);
  return img;
}

QImage Picture(QSize size, int alpha) {
  QImage picture(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      picture.setPixel(x, y, qRgba((x * 37) % 256, (y * 53) % 256, (x * y) % 256, alpha));
  return picture;
}

TEST(Picture, StretchedOnceIsStretchedEveryTime) {
  TImage image;
  image.SetStretch(true);
  const QImage opaque = Picture(QSize(16, 10), 255), seeThrough = Picture(QSize(7, 30), 120);
  image.SetPicture(opaque);
  image.resize(300, 40);
  EXPECT_EQ(Shot(image), Filtered(opaque, image.size()));
  EXPECT_EQ(Shot(image), Filtered(opaque, image.size()));   // the kept one
  image.resize(120, 90);
  EXPECT_EQ(Shot(image), Filtered(opaque, image.size()));
  image.SetPicture(seeThrough);
  EXPECT_EQ(Shot(image), Filtered(seeThrough, image.size()));
}

// A list that sets every entry's icon at each change (the breadcrumb) repaints only the entries
// whose icon changed.
TEST(Picture, TheSamePictureAgainIsNotDrawnAgain) {
  TPaintCount counter;
  TImage image;
  image.resize(40, 40);
  const QImage picture = Picture(QSize(16, 16), 255);
  image.SetPicture(picture);
  const int shown = ShowCounted(image, counter);
  EXPECT_GE(shown, 1);
  const QImage same = picture;   // shares the pixels
  image.SetPicture(same);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, shown);
  QImage changed = picture;
  changed.setPixel(0, 0, qRgb(1, 2, 3));
  image.SetPicture(changed);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, shown + 1);
  EXPECT_EQ(image.Picture().pixel(0, 0), qRgb(1, 2, 3));
  image.SetPicture(QImage());
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, shown + 2);
}

}  // namespace
