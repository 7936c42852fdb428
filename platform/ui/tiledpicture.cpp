#include "platform/ui/tiledpicture.h"

#include "platform/ui/paintrects.h"

#include <QPaintEvent>
#include <QPainter>

TTiledPicture::TTiledPicture(QWidget* parent) : QWidget(parent) {}

void TTiledPicture::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void TTiledPicture::paintEvent(QPaintEvent* event) {
  if (picture_.isNull())
    return;
  QPainter p(this);
  const QSizeF tile = picture_.deviceIndependentSize();
  const int tw = int(tile.width()), th = int(tile.height());
  if (tw <= 0 || th <= 0 || tw != tile.width() || th != tile.height()) {
    p.drawTiledPixmap(rect(), picture_);
    return;
  }
  // A plain copy of each tile, one rectangle of the area at a time: a tiled fill is split over
  // Qt's painting threads and waits for them to wake. The pixels are the same. Tiles too small
  // for a copy each are filled.
  constexpr qint64 kMostCopies = 512;
  PaintByRect(p, event->region(), rect(), [&](const QRect& area) {
    const int left = area.left() / tw * tw, top = area.top() / th * th;
    const qint64 copies = qint64((area.right() - left) / tw + 1) * ((area.bottom() - top) / th + 1);
    if (copies > kMostCopies) {
      p.drawTiledPixmap(rect(), picture_);
      return;
    }
    for (int y = top; y <= area.bottom(); y += th)
      for (int x = left; x <= area.right(); x += tw)
        p.drawPixmap(x, y, picture_);
  });
}
