#include "frame/lib/ui/ToskButton2.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// The character height of a font in pixels (the framework's |Font.Height|).
int CharHeight(const QFont& f) {
  if (f.pixelSize() > 0)
    return f.pixelSize();
  return static_cast<int>(f.pointSizeF() * 96.0 / 72.0 + 0.5);
}

}  // namespace

void DrawDropDownArrow(QPainter& canvas, int x, int m, bool up, const QColor& colour) {
  for (int i = 0; i < 4; ++i) {
    const int row = up ? m + 3 - i : m - 1 + i;
    canvas.fillRect(x + 8 + i, row, 8 - 2 * i, 1, colour);
  }
}

TToskButton2::TToskButton2(QWidget* parent) : TToskButtonBase(parent) {
  setFont(VclFont(QStringLiteral("Segoe UI"), 10));
  resize(100, 33);
  UpdateAutoWidth();
}

void TToskButton2::SetActionButton(bool on) {
  action_ = on;
  update();
}

void TToskButton2::SetDropDownArrow(bool on) {
  arrow_ = on;
  UpdateAutoWidth();
  update();
}

void TToskButton2::SetDropDownArrowUp(bool on) {
  arrowUp_ = on;
  update();
}

void TToskButton2::SetAutoWidth(bool on) {
  autoWidth_ = on;
  UpdateAutoWidth();
}

void TToskButton2::SetAutoWidthMin(int px) {
  autoWidthMin_ = px;
  UpdateAutoWidth();
}

int TToskButton2::AutoWidthFor() const {
  const int tw = QFontMetrics(font()).horizontalAdvance(caption_);
  // The glyph's term counts even for an empty glyph (width 0, so 4 is still added).
  return std::max(autoWidthMin_, tw + glyph_.width() + 4 + 16 + (arrow_ ? 16 : 0));
}

void TToskButton2::UpdateAutoWidth() {
  if (autoWidth_)
    resize(AutoWidthFor(), height());
}

void TToskButton2::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintTo(p, 0, 0);
}

void TToskButton2::PaintTo(QPainter& canvas, int left, int top) const {
  const int w = width();
  const int h = height();
  const QFontMetrics fm(font());
  const int y = (h - CharHeight(font())) / 2 - 2;
  const int tw = fm.horizontalAdvance(caption_);

  TColor pen;
  TColor brush;
  TColor ink;
  if (!isEnabled()) {
    pen = BorderColorDisabled;
    brush = FaceColor_Disabled;
    ink = FontColor_NormalDisabled;
  } else if (action_) {
    pen = brush = MouseInside() ? FaceColor_ActionButton_Hover : FaceColor_ActionButton;
    ink = FontColor_ActionButtonEnabled;
  } else {
    pen = MouseInside() ? BorderColor_Hover : BorderColor;
    brush = MouseInside() ? FaceColor_Normal_Hover : FaceColor_Normal;
    ink = FontColor_NormalEnabled;
  }

  canvas.save();
  canvas.setRenderHint(QPainter::Antialiasing, true);
  canvas.setPen(QPen(ColorFromTColor(pen), 1));
  canvas.setBrush(ColorFromTColor(brush));
  // The framework's RoundRect takes the corner ellipse's width and height; the outline lies
  // inside the control.
  canvas.drawRoundedRect(QRectF(left + 0.5, top + 0.5, w - 1, h - 1), RoundingX / 2.0, RoundingY / 2.0);
  canvas.setRenderHint(QPainter::Antialiasing, false);

  const QImage image = ListImage();
  const int gw = glyph_.width();
  int picX = (w - tw) / 2;
  int textX = picX;
  if (!caption_.isEmpty()) {
    picX = (w - tw - gw - 8) / 2;
    textX = picX + gw + 4;
  } else if (!glyph_.isNull()) {
    picX = (w - gw) / 2;
  } else if (!image.isNull()) {
    picX = (w - image.width()) / 2;
  }
  picX = std::max(picX, 0);
  // The arrow takes room on the right: text and picture move 8 px left together (moving only
  // the text would run it into the glyph).
  if (arrow_) {
    textX -= 8;
    picX -= 8;
  }

  if (!glyph_.isNull())
    canvas.drawImage(QPoint(left + picX, top + (h - glyph_.height()) / 2), glyph_);
  if (!image.isNull())
    canvas.drawImage(QPoint(left + picX, top + (h - image.height()) / 2), image);

  const QColor inkColour = ColorFromTColor(ink);
  if (!caption_.isEmpty()) {
    canvas.setFont(font());
    canvas.setPen(inkColour);
    canvas.drawText(QPoint(left + textX, top + y + fm.ascent()), caption_);
  }
  if (arrow_) {
    const int start = caption_.isEmpty() ? gw + 2 : textX + tw - 2;
    DrawDropDownArrow(canvas, left + start, top + h / 2, arrowUp_, inkColour);
  }
  canvas.restore();
}

TToskButton2* New_TranslatedButton(QWidget* parent, const char* name, const QString& caption, bool autoWidth) {
  auto* b = new TToskButton2(parent);
  b->setObjectName(QLatin1String(name));
  if (!autoWidth)
    b->SetAutoWidth(false);
  b->SetCaption(caption);
  if (!caption.isEmpty())
    b->setProperty("Tag", 1);
  return b;
}
