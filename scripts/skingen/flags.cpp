// The language flags: 16 x 16 bitmaps, pure white is the transparent colour, so the flags'
// own white is drawn a shade off white.
#include "skingen.h"

#include <QPainterPath>

#include <cmath>
#include <functional>

namespace {

const QColor kWhite("#F6F6F6");
const QRectF kFlag(0, 2, 16, 12);

void Horizontal(QPainter& p, const QList<QColor>& bands, const QList<double>& weights = {}) {
  double total = 0;
  for (int i = 0; i < bands.size(); ++i) total += weights.isEmpty() ? 1 : weights[i];
  double y = kFlag.top();
  for (int i = 0; i < bands.size(); ++i) {
    const double h = kFlag.height() * (weights.isEmpty() ? 1 : weights[i]) / total;
    p.fillRect(QRectF(kFlag.left(), y, kFlag.width(), h), bands[i]);
    y += h;
  }
}

void Vertical(QPainter& p, const QList<QColor>& bands) {
  const double w = kFlag.width() / bands.size();
  for (int i = 0; i < bands.size(); ++i) p.fillRect(QRectF(kFlag.left() + w * i, kFlag.top(), w, kFlag.height()), bands[i]);
}

void NordicCross(QPainter& p, const QColor& field, const QColor& cross, const QColor& inner = {}) {
  p.fillRect(kFlag, field);
  p.fillRect(QRectF(4, 2, 4, 12), cross);
  p.fillRect(QRectF(0, 6, 16, 4), cross);
  if (inner.isValid()) {
    p.fillRect(QRectF(5, 2, 2, 12), inner);
    p.fillRect(QRectF(0, 7, 16, 2), inner);
  }
}

void Star(QPainter& p, QPointF c, double r, const QColor& colour) {
  QPolygonF star;
  for (int i = 0; i < 10; ++i) {
    const double a = -M_PI / 2 + i * M_PI / 5, rr = i % 2 ? r * 0.45 : r;
    star << QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(star);
}

using Painter = std::function<void(QPainter&)>;

}  // namespace

void WriteFlags(const QString& root) {
  const QColor red("#D52B1E"), blue("#0039A6"), navy("#1F2F6B"), gold("#FFCE00"), green("#009246");
  const QList<QPair<QString, Painter>> flags{
      {"en-us",
       [&](QPainter& p) {
         for (int row = 0; row < 12; ++row) p.fillRect(QRectF(0, 2 + row, 16, 1), row % 2 ? kWhite : QColor("#B22234"));
         p.fillRect(QRectF(0, 2, 7, 6), QColor("#3C3B6E"));
         for (int y = 0; y < 3; ++y)
           for (int x = 0; x < 3; ++x) p.fillRect(QRectF(1 + 2 * x, 3 + 2 * y, 1, 1), kWhite);
       }},
      {"en-gb",
       [&](QPainter& p) {
         p.fillRect(kFlag, QColor("#012169"));
         p.setClipRect(kFlag);
         p.setPen(QPen(kWhite, 3));
         p.drawLine(kFlag.topLeft(), kFlag.bottomRight());
         p.drawLine(kFlag.topRight(), kFlag.bottomLeft());
         p.setPen(QPen(QColor("#C8102E"), 1));
         p.drawLine(kFlag.topLeft(), kFlag.bottomRight());
         p.drawLine(kFlag.topRight(), kFlag.bottomLeft());
         p.fillRect(QRectF(6, 2, 4, 12), kWhite);
         p.fillRect(QRectF(0, 6, 16, 4), kWhite);
         p.fillRect(QRectF(7, 2, 2, 12), QColor("#C8102E"));
         p.fillRect(QRectF(0, 7, 16, 2), QColor("#C8102E"));
         p.setClipping(false);
       }},
      {"de-de", [&](QPainter& p) { Horizontal(p, {QColor("#1A1A1A"), QColor("#DD0000"), gold}); }},
      {"de-at", [&](QPainter& p) { Horizontal(p, {QColor("#ED2939"), kWhite, QColor("#ED2939")}); }},
      {"de-ch",
       [&](QPainter& p) {
         p.fillRect(QRectF(2, 2, 12, 12), red);
         p.fillRect(QRectF(7, 4, 2, 8), kWhite);
         p.fillRect(QRectF(4, 7, 8, 2), kWhite);
       }},
      {"fr-fr", [&](QPainter& p) { Vertical(p, {QColor("#0055A4"), kWhite, QColor("#EF4135")}); }},
      {"it-it", [&](QPainter& p) { Vertical(p, {green, kWhite, QColor("#CE2B37")}); }},
      {"es-es", [&](QPainter& p) { Horizontal(p, {QColor("#AA151B"), QColor("#F1BF00"), QColor("#AA151B")}, {1, 2, 1}); }},
      {"nl-nl", [&](QPainter& p) { Horizontal(p, {QColor("#AE1C28"), kWhite, QColor("#21468B")}); }},
      {"pl-pl", [&](QPainter& p) { Horizontal(p, {kWhite, QColor("#DC143C")}); }},
      {"ru-ru", [&](QPainter& p) { Horizontal(p, {kWhite, blue, red}); }},
      {"uk-ua", [&](QPainter& p) { Horizontal(p, {QColor("#0057B7"), QColor("#FFD700")}); }},
      {"hu-hu", [&](QPainter& p) { Horizontal(p, {QColor("#CD2A3E"), kWhite, QColor("#436F4D")}); }},
      {"ro-ro", [&](QPainter& p) { Vertical(p, {QColor("#002B7F"), QColor("#FCD116"), QColor("#CE1126")}); }},
      {"pt-pt",
       [&](QPainter& p) {
         p.fillRect(kFlag, QColor("#FF0000"));
         p.fillRect(QRectF(0, 2, 6, 12), QColor("#006600"));
         p.setPen(Qt::NoPen);
         p.setBrush(gold);
         p.drawEllipse(QPointF(6, 8), 2.5, 2.5);
       }},
      {"pt-br",
       [&](QPainter& p) {
         p.fillRect(kFlag, QColor("#009C3B"));
         p.setPen(Qt::NoPen);
         p.setBrush(QColor("#FFDF00"));
         p.drawPolygon(QPolygonF{QPointF(8, 3), QPointF(15, 8), QPointF(8, 13), QPointF(1, 8)});
         p.setBrush(QColor("#002776"));
         p.drawEllipse(QPointF(8, 8), 2.8, 2.8);
       }},
      {"sv-se", [&](QPainter& p) { NordicCross(p, QColor("#006AA7"), QColor("#FECC00")); }},
      {"da-dk", [&](QPainter& p) { NordicCross(p, QColor("#C8102E"), kWhite); }},
      {"nb-no", [&](QPainter& p) { NordicCross(p, QColor("#BA0C2F"), kWhite, QColor("#00205B")); }},
      {"fi-fi", [&](QPainter& p) { NordicCross(p, kWhite, QColor("#003580")); }},
      {"cs-cz",
       [&](QPainter& p) {
         Horizontal(p, {kWhite, QColor("#D7141A")});
         p.setPen(Qt::NoPen);
         p.setBrush(QColor("#11457E"));
         p.drawPolygon(QPolygonF{QPointF(0, 2), QPointF(8, 8), QPointF(0, 14)});
       }},
      {"tr-tr",
       [&](QPainter& p) {
         p.fillRect(kFlag, QColor("#E30A17"));
         QPainterPath moon;
         moon.addEllipse(QPointF(6, 8), 3.6, 3.6);
         QPainterPath cut;
         cut.addEllipse(QPointF(7, 8), 2.9, 2.9);
         p.setPen(Qt::NoPen);
         p.setBrush(kWhite);
         p.drawPath(moon.subtracted(cut));
         Star(p, QPointF(10.8, 8), 1.6, kWhite);
       }},
      {"ja-jp",
       [&](QPainter& p) {
         p.fillRect(kFlag, kWhite);
         p.setPen(Qt::NoPen);
         p.setBrush(QColor("#BC002D"));
         p.drawEllipse(QPointF(8, 8), 3.6, 3.6);
       }},
      {"zh-cn",
       [&](QPainter& p) {
         p.fillRect(kFlag, QColor("#DE2910"));
         Star(p, QPointF(4, 5.5), 2.4, QColor("#FFDE00"));
         for (const QPointF c : {QPointF(7.5, 3.5), QPointF(8.5, 5), QPointF(8.5, 7), QPointF(7.5, 8.5)})
           Star(p, c, 0.8, QColor("#FFDE00"));
       }},
  };
  for (const auto& [code, draw] : flags) {
    QImage image = Blank(16, 16, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0, 0, 0, 70));
    p.setBrush(Qt::NoBrush);
    const QRectF frame = code == "de-ch" ? QRectF(2, 2, 11, 11) : QRectF(0, 2, 15, 11);
    p.drawRect(frame);
    p.end();
    // Antialiasing may leave pure white inside the flag; keep it off the transparent colour.
    for (int y = 2; y < 14; ++y)
      for (int x = 0; x < 16; ++x)
        if (frame.adjusted(0, 0, 1, 1).contains(x + 0.5, y + 0.5) && image.pixel(x, y) == qRgb(255, 255, 255))
          image.setPixel(x, y, kWhite.rgb());
    Save(image, root + "/Flags/" + code + ".bmp");
  }
}
