#include "frame/lib/ui/ToskButtonBase.h"

#include "platform/model/pngimagelist.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>

TToskButtonBase::TToskButtonBase(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::PointingHandCursor);
}

void TToskButtonBase::SetCaption(const QString& text) {
  if (text == caption_)
    return;
  caption_ = text;
  UpdateAutoWidth();
  update();
}

void TToskButtonBase::SetGlyph(const QImage& glyph) {
  glyph_ = glyph;
  UpdateAutoWidth();
  update();
}

QImage TToskButtonBase::ListImage() const {
  if (!imageList_ || imageIndex_ < 0)
    return {};
  return imageList_->Image(imageIndex_);
}

void TToskButtonBase::Click() { RunHandler(OnClick, this); }

void TToskButtonBase::enterEvent(QEnterEvent*) {
  inside_ = true;
  if (!isEnabled())
    return;
  const QPointer<TToskButtonBase> self(this);
  RunHandler(OnMouseEnter, this);
  if (self)
    update();
}

void TToskButtonBase::leaveEvent(QEvent*) {
  inside_ = false;
  if (!isEnabled())
    return;
  const QPointer<TToskButtonBase> self(this);
  RunHandler(OnMouseLeave, this);
  if (self)
    update();
}

void TToskButtonBase::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

void TToskButtonBase::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(at);
  pressed_ = false;
  if (!isEnabled())
    return;
  // As the framework does it: the click first, then the mouse-up handler.
  const QPointer<TToskButtonBase> self(this);
  if (click)
    Click();
  if (self && OnMouseUp) {
    const TMouseEvent run = OnMouseUp;
    run(this, event->button(), event->modifiers(), at.x(), at.y());
  }
}

void TToskButtonBase::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange)
    UpdateAutoWidth();
  if (event->type() == QEvent::EnabledChange)
    update();
  QWidget::changeEvent(event);
}
