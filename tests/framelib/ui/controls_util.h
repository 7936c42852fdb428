#pragma once
// Helpers of the in-house control tests: the substitute fonts, hover and leave as the window
// system sends them, and pictures of a control.
#include "platform/ui/fonts.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace controls_test {

inline void Hover(QWidget* w) {
  QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(w, &e);
}

inline void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// The control as its PaintTo draws it at (0, 0) on a picture filled with `ground`.
template <typename Control>
QImage Paint(const Control& c, QColor ground = Qt::magenta) {
  QImage img(c.size(), QImage::Format_ARGB32);
  img.fill(ground);
  QPainter p(&img);
  c.PaintTo(p, 0, 0);
  return img;
}

// The box of the pixels inside `area` whose colour is far from every colour in `plain`.
inline QRect InkBox(const QImage& img, const QRect& area, std::initializer_list<QColor> plain) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      bool near = false;
      for (const QColor& p : plain)
        near = near || (std::abs(c.red() - p.red()) + std::abs(c.green() - p.green()) +
                            std::abs(c.blue() - p.blue()) <
                        60);
      if (!near)
        box = box.united(QRect(x, y, 1, 1));
    }
  return box;
}

// The box of the pixels exactly of colour `c`.
inline QRect ColourBox(const QImage& img, QColor c) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixelColor(x, y).rgb() == c.rgb())
        box = box.united(QRect(x, y, 1, 1));
  return box;
}

inline QImage Solid(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(c);
  return img;
}

}  // namespace controls_test
