// Hover tips: the record list and its key, the options switch, the delayed show and the
// cancel, the placement, and the takeover of the controls' handlers.
#include "controls_util.h"

#include "frame/lib/ui/Form_ToolTips.h"
#include "frame/lib/ui/PelgarMouseImage3State.h"
#include "frame/lib/ui/ToskButton2.h"
#include "frame/lib/ui/ToskButton.h"
#include "platform/ui/htmlabel.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// Product forms: tips are kept per form class and control name.
class TForm_Alpha : public QWidget {
  Q_OBJECT
};
class TForm_Beta : public QWidget {
  Q_OBJECT
};

namespace {

using namespace controls_test;


class ToolTips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadSubstituteFonts()); }
  void SetUp() override {
    main_.resize(600, 400);
    main_.move(100, 100);
    panel_ = new QWidget(&main_);
    panel_->setGeometry(0, 0, 600, 400);
    button_ = Button(panel_, "ToskButton_Delete", QPoint(250, 50));
    tips_.MainWindow = &main_;
    main_.show();
  }
  static TToskButton2* Button(QWidget* parent, const char* name, QPoint at) {
    auto* b = new TToskButton2(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->SetCaption(QStringLiteral("Delete"));
    b->move(at);
    return b;
  }
  bool Shown() const { return tips_.Window() && tips_.Window()->isVisible(); }

  TToolTips tips_;  // outlives the controls whose handlers it took
  QWidget main_;
  QWidget* panel_ = nullptr;
  TToskButton2* button_ = nullptr;
};

TEST_F(ToolTips, RecordsAreKeyedByFormAndNameAndKeepTheirFirstTexts) {
  TForm_Alpha alpha;
  TForm_Beta beta;
  auto* a = Button(&alpha, "ToskButton_Delete", {});
  auto* b = Button(new QWidget(&beta), "ToskButton_Delete", {});  // on a panel of the form
  tips_.AddToList(a, "Alpha", "alpha text");
  tips_.AddToList(b, "Beta", "beta text");
  tips_.AddToList(a, "Again", "later text");
  ASSERT_EQ(tips_.Items().size(), 2);
  EXPECT_EQ(tips_.Items()[0].ParentClassName, QStringLiteral("TForm_Alpha"));
  EXPECT_EQ(tips_.Items()[0].Caption, QStringLiteral("Alpha"));
  EXPECT_EQ(tips_.Items()[1].ParentClassName, QStringLiteral("TForm_Beta"));
  EXPECT_EQ(tips_.Items()[1].Text, QStringLiteral("beta text"));
}

TEST_F(ToolTips, OtherControlsGetARecordButKeepTheirHandlers) {
  auto* label = new QLabel(panel_);
  label->setObjectName("Label_Info");
  tips_.AddToList(label, "c", "t");
  EXPECT_EQ(tips_.Items().size(), 1);
  int mine = 0;
  button_->OnMouseEnter = [&](QObject*) { ++mine; };
  tips_.AddToList(button_, "c", "t");
  Hover(button_);
  EXPECT_EQ(mine, 0);  // taken over
  EXPECT_TRUE(tips_.Pending());
}

TEST_F(ToolTips, UncheckedOptionRegistersNothingForTheRestOfTheRun) {
  QWidget options;
  options.setObjectName("Form_Options");
  auto* box = new QCheckBox(&options);
  box->setObjectName("CheckBox_Other_Tooltips");
  box->setChecked(false);
  int mine = 0;
  button_->OnMouseEnter = [&](QObject*) { ++mine; };
  tips_.AddToList(button_, "c", "t");
  EXPECT_TRUE(tips_.Items().isEmpty());
  box->setChecked(true);
  Hover(button_);
  EXPECT_EQ(mine, 1);
  QTest::qWait(700);
  EXPECT_FALSE(Shown());
}

