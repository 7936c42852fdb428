#pragma once
// A widget rendered alone onto a ground of one colour, for the tests of the drawn controls, and
// a count of the paints a control is sent.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QWidget>

inline QImage ShotOn(QWidget& widget, QRgb ground) {
  QImage img(widget.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(ground);
  widget.render(&img);
  return img;
}

// Installed as an event filter on the controls whose paints are counted.
struct TPaintCount : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    paints += e->type() == QEvent::Paint;
    return false;
  }
};

// `widget` shown with `counter` on it, and its first paints done: the paints so far.
inline int ShowCounted(QWidget& widget, TPaintCount& counter) {
  widget.installEventFilter(&counter);
  widget.show();
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
  return counter.paints;
}
