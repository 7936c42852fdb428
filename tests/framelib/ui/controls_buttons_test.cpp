// The in-house buttons and the image button, drawn into pictures on the offscreen platform:
// colours per state, automatic width, glyph, text and arrow geometry, and the handlers.
#include "controls_util.h"

#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/ToskButton.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/ToskUnicodeSTButton.h"

#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace controls_test;

class Buttons : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadSubstituteFonts()); }
};

// Distinct colours for every role, so each pixel tells which one was used.
void Colour(TToskButton2& b) {
  b.BorderColor = 0x000011;
  b.BorderColor_Hover = 0x000022;
  b.BorderColorDisabled = 0x000033;
  b.FaceColor_Normal = 0x110000;
  b.FaceColor_Normal_Hover = 0x220000;
  b.FaceColor_Disabled = 0x330000;
  b.FaceColor_ActionButton = 0x001100;
  b.FaceColor_ActionButton_Hover = 0x002200;
}

TEST_F(Buttons, FaceAndBorderFollowTheState) {
  struct Case {
    bool enabled, action, hover;
    TColor face, border;
  } cases[] = {
      {true, false, false, 0x110000, 0x000011}, {true, false, true, 0x220000, 0x000022},
      {true, true, false, 0x001100, 0x001100},  {true, true, true, 0x002200, 0x002200},
      {false, false, false, 0x330000, 0x000033}, {false, true, true, 0x330000, 0x000033},
  };
  for (const Case& c : cases) {
    TToskButton2 b;
    Colour(b);
    b.SetCaption(QStringLiteral("Delete"));
    b.SetActionButton(c.action);
    b.setEnabled(c.enabled);
    if (c.hover)
      Hover(&b);
    const QImage img = Paint(b);
    const QString what = QStringLiteral("enabled %1 action %2 hover %3").arg(c.enabled).arg(c.action).arg(c.hover);
    EXPECT_EQ(img.pixelColor(b.width() / 2, 3), ColorFromTColor(c.face)) << what.toStdString();
    EXPECT_EQ(img.pixelColor(b.width() / 2, 0), ColorFromTColor(c.border)) << what.toStdString();
    EXPECT_EQ(img.pixelColor(0, b.height() / 2), ColorFromTColor(c.border)) << what.toStdString();
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::magenta)) << "rounded corner " << what.toStdString();
  }
}

TEST_F(Buttons, TextTakesTheStateFontColour) {
  struct Case {
    bool enabled, action;
    TColor ink;
  } cases[] = {{true, false, 0x0000FF}, {true, true, 0x00FF00}, {false, true, 0xFF0000}};
  for (const Case& c : cases) {
    TToskButton2 b;
    b.FontColor_NormalEnabled = 0x0000FF;
    b.FontColor_ActionButtonEnabled = 0x00FF00;
    b.FontColor_NormalDisabled = 0xFF0000;
    b.FaceColor_ActionButton = b.FaceColor_Disabled = 0xFFFFFF;
    b.SetCaption(QStringLiteral("MMMM"));
    b.SetActionButton(c.action);
    b.setEnabled(c.enabled);
    const QImage img = Paint(b);
    const QColor ink = ColorFromTColor(c.ink);
    EXPECT_FALSE(ColourBox(img, ink).isEmpty()) << c.enabled << c.action;
  }
}

TEST_F(Buttons, AutoWidthFollowsCaptionGlyphArrowAndFontButNeverPaints) {
  TToskButton2 b;
  b.SetCaption(QStringLiteral("OK"));
  EXPECT_EQ(b.width(), 80);  // never below AutoWidthMin
  const QString longText = QStringLiteral("Delete the selected entries now");
  b.SetCaption(longText);
  const int tw = QFontMetrics(b.font()).horizontalAdvance(longText);
  EXPECT_EQ(b.width(), tw + 20);
  b.SetGlyph(Solid(16, 16, Qt::red));
  EXPECT_EQ(b.width(), tw + 16 + 20);
  b.SetDropDownArrow(true);
  EXPECT_EQ(b.width(), tw + 16 + 36);
  QFont bigger = b.font();
  bigger.setPixelSize(20);
  b.setFont(bigger);
  EXPECT_EQ(b.width(), QFontMetrics(bigger).horizontalAdvance(longText) + 16 + 36);
  b.SetAutoWidth(false);
  b.resize(60, 33);
  b.SetCaption(QStringLiteral("Something else"));
  EXPECT_EQ(b.width(), 60);
  (void)Paint(b);
  EXPECT_EQ(b.width(), 60);
}

