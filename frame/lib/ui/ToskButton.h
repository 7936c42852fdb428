#pragma once
// The older flat push button: a 2-px frame in the state's border colour, or a filled face for
// an enabled action button. The skinning routines and the tool tips still know it.
#include "frame/lib/ui/ToskButtonBase.h"

class QPainter;

class TToskButton : public TToskButtonBase {
  Q_OBJECT
 public:
  explicit TToskButton(QWidget* parent = nullptr);

  // Windows colour values 0x00BBGGRR; changing one at run time needs update().
  TColor BorderColor = 0x0BA4F7;
  TColor BorderColorHover = 0x0BBDF7;
  TColor BorderColorDisabled = 0xB0AAA8;
  TColor ActionButtonFontColor = 0xFFFFFF;
  TColor FontColor = 0x000000;  // the font's own colour
  static constexpr TColor kDisabledFontColor = 0x808080;

  bool ActionButton() const { return action_; }
  void SetActionButton(bool on);
  bool DropDownArrow() const { return arrow_; }
  void SetDropDownArrow(bool on);

  void PaintTo(QPainter& canvas, int left, int top) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool action_ = false;
  bool arrow_ = false;
};
