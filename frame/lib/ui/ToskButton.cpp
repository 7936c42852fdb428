#include "frame/lib/ui/ToskButton.h"

#include "frame/lib/ui/ToskButton2.h"

#include <QFontMetrics>
#include <QPainter>

TToskButton::TToskButton(QWidget* parent) : TToskButtonBase(parent) {
  // The framework's default font.
  setFont(VclFont(QStringLiteral("Tahoma"), 8));
  resize(100, 33);
}

void TToskButton::SetActionButton(bool on) {
  action_ = on;
  update();
}

void TToskButton::SetDropDownArrow(bool on) {
  arrow_ = on;
  update();
}

void TToskButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintTo(p, 0, 0);
}

void TToskButton::PaintTo(QPainter& canvas, int left, int top) const {
  const int w = width();
  const int h = height();
  const QFontMetrics fm(font());
  const int charHeight = font().pixelSize() > 0 ? font().pixelSize() : fm.height();
  const int y = (h - charHeight) / 2 - 2;
  const int tw = fm.horizontalAdvance(caption_);
  const bool enabled = isEnabled();

  TColor ink = FontColor;
  if (enabled && action_) {
    canvas.fillRect(left, top, w, h, ColorFromTColor(MouseInside() ? BorderColorHover : BorderColor));
    ink = ActionButtonFontColor;
  } else {
    const QColor frame =
        ColorFromTColor(!enabled ? BorderColorDisabled : MouseInside() ? BorderColorHover : BorderColor);
    const bool openLeft = arrow_ && caption_.isEmpty();
    canvas.fillRect(left, top, w, 2, frame);
    canvas.fillRect(left, top + h - 2, w, 2, frame);
    canvas.fillRect(left + w - 2, top, 2, h, frame);
    if (!openLeft)
      canvas.fillRect(left, top, 2, h, frame);
    if (!enabled)
      ink = kDisabledFontColor;
  }

  const QImage image = ListImage();
  const int pictureWidth = !glyph_.isNull() ? glyph_.width() : image.width();
  const int x = (w - tw) / 2 + pictureWidth / 2;
  if (!glyph_.isNull())
    canvas.drawImage(QPoint(left + x, top + (h - glyph_.height()) / 2), glyph_);
  if (!image.isNull())
    canvas.drawImage(QPoint(left + x, top + (h - image.height()) / 2), image);
  const QColor inkColour = ColorFromTColor(ink);
  if (!caption_.isEmpty()) {
    canvas.setFont(font());
    canvas.setPen(inkColour);
    canvas.drawText(QPoint(left + x, top + y + fm.ascent()), caption_);
  }
  if (arrow_) {
    const int start = caption_.isEmpty() ? glyph_.width() + 2 : x + tw - 2;
    DrawDropDownArrow(canvas, left + start, top + h / 2, false, inkColour);
  }
}