TEST_F(Buttons, GlyphAndTextPositions) {
  const int gw = 16;
  struct Case {
    const char* caption;
    int width;
    bool arrow;
  } cases[] = {{"Go", 120, false}, {"Go", 120, true}, {"", 120, false}, {"", 120, true}, {"", 10, false}};
  for (const Case& c : cases) {
    TToskButton2 b;
    b.SetAutoWidth(false);
    b.resize(c.width, 33);
    b.SetCaption(QString::fromLatin1(c.caption));
    b.SetGlyph(Solid(gw, 16, Qt::red));
    b.SetDropDownArrow(c.arrow);
    const QImage img = Paint(b);
    const int tw = QFontMetrics(b.font()).horizontalAdvance(b.Caption());
    int picX = b.Caption().isEmpty() ? (c.width - gw) / 2 : (c.width - tw - gw - 8) / 2;
    picX = std::max(picX, 0);
    if (c.arrow)
      picX -= 8;
    const QRect red = ColourBox(img, Qt::red);
    EXPECT_EQ(red.left(), std::max(picX, 0)) << c.caption << c.width << c.arrow;
    EXPECT_EQ(red.top(), (33 - 16) / 2);
    if (!b.Caption().isEmpty()) {
      const int textX = picX + gw + 4;
      const QRect ink = InkBox(img, QRect(2, 5, c.width - 4, 23), {Qt::white, Qt::red});
      EXPECT_GE(ink.left(), red.right() + 2) << "text clear of the glyph";
      EXPECT_NEAR(ink.left(), textX, 2) << c.arrow;
      const int y = (33 - 13) / 2 - 2;
      EXPECT_GE(ink.top(), y);
      EXPECT_LE(ink.bottom(), y + QFontMetrics(b.font()).height());
    }
  }
}

TEST_F(Buttons, ArrowRowsPointDownOrUp) {
  for (const bool up : {false, true}) {
    for (const bool caption : {false, true}) {
      TToskButton2 b;
      b.SetAutoWidth(false);
      b.resize(120, 33);
      b.FontColor_NormalEnabled = 0x0000FF;
      b.SetCaption(caption ? QStringLiteral("Go") : QString());
      b.SetDropDownArrow(true);
      b.SetDropDownArrowUp(up);
      const QImage img = Paint(b);
      const int tw = QFontMetrics(b.font()).horizontalAdvance(b.Caption());
      const int textX = (120 - tw - 8) / 2 + 4 - 8;
      const int start = caption ? textX + tw - 2 : 2;
      const int m = 33 / 2;
      const QColor red = Qt::red;
      for (int i = 0; i < 4; ++i) {
        const int row = up ? m + 3 - i : m - 1 + i;
        const int from = start + 8 + i, len = 8 - 2 * i;
        for (int x = from; x < from + len; ++x)
          EXPECT_EQ(img.pixelColor(x, row), red) << up << caption << " row " << i << " x " << x;
        EXPECT_NE(img.pixelColor(from - 1, row), red) << up << caption << " row " << i;
        EXPECT_NE(img.pixelColor(from + len, row), red) << up << caption << " row " << i;
      }
      EXPECT_NE(img.pixelColor(start + 12, up ? m - 1 : m + 3), red) << "a fifth row";
    }
  }
}

TEST_F(Buttons, HandlersAreReplacedAndALeaveHandlerRunsWithoutAnEnterHandler) {
  TToskButton2 b;
  int enter = 0, leave = 0, first = 0, second = 0;
  b.OnMouseLeave = [&](QObject* s) {
    EXPECT_EQ(s, &b);
    ++leave;
  };
  Hover(&b);
  EXPECT_TRUE(b.MouseInside());
  Leave(&b);
  EXPECT_EQ(leave, 1);
  b.OnClick = [&](QObject*) { ++first; };
  b.OnClick = [&](QObject*) { ++second; };
  b.Click();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  b.OnMouseEnter = [&](QObject*) { ++enter; };
  Hover(&b);
  EXPECT_EQ(enter, 1);
}

TEST_F(Buttons, MouseClickRunsOnClickThenOnMouseUp_DisabledIgnoresTheMouse) {
  QWidget form;
  form.resize(300, 100);
  auto* b = new TToskButton2(&form);
  b->SetCaption(QStringLiteral("Search"));
  form.show();
  QStringList order;
  b->OnClick = [&](QObject*) { order << "click"; };
  b->OnMouseUp = [&](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
    EXPECT_EQ(button, Qt::LeftButton);
    order << "up";
  };
  b->OnMouseEnter = [&](QObject*) { order << "enter"; };
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(order, QStringList({"click", "up"}));
  order.clear();
  b->setEnabled(false);
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
  Hover(b);
  EXPECT_TRUE(order.isEmpty());
  EXPECT_TRUE(b->MouseInside());  // the flag is kept even while disabled
  const QImage img = Paint(*b);
  EXPECT_EQ(img.pixelColor(b->width() / 2, 3), ColorFromTColor(b->FaceColor_Disabled));
}

