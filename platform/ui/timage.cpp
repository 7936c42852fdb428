#include "platform/ui/timage.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

TImage::TImage(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TranslucentBackground);
}

void TImage::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void TImage::SetStretch(bool on) {
  stretch_ = on;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull())
    return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, stretch_);
  if (stretch_)
    p.drawImage(rect(), picture_);
  else
    p.drawImage(QPoint(0, 0), picture_);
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
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  const QPointer<TImage> self(this);
  Fire(OnMouseUp, event);
  if (click && self)
    Fire(OnClick);
}
