/*
 * Shows a picture at the top left of the control, or stretched over all of it, and passes mouse
 * events to replaceable handlers. A stretched picture is filtered once into stretched_ at the
 * control's device size, then copied one rectangle at a time at each paint. SetPicture and
 * SetStretch drop that copy, so the next paint rebuilds it. Handlers run through Fire, which calls
 * a copy of the handler.
 */
#include "platform/ui/timage.h"

#include "platform/ui/paintrects.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TranslucentBackground);
}

void TImage::SetPicture(const QImage& picture) {
  // The same pixels (a shared copy, as the icon strip hands out) change nothing on screen.
  if (picture.cacheKey() == picture_.cacheKey())
    return;
  picture_ = picture;
  // Dropped so that the next stretched paint filters the new picture.
  stretched_ = QImage();
  update();
}

void TImage::SetStretch(bool on) {
  stretch_ = on;
  stretched_ = QImage();
  update();
}

void TImage::paintEvent(QPaintEvent* event) {
  if (picture_.isNull())
    return;
  QPainter p(this);
  if (!stretch_) {
    p.drawImage(QPoint(0, 0), picture_);
    return;
  }
  // A stretched picture (a bar's background across the window) is filtered once for its size
  // and blitted at every paint after; a very large one is filtered straight onto the window.
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  constexpr qint64 kMostBytes = 4 << 20;
  // Example: a 1200 × 900 control at ratio 1 needs 4,320,000 bytes, more than the 4,194,304
  // allowed, so it is filtered straight onto the window at every paint.
  if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() * 4 > kMostBytes) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), picture_);
    return;
  }
  // Rebuilt when a resize or a move to a screen of another ratio changes the device size.
  if (stretched_.size() != pixels || stretched_.devicePixelRatio() != ratio) {
    stretched_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    stretched_.setDevicePixelRatio(ratio);
    stretched_.fill(Qt::transparent);
    QPainter q(&stretched_);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    q.drawImage(QRect(QPoint(0, 0), size()), picture_);
  }
  PaintByRect(p, event->region(), rect(), [&](const QRect& area) {
    // The source rectangle is in stretched_'s device pixels, so the logical area is scaled by the
    // ratio.
    p.drawImage(area, stretched_, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
  });
}

void TImage::enterEvent(QEnterEvent*) { Fire(OnMouseEnter); }

void TImage::leaveEvent(QEvent*) { Fire(OnMouseLeave); }

void TImage::Fire(const TMouseEvent& handler, QMouseEvent* event) {
  if (!handler)
    return;
  const TMouseEvent run = handler;
  const QPoint at = event->position().toPoint();
  run(this, event->button(), event->modifiers(), at.x(), at.y());
}

void TImage::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  Fire(OnMouseDown, event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs the left press recorded here and a release inside the control, so dragging out
  // before releasing is not a click.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  // OnMouseUp may delete this control; the guarded pointer is then null and OnClick is skipped.
  const QPointer<TImage> self(this);
  Fire(OnMouseUp, event);
  if (click && self)
    Fire(OnClick);
}
