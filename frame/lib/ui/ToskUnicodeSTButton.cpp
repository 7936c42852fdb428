#include "frame/lib/ui/ToskUnicodeSTButton.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

TToskUnicodeSTButton::TToskUnicodeSTButton(QWidget* parent) : TToskButtonBase(parent) {
  setFont(VclFont(QStringLiteral("Tahoma"), 8));
  FontHOT = font();
  resize(88, 25);
  caption_ = QStringLiteral("xxxxxx");
  UpdateAutoWidth();
}

void TToskUnicodeSTButton::SetAutoWidth(bool on) {
  autoWidth_ = on;
  UpdateAutoWidth();
}

void TToskUnicodeSTButton::SetAlignment(TAlignment a) {
  alignment_ = a;
  update();
}

void TToskUnicodeSTButton::SetShadow(bool on) {
  shadow_ = on;
  UpdateAutoWidth();
  update();
}

int TToskUnicodeSTButton::TextWidth() const {
  return QFontMetrics(font()).horizontalAdvance(caption_) + (shadow_ ? 1 : 0);
}

void TToskUnicodeSTButton::UpdateAutoWidth() {
  if (autoWidth_)
    resize(TextWidth() + glyph_.width() + 4, height());
}

void TToskUnicodeSTButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintTo(p, 0, 0);
}

void TToskUnicodeSTButton::PaintTo(QPainter& canvas, int left, int top) const {
  const int w = width();
  const int h = height();
  const QFont& f = MouseInside() ? FontHOT : font();
  const QFontMetrics fm(f);
  const int charHeight = f.pixelSize() > 0 ? f.pixelSize() : fm.height();
  const int y = (h - charHeight) / 2 - 2;
  const int tw = TextWidth();
  const QImage image = ListImage();
  const int gw = glyph_.width();
  const int iw = image.width();

  int x = 0;
  switch (alignment_) {
    case TAlignment::taLeftJustify:
      x = gw + 4 + (image.isNull() ? 0 : iw + 4);
      break;
    case TAlignment::taRightJustify:
      x = w - tw;
      break;
    case TAlignment::taCenter:
      x = std::max(0, (w - tw) / 2 + gw / 2 + iw / 2);
      break;
  }
  if (!glyph_.isNull())
    canvas.drawImage(QPoint(left + x - gw - 4, top + (h - glyph_.height()) / 2), glyph_);
  if (!image.isNull())
    canvas.drawImage(QPoint(left + x - iw - 4, top + (h - image.height()) / 2), image);
  if (!GlyphRightSide.isNull())
    canvas.drawImage(QPoint(left + GlyphRightSide_OffsetX, top + GlyphRightSide_OffsetY), GlyphRightSide);
  if (caption_.isEmpty())
    return;
  canvas.save();
  canvas.setFont(f);
  const int baseline = top + y + fm.ascent();
  if (shadow_) {
    canvas.setPen(ColorFromTColor(ShadowColor));
    canvas.drawText(QPoint(left + x + 1, baseline + 1), caption_);
  }
  canvas.setPen(ColorFromTColor(MouseInside() ? FontHOTColor : FontColor));
  canvas.drawText(QPoint(left + x, baseline), caption_);
  canvas.restore();
}