TEST_F(Buttons, FlatButtonFrameAndActionFill) {
  TToskButton b;
  b.resize(60, 30);
  b.SetCaption(QStringLiteral("x"));
  QImage img = Paint(b);
  const QColor border = ColorFromTColor(b.BorderColor);
  for (const QPoint p : {QPoint(30, 0), QPoint(30, 1), QPoint(0, 15), QPoint(1, 15), QPoint(59, 15), QPoint(30, 29)})
    EXPECT_EQ(img.pixelColor(p), border) << p.x() << "," << p.y();
  EXPECT_EQ(img.pixelColor(30, 2), QColor(Qt::magenta));  // two pixels, no face
  b.SetActionButton(true);
  Hover(&b);
  img = Paint(b);
  EXPECT_EQ(img.pixelColor(30, 5), ColorFromTColor(b.BorderColorHover));
  // A caption-less drop-down button is open on its left.
  TToskButton drop;
  drop.resize(40, 30);
  drop.SetDropDownArrow(true);
  img = Paint(drop);
  EXPECT_EQ(img.pixelColor(0, 15), QColor(Qt::magenta));
  EXPECT_EQ(img.pixelColor(39, 15), border);
  drop.setEnabled(false);
  img = Paint(drop);
  EXPECT_EQ(img.pixelColor(20, 0), ColorFromTColor(drop.BorderColorDisabled));
}

TEST_F(Buttons, TextButtonRepaintsItsCaptionAndUsesTheHoverFont) {
  TToskUnicodeSTButton link;
  EXPECT_EQ(link.Caption(), QStringLiteral("xxxxxx"));
  link.setFont(VclFont(QStringLiteral("Segoe UI"), 15));
  link.FontHOT = link.font();
  link.resize(link.width(), 25);
  link.SetCaption(QStringLiteral("HIMH"));
  EXPECT_EQ(link.width(), QFontMetrics(link.font()).horizontalAdvance(link.Caption()) + 4);
  link.FontColor = 0x0000FF;
  link.FontHOTColor = 0x00FF00;
  EXPECT_FALSE(ColourBox(Paint(link, Qt::white), Qt::red).isEmpty());
  Hover(&link);
  const QImage hot = Paint(link, Qt::white);
  EXPECT_FALSE(ColourBox(hot, Qt::green).isEmpty());
  EXPECT_TRUE(ColourBox(hot, Qt::red).isEmpty());
  // Left alignment puts the text after the glyph and 4 px.
  link.SetGlyph(Solid(10, 10, Qt::blue));
  const QImage withGlyph = Paint(link, Qt::white);
  EXPECT_EQ(ColourBox(withGlyph, Qt::blue).left(), 0);
  EXPECT_NEAR(InkBox(withGlyph, QRect(11, 0, link.width() - 11, 25), {Qt::white}).left(), 14, 2);
}

class ImageButton : public Buttons {
 protected:
  void SetUp() override {
    form_.resize(200, 100);
    tile_ = new TPelgarMouseImage3State(&form_);
    tile_->setGeometry(20, 30, 40, 20);
    tile_->SetPicture_Highlight(Solid(4, 4, Qt::green));
    tile_->SetPicture_Pressed(Solid(4, 4, Qt::blue));
    tile_->SetPicture_Normal(Solid(4, 4, Qt::red));
    form_.show();
  }
  QColor Shown() const { return tile_->Picture().pixelColor(0, 0); }
  QWidget form_;
  TPelgarMouseImage3State* tile_ = nullptr;
};

TEST_F(ImageButton, PressShiftsAndShowsThePressedPicture) {
  Hover(tile_);
  EXPECT_EQ(Shown(), QColor(Qt::green));
  QTest::mousePress(tile_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(tile_->pos(), QPoint(21, 31));
  EXPECT_EQ(Shown(), QColor(Qt::blue));
  QTest::mouseRelease(tile_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(tile_->pos(), QPoint(20, 30));
  EXPECT_EQ(Shown(), QColor(Qt::green));
  // Pressed, then the mouse leaves and is released outside: the normal picture stays.
  QTest::mousePress(tile_, Qt::LeftButton, {}, QPoint(5, 5));
  Leave(tile_);
  QTest::mouseRelease(tile_, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(tile_->pos(), QPoint(20, 30));
  EXPECT_EQ(Shown(), QColor(Qt::red));
}

TEST_F(ImageButton, FormsThatSwitchTheShiftOffOrTakeMouseDownChangeThePress) {
  tile_->Move_If_MousePressed = false;
  QTest::mousePress(tile_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(tile_->pos(), QPoint(20, 30));
  EXPECT_EQ(Shown(), QColor(Qt::blue));
  QTest::mouseRelease(tile_, Qt::LeftButton, {}, QPoint(5, 5));
  int downs = 0;
  tile_->OnMouseDown = [&](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
  tile_->SetPicture_Normal(Solid(4, 4, Qt::red));
  QTest::mousePress(tile_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(Shown(), QColor(Qt::red));  // the form's handler replaced the press effect
}

TEST_F(ImageButton, DisabledImageKeepsItsPicture) {
  tile_->setEnabled(false);
  int enters = 0;
  tile_->OnMouseEnter = [&](QObject*) { ++enters; };
  Hover(tile_);
  EXPECT_TRUE(tile_->MouseInside());
  EXPECT_EQ(enters, 0);
  EXPECT_EQ(Shown(), QColor(Qt::red));
}

}  // namespace
