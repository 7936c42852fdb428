#pragma once
// A transparent text button (a link): the caption in FontHOT while the mouse is inside, an
// optional shadow, a glyph left of the text and a second glyph at a fixed place.
#include "frame/lib/ui/ToskButtonBase.h"

#include <QFont>

class QPainter;

class TToskUnicodeSTButton : public TToskButtonBase {
  Q_OBJECT
 public:
  enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

  explicit TToskUnicodeSTButton(QWidget* parent = nullptr);

  // Font is the widget's font; its colour and FontHOT's are Windows colour values.
  TColor FontColor = 0x000000;
  QFont FontHOT;
  TColor FontHOTColor = 0x000000;
  TColor ShadowColor = 0x000000;
  QImage GlyphRightSide;
  int GlyphRightSide_OffsetX = 0;
  int GlyphRightSide_OffsetY = 0;

  bool AutoWidth() const { return autoWidth_; }
  void SetAutoWidth(bool on);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool Shadow() const { return shadow_; }
  void SetShadow(bool on);

  void PaintTo(QPainter& canvas, int left, int top) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void UpdateAutoWidth() override;

 private:
  int TextWidth() const;

  bool autoWidth_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool shadow_ = false;
};
