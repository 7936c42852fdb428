#pragma once
// A widget rendered alone onto a ground of one colour, for the tests of the drawn controls.
#include <QImage>
#include <QWidget>

inline QImage ShotOn(QWidget& widget, QRgb ground) {
  QImage img(widget.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(ground);
  widget.render(&img);
  return img;
}
