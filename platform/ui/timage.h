#pragma once
// Stand-in for the framework's picture control: shows a picture (stretched over the control
// when Stretch is on), has no keyboard focus and replaceable mouse handlers.
#include "platform/model/vcl_events.h"

#include <QImage>
#include <QWidget>

class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);

  TNotifyEvent OnClick;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  // Runs a copy of a handler, so a handler that replaces itself finishes safely.
  void Fire(const TNotifyEvent& handler) {
    if (handler) {
      const TNotifyEvent run = handler;
      run(this);
    }
  }
  void Fire(const TMouseEvent& handler, QMouseEvent* event);

 private:
  QImage picture_;
  QImage stretched_;   // the picture drawn stretched at the size it was last painted at
  bool stretch_ = false;
  bool pressed_ = false;
};
