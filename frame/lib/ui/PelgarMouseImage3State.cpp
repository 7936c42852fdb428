#include "frame/lib/ui/PelgarMouseImage3State.h"

#include <QPointer>

TPelgarMouseImage3State::TPelgarMouseImage3State(QWidget* parent) : TImage(parent) {
  SetStretch(true);
  OnMouseDown = [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) { PressDown(button); };
  OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { PressUp(); };
}

void TPelgarMouseImage3State::SetPicture_Normal(const QImage& picture) {
  normal_ = picture;
  SetPicture(normal_);
}

void TPelgarMouseImage3State::PressDown(Qt::MouseButton) {
  if (!isEnabled())
    return;
  if (Move_If_MousePressed)
    move(pos() + QPoint(1, 1));
  SetPicture(pressed_);
}

void TPelgarMouseImage3State::PressUp() {
  if (!isEnabled())
    return;
  if (Move_If_MousePressed)
    move(pos() - QPoint(1, 1));
  if (inside_)
    SetPicture(highlight_);
}

void TPelgarMouseImage3State::enterEvent(QEnterEvent*) {
  inside_ = true;
  if (!isEnabled())
    return;
  const QPointer<TPelgarMouseImage3State> self(this);
  Fire(OnMouseEnter);
  if (self)
    SetPicture(highlight_);
}

void TPelgarMouseImage3State::leaveEvent(QEvent*) {
  inside_ = false;
  if (!isEnabled())
    return;
  const QPointer<TPelgarMouseImage3State> self(this);
  Fire(OnMouseLeave);
  if (self)
    SetPicture(normal_);
}