TEST_F(ToolTips, ShownAfterTheDelayUnlessTheMouseLeftFirst) {
  tips_.AddToList(button_, "Delete", "Deletes the <b>checked</b> items.");
  Hover(button_);
  QTest::qWait(300);
  Leave(button_);
  QTest::qWait(500);
  EXPECT_FALSE(Shown());
  Hover(button_);
  QTest::qWait(400);
  EXPECT_FALSE(Shown());
  QTRY_VERIFY_WITH_TIMEOUT(Shown(), 1000);
  EXPECT_EQ(tips_.Window()->Label_InfoHover_Fixed1->text(), QStringLiteral("Delete"));
  EXPECT_EQ(tips_.Window()->HTMLabel1->HTMLText(), QStringLiteral("Deletes the <b>checked</b> items."));
  Leave(button_);
  EXPECT_FALSE(Shown());
}

TEST_F(ToolTips, ANewHoverRestartsTheWaitWithItsOwnTexts) {
  auto* other = Button(panel_, "ToskButton_Refresh", QPoint(400, 50));
  tips_.AddToList(button_, "Delete", "d");
  tips_.AddToList(other, "Refresh", "r");
  Hover(button_);
  QTest::qWait(400);
  Hover(other);  // no leave in between
  QTest::qWait(350);
  EXPECT_FALSE(Shown());  // the first wait did not show the shared window early
  QTRY_VERIFY_WITH_TIMEOUT(Shown(), 1000);
  EXPECT_EQ(tips_.Window()->Label_InfoHover_Fixed1->text(), QStringLiteral("Refresh"));
  tips_.OnCustomOnMouseLeave(nullptr);  // the main window hides tips before navigating
  EXPECT_FALSE(Shown());
}

TEST(ToolTipPlacement, BelowTheControlElseAbove) {
  struct Case {
    QRect control;
    int mainBottom;
    QPoint at;
  } cases[] = {
      {{100, 50, 100, 33}, 600, {-30, 87}},
      {{100, 429, 100, 33}, 600, {-30, 466}},  // the tip's bottom + 4 exactly at the edge
      {{100, 430, 100, 33}, 600, {-30, 296}},  // one more and it goes above
      {{0, 500, 41, 20}, 560, {-160, 366}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceToolTip(c.control, QSize(360, 130), c.mainBottom), c.at) << c.control.y();
}

TEST_F(ToolTips, TheShownTipSitsWherePlacementSays) {
  auto* low = Button(panel_, "ToskButton_Low", QPoint(20, 360));
  tips_.AddToList(button_, "c", "t");
  tips_.AddToList(low, "c", "t");
  for (TToskButton2* b : {button_, low}) {
    Hover(b);
    QTRY_VERIFY_WITH_TIMEOUT(Shown(), 1500);
    const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
    const int mainBottom = main_.mapToGlobal(QPoint(600, 400)).y();
    EXPECT_EQ(tips_.Window()->pos(), PlaceToolTip(onScreen, QSize(360, 130), mainBottom));
    Leave(b);
  }
  EXPECT_LT(tips_.Window()->y(), low->mapToGlobal(QPoint(0, 0)).y());  // flipped above
}

TEST_F(ToolTips, ImageButtonKeepsItsHighlightUnderATip) {
  auto* tile = new TPelgarMouseImage3State(panel_);
  tile->setObjectName("Image_Close");
  tile->SetPicture_Highlight(Solid(2, 2, Qt::green));
  tile->SetPicture_Normal(Solid(2, 2, Qt::red));
  int mine = 0;
  tile->OnMouseEnter = [&](QObject*) { ++mine; };
  tips_.AddToList(tile, "Close", "t");
  Hover(tile);
  EXPECT_EQ(mine, 0);
  EXPECT_EQ(tile->Picture().pixelColor(0, 0), QColor(Qt::green));
  EXPECT_TRUE(tips_.Pending());
  Leave(tile);
  EXPECT_EQ(tile->Picture().pixelColor(0, 0), QColor(Qt::red));
}

}  // namespace

#include "controls_tooltips_test.moc"
