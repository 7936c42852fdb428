#include "platform/ui/tiledpicture.h"

#include <QPainter>

TTiledPicture::TTiledPicture(QWidget* parent) : QWidget(parent) {}

void TTiledPicture::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void TTiledPicture::paintEvent(QPaintEvent*) {
  if (picture_.isNull())
    return;
  QPainter p(this);
  p.drawTiledPixmap(rect(), picture_);
}
