#pragma once
// An image with a normal, a highlight and a pressed picture (title-bar buttons, tiles). Its
// press effect sits on the inherited mouse-down and mouse-up handlers, so a form that assigns
// its own OnMouseDown replaces it; the highlight on enter and leave always works.
#include "platform/ui/timage.h"

class TPelgarMouseImage3State : public TImage {
  Q_OBJECT
 public:
  explicit TPelgarMouseImage3State(QWidget* parent = nullptr);

  const QImage& Picture_Normal() const { return normal_; }
  // Copies the picture and shows it at once.
  void SetPicture_Normal(const QImage& picture);
  const QImage& Picture_Highlight() const { return highlight_; }
  void SetPicture_Highlight(const QImage& picture) { highlight_ = picture; }
  const QImage& Picture_Pressed() const { return pressed_; }
  void SetPicture_Pressed(const QImage& picture) { pressed_ = picture; }

  bool Move_If_MousePressed = true;
  bool MouseInside() const { return inside_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void PressDown(Qt::MouseButton button);
  void PressUp();

  QImage normal_;
  QImage highlight_;
  QImage pressed_;
  bool inside_ = false;
};
