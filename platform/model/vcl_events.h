#pragma once
// Event handlers and colours of the control framework the product's forms are written for.
// A handler is one replaceable value: assigning it drops the handler that was there before
// (the tool tips rely on that), unlike a Qt signal, which adds connections.
#include <QColor>
#include <QFont>
#include <QObject>

#include <cstdint>
#include <functional>

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TMouseEvent =
    std::function<void(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;

// A Windows colour value 0x00BBGGRR as a Qt colour (the top byte is ignored).
inline QColor ColorFromTColor(std::int32_t c) {
  const auto v = static_cast<std::uint32_t>(c);
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

// A font as the framework gives it: Size in points at 96 dpi, so its character height is
// round(Size * 96 / 72) pixels (size 10 is 13 px). Pixel sizes keep the layout independent of
// the screen's dpi, as the forms' fixed geometry expects.
inline int FontHeightPixels(int pointSize) { return (pointSize * 96 + 36) / 72; }
inline QFont VclFont(const QString& family, int pointSize) {
  QFont f(family);
  f.setPixelSize(FontHeightPixels(pointSize));
  return f;
}
