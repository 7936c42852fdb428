#pragma once
// The rounded push button of every form: face, border and font colours per state, an action
// style, a glyph or image-list image, and an optional drop-down arrow.
#include "frame/lib/ui/ToskButtonBase.h"

#include <QMargins>

class QPainter;

class TToskButton2 : public TToskButtonBase {
  Q_OBJECT
 public:
  explicit TToskButton2(QWidget* parent = nullptr);

  // Colours are Windows colour values 0x00BBGGRR. Changing one at run time needs update().
  TColor BorderColor = 0xCCCCCC;
  TColor BorderColorDisabled = 0xCCCCCC;
  TColor BorderColor_Hover = 0xCCCCCC;
  TColor FontColor_ActionButtonEnabled = 0xFFFFFF;
  TColor FontColor_NormalEnabled = 0x000000;
  TColor FontColor_NormalDisabled = 0xC0C0C0;
  TColor FaceColor_Normal = 0xFFFFFF;
  TColor FaceColor_Normal_Hover = 0xE8E8E8;
  TColor FaceColor_Disabled = 0xF7F7F7;
  TColor FaceColor_ActionButton = 0xC06700;
  TColor FaceColor_ActionButton_Hover = 0xA05B1E;
  int RoundingX = 10;
  int RoundingY = 10;
  // Space a layout keeps around the button (left, top, right, bottom).
  QMargins Margins{4, 12, 4, 12};

  bool ActionButton() const { return action_; }
  void SetActionButton(bool on);
  bool DropDownArrow() const { return arrow_; }
  void SetDropDownArrow(bool on);
  bool DropDownArrowUp() const { return arrowUp_; }
  void SetDropDownArrowUp(bool on);
  bool AutoWidth() const { return autoWidth_; }
  void SetAutoWidth(bool on);
  int AutoWidthMin() const { return autoWidthMin_; }
  void SetAutoWidthMin(int px);

  // Draws the button with its current size at (left, top) of any canvas.
  void PaintTo(QPainter& canvas, int left, int top) const;
  // The width AutoWidth gives for the current caption, font, glyph and arrow.
  int AutoWidthFor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void UpdateAutoWidth() override;

 private:
  bool action_ = false;
  bool arrow_ = false;
  bool arrowUp_ = false;
  bool autoWidth_ = true;
  int autoWidthMin_ = 80;
};

// Draws the drop-down arrow's four rows of 8, 6, 4 and 2 px from x + 8 .. x + 11 around row m.
void DrawDropDownArrow(QPainter& canvas, int x, int m, bool up, const QColor& colour);

// A button named `name` whose caption, when one is given, is the English default the
// translation replaces ("Tag" 1). Without `autoWidth` its width stays where it is put.
TToskButton2* New_TranslatedButton(QWidget* parent, const char* name, const QString& caption = {}, bool autoWidth = true);
