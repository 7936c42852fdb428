/*
 * Keeps ARGB32 copies of added pictures in insertion order, all scaled to the list's size ignoring
 * aspect ratio; Image returns a null image for any index outside the list.
 */
#include "platform/model/pngimagelist.h"

TPngImageList::TPngImageList(int width, int height) : width_(width), height_(height) {}

int TPngImageList::Add(const QImage& png) {
  QImage image = png.convertToFormat(QImage::Format_ARGB32);
  if (image.width() != width_ || image.height() != height_)
    image = image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  images_.append(image);
  return Count() - 1;
}

QImage TPngImageList::Image(int index) const {
  return index >= 0 && index < Count() ? images_[index] : QImage();
}

void TPngImageList::Clear() { images_.clear(); }
