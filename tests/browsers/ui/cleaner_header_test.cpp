// The header rows of the internet-trace trees: texts, layout, click and cursor rules, the
// level-wise tree routines, and the row painted into a picture.
#include "browsers/ui/CleanerZV20.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/ui/fonts.h"
#include "platform/ui/vtree_view.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kObjects = QStringLiteral("objects");

class CleanerHeader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadSubstituteFonts();
    LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QStringLiteral("en-us"));
  }
  void SetUp() override {
    saved_ = AppDir;
    AppDir = QStringLiteral(QX_SOURCE_DIR);
  }
  void TearDown() override { AppDir = saved_; }
  QString saved_;
};

TEST_F(CleanerHeader, CountText) {
  struct Case {
    bool boxes;
    std::uint32_t total, checked;
    const char* text;
  } cases[] = {
      {true, 5, 3, " (3/5 objects)"}, {true, 5, 5, " (5 objects)"}, {true, 5, 0, " (0/5 objects)"},
      {false, 5, 3, " (5 objects)"},  {false, 5, 0, " (5 objects)"}, {true, 0, 0, " (0 objects)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CleanerHeader_CountText(c.boxes, c.total, c.checked, kObjects), QString::fromLatin1(c.text))
        << c.boxes << " " << c.total << " " << c.checked;
}

// The unit follows the total, in both shipped languages.
TEST_F(CleanerHeader, CountTextUnitFollowsTheTotal) {
  struct Case {
    const char* language;
    std::uint32_t total, checked;
    const char* text;
  } cases[] = {
      {"en-us", 1, 1, " (1 object)"},  {"en-us", 1, 0, " (0/1 object)"},  {"en-us", 2, 1, " (1/2 objects)"},
      {"de-de", 1, 1, " (1 Objekt)"},  {"de-de", 1, 0, " (0/1 Objekt)"},  {"de-de", 2, 2, " (2 Objekte)"},
      {"de-de", 0, 0, " (0 Objekte)"},
  };
  for (const Case& c : cases) {
    ProjectMessages_Reset();
    LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QLatin1String(c.language));
    EXPECT_EQ(CleanerHeader_CountText(true, c.total, c.checked, MESSAGE_OBJECT, MESSAGE_OBJECTS), QString::fromUtf8(c.text))
        << c.language << " " << c.total;
  }
  ProjectMessages_Reset();
  LOAD_INTERNAL_ONLY(QStringLiteral(QX_SOURCE_DIR) + QStringLiteral("/translation"), QStringLiteral("en-us"));
}

TEST_F(CleanerHeader, RightTextOnlyForCheckedItemsAndNeverForFolders) {
  EXPECT_EQ(CleanerHeader_RightText(5, 3, 2048, kObjects), FormatByteSize(2048));
  EXPECT_EQ(CleanerHeader_RightText(5, 0, 0, kObjects), QString());
  EXPECT_EQ(CleanerHeader_RightText(0, 0, 0, kObjects), QString());
  EXPECT_EQ(CleanerHeader_RightText(5, 3, 2048, MESSAGE_FOLDER), QString());
  ASSERT_FALSE(MESSAGE_FOLDER.isEmpty());
}

TEST_F(CleanerHeader, Layout) {
  const QRect row(0, 96, 600, 48);
  const QSize box(13, 13);
  const TCleanerHeaderLayout withBoxes = CleanerHeader_Layout(row, true, 0, 18, true, box);
  const TCleanerHeaderLayout without = CleanerHeader_Layout(row, false, 0, 18, true, box);
  EXPECT_EQ(withBoxes.TextX, 0 + 36 + 38);
  EXPECT_EQ(withBoxes.Icon, QPoint(38, 96 + 8));
  EXPECT_EQ(withBoxes.TextX - without.TextX, 32);   // a tree without check boxes starts 32 px left
  EXPECT_EQ(withBoxes.Icon.x() - without.Icon.x(), 32);
  EXPECT_TRUE(without.CheckBox.isEmpty());
  EXPECT_EQ(withBoxes.CheckBox, QRect(18 + 0 + 4, 96 + 17, 13, 13));
  EXPECT_EQ(withBoxes.Line1Y, 96 + 3);
  EXPECT_EQ(withBoxes.Line2Y, 96 + 25);
  EXPECT_EQ(CleanerHeader_Layout(row, true, 0, 18, false, box).Line1Y, 96 + 14);   // centred alone
  EXPECT_EQ(withBoxes.Button, QRect(600 - 42, 96 + 9, 32, 30));

  const TCleanerHeaderLayout category = CleanerHeader_Layout(row, true, 1, 18, true, box);
  EXPECT_EQ(category.Row.left(), 18);
  EXPECT_EQ(category.TextX, withBoxes.TextX + 18);
  EXPECT_EQ(category.CheckBox.left(), 18 + 18 + 4);
  EXPECT_EQ(category.Button, withBoxes.Button);   // at the right end on every level
  EXPECT_LE(category.TextX + category.TextWidth, category.Button.left());
}

TEST_F(CleanerHeader, ClickAndHandRules) {
  struct Case {
    Qt::MouseButton button;
    bool children;
    int buttonX, mouseX;
    bool toggles, hand;
  } cases[] = {
      {Qt::LeftButton, true, 558, 570, true, true},
      {Qt::MiddleButton, true, 558, 558, true, true},
      {Qt::LeftButton, true, 558, 590, true, true},     // right edge
      {Qt::LeftButton, true, 558, 591, false, false},
      {Qt::LeftButton, true, 558, 557, false, false},
      {Qt::RightButton, true, 558, 570, false, true},   // a right click never toggles
      {Qt::LeftButton, false, 558, 570, false, false},  // rows without children
      {Qt::LeftButton, true, 0, 10, false, false},      // nothing painted yet
      {Qt::LeftButton, true, 80, 100, false, true},     // x <= 100 never toggles
      {Qt::LeftButton, true, 80, 101, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CleanerHeader_ClickToggles(c.button, c.children, c.buttonX, c.mouseX), c.toggles)
        << c.button << " " << c.children << " " << c.buttonX << " " << c.mouseX;
    EXPECT_EQ(CleanerHeader_ShowsHand(c.children, c.buttonX, c.mouseX), c.hand)
        << c.children << " " << c.buttonX << " " << c.mouseX;
  }
}

TEST_F(CleanerHeader, SeparatorOnlyUnderPlainRowsWithANextSibling) {
  for (int bits = 0; bits < 8; ++bits) {
    const bool expanded = bits & 1, selected = bits & 2, next = bits & 4;
    EXPECT_EQ(CleanerHeader_DrawsSeparator(expanded, selected, next), !expanded && !selected && next) << bits;
  }
}

TEST_F(CleanerHeader, ShortensWithThreeDots) {
  QFont f(QStringLiteral("Segoe UI"));
  f.setPixelSize(15);
  const QFontMetrics m(f);
  const QString text = QStringLiteral("Cookies of a profile with a long name (3/5 objects)");
  EXPECT_EQ(CleanerHeader_Shorten(text, m, 10000), text);
  const QString cut = CleanerHeader_Shorten(text, m, 120);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
  EXPECT_TRUE(text.startsWith(cut.chopped(3)));
  EXPECT_LE(m.horizontalAdvance(cut), 120);
  EXPECT_EQ(CleanerHeader_Shorten(text, m, 2), QString());
}

// Browsers with categories: {name, children per category}.
void Build(VTreeStore& tree, const QList<QPair<QString, QList<int>>>& browsers) {
  for (const auto& b : browsers) {
    const VNode browser = tree.AddChild();
    for (int items : b.second) {
      const VNode category = tree.AddChild(browser);
      for (int i = 0; i < items; ++i)
        tree.AddChild(category);
    }
  }
}

TEST_F(CleanerHeader, RemovingEmptyHeadersLeavesBrowsersWithItems) {
  VTreeStore tree;
  Build(tree, {{"Firefox", {2, 0, 1}}, {"Chrome", {0, 0}}, {"Edge", {}}, {"Other", {0, 3}}});
  EXPECT_EQ(TCleanerZV20::CleanerTree_Remove_empty_Headers(tree, 1), 4);
  EXPECT_EQ(TCleanerZV20::CleanerTree_Remove_empty_Headers(tree, 0), 2);
  ASSERT_EQ(tree.RootNodeCount(), 2);
  EXPECT_EQ(tree.ChildCount(tree.GetFirst()), 2);
  EXPECT_EQ(tree.ChildCount(tree.GetNextSibling(tree.GetFirst())), 1);
  EXPECT_EQ(tree.TotalCount(), 2 + 3 + 6);
}

TEST_F(CleanerHeader, CollapseAndHideRoutines) {
  // One browser header per case, with two categories; flags of the children set per case.
  struct Case {
    bool childVisible[2];
    bool childExpanded[2];
    bool collapsedIfInvisible, hiddenIfInvisible, collapsedIfCollapsed;
  } cases[] = {
      {{false, false}, {false, false}, true, true, true},
      {{true, false}, {false, false}, false, false, true},
      {{false, false}, {true, false}, true, true, false},
      {{true, true}, {false, true}, false, false, false},
  };
  for (const Case& c : cases) {
    for (int routine = 0; routine < 3; ++routine) {
      VTreeStore tree;
      Build(tree, {{"b", {1, 1}}});
      const VNode b = tree.GetFirst();
      tree.SetExpanded(b, true);
      int i = 0;
      for (VNode ch = tree.GetFirstChild(b); ch; ch = tree.GetNextSibling(ch), ++i) {
        tree.SetVisible(ch, c.childVisible[i]);
        tree.SetExpanded(ch, c.childExpanded[i]);
      }
      if (routine == 0) {
        EXPECT_EQ(TCleanerZV20::CleanerTree_Collapse_if_all_Childs_invisible(tree, 0), 0);
        EXPECT_EQ(!tree.Expanded(b), c.collapsedIfInvisible);
        EXPECT_TRUE(tree.IsVisible(b));
      } else if (routine == 1) {
        TCleanerZV20::CleanerTree_MakeInvisible_if_all_Childs_invisible(tree, 0);
        EXPECT_EQ(!tree.IsVisible(b), c.hiddenIfInvisible);
        EXPECT_TRUE(tree.Expanded(b));
      } else {
        TCleanerZV20::CleanerTree_Collapse_if_all_Childs_are_collapsed(tree, 0);
        EXPECT_EQ(!tree.Expanded(b), c.collapsedIfCollapsed);
      }
    }
  }
}

// A tree of two browser headers with one category each, painted by the header painter.
class HeaderTree : public CleanerHeader {
 protected:
  void SetUp() override {
    CleanerHeader::SetUp();
    tree_.resize(600, 300);
    tree_.ShowCheckBoxes = true;
    VTreeStore& s = tree_.Store();
    for (int i = 0; i < 2; ++i) {
      const VNode b = s.AddChild();
      s.SetNodeHeight(b, kCleanerHeaderHeight);
      s.SetCheckType(b, TCheckType::ctTriStateCheckBox);
      const VNode c = s.AddChild(b);
      s.SetNodeHeight(c, kCleanerHeaderHeight);
      s.AddChild(c);
    }
    painter_ = std::make_unique<TCleanerZV20>(&tree_);
    tree_.OnBeforeItemPaint = [this](TVirtualDrawTree* t, QPainter* p, VNode n, const QRect& r, bool& custom) {
      painter_->CleanerTree_PaintHeader(t, p, n, r, 112, QStringLiteral("Firefox"), second_, kObjects, 3, 4096, 5);
      custom = true;
    };
  }
  QImage Row(VNode n) {
    QImage img(600, kCleanerHeaderHeight, QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    QPainter p(&img);
    painter_->CleanerTree_PaintHeader(&tree_, &p, n, QRect(0, 0, 600, kCleanerHeaderHeight), 112,
                                      QStringLiteral("Firefox"), second_, kObjects, 3, 4096, 5);
    return img;
  }
  void Release(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseRelease(tree_.viewport(), button, {}, at);
  }
  TVirtualDrawTree tree_;
  std::unique_ptr<TCleanerZV20> painter_;
  QString second_ = QStringLiteral("2 profiles");
};

TEST_F(HeaderTree, BackgroundSeparatorAndButtonInThePicture) {
  VTreeStore& s = tree_.Store();
  const VNode first = s.GetFirst(), second = s.GetNextSibling(first);
  struct Case {
    VNode node;
    bool expanded, selected;
    QColor back;
    bool separator;
  } cases[] = {
      {first, false, false, Qt::white, true},
      {second, false, false, Qt::white, false},   // no next sibling
      {first, true, false, QColor(224, 224, 224), false},
      {first, true, true, QColor(205, 232, 255), false},   // selected wins
  };
  for (const Case& c : cases) {
    s.SetExpanded(c.node, c.expanded);
    s.SetSelected(c.node, c.selected);
    const QImage img = Row(c.node);
    EXPECT_EQ(img.pixelColor(300, 1), c.back);
    EXPECT_EQ(img.pixelColor(300, 47) == QColor(240, 240, 240), c.separator);
    EXPECT_EQ(img.pixelColor(20, 47) == QColor(240, 240, 240), false);   // the line starts at 32
    // The button picture covers part of its rectangle, nothing left of it at the right end.
    int ink = 0;
    for (int y = 9; y < 39; ++y)
      for (int x = 558; x < 590; ++x)
        ink += img.pixelColor(x, y) != c.back;
    EXPECT_GT(ink, 50);
    // The check box and the icon stand left of the text.
    int boxInk = 0;
    for (int y = 17; y < 30; ++y)
      for (int x = 22; x < 35; ++x)
        boxInk += img.pixelColor(x, y) != c.back;
    EXPECT_GT(boxInk, 10);
    s.SetExpanded(c.node, false);
    s.SetSelected(c.node, false);
  }
  EXPECT_EQ(painter_->fLastHeaderButton_X, 558);
  EXPECT_EQ(painter_->fLastHeaderButton_Y, 9);
}

TEST_F(HeaderTree, TextsStandWhereTheLayoutPutsThem) {
  const VNode first = tree_.Store().GetFirst();
  const QImage two = Row(first);
  second_.clear();
  const QImage one = Row(first);
  auto inkRows = [](const QImage& img) {
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 74; x < 300; ++x)
        if (img.pixelColor(x, y).lightness() < 128) {
          if (top < 0)
            top = y;
          bottom = y;
        }
    return std::pair(top, bottom);
  };
  const auto [twoTop, twoBottom] = inkRows(two);
  const auto [oneTop, oneBottom] = inkRows(one);
  EXPECT_GE(twoTop, 3);
  EXPECT_GT(twoBottom, 25);     // the second line
  EXPECT_GE(oneTop, 14);        // alone, the first line sits lower
  EXPECT_LT(oneBottom, 40);
  // The checked size stands at the right, before the button.
  int sizeInk = 0;
  for (int y = 14; y < 34; ++y)
    for (int x = 400; x < 552; ++x)
      sizeInk += one.pixelColor(x, y).lightness() < 128;
  EXPECT_GT(sizeInk, 10);
}

TEST_F(HeaderTree, ClicksOnTheButtonToggleOnlyThere) {
  tree_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree_));
  tree_.viewport()->repaint();
  VTreeStore& s = tree_.Store();
  const VNode first = s.GetFirst();
  const QRect row = tree_.GetDisplayRect(first);
  ASSERT_FALSE(row.isEmpty());
  const int buttonX = row.right() + 1 - 42;
  const int y = row.top() + 24;

  Release(QPoint(buttonX + 10, y), Qt::RightButton);
  EXPECT_FALSE(s.Expanded(first));
  Release(QPoint(60, y));
  EXPECT_FALSE(s.Expanded(first));
  Release(QPoint(buttonX + 10, y));
  EXPECT_TRUE(s.Expanded(first));
  Release(QPoint(buttonX + 10, y), Qt::MiddleButton);
  EXPECT_FALSE(s.Expanded(first));

  QTest::mouseMove(tree_.viewport(), QPoint(buttonX + 5, y));
  EXPECT_EQ(tree_.viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(tree_.viewport(), QPoint(200, y));
  EXPECT_EQ(tree_.viewport()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(tree_.ShowTreeButtons);
}

TEST_F(HeaderTree, ButtonFollowsEachTreesOwnWidth) {
  // Both trees share one painter; the narrower tree's button is where its own rows end.
  TVirtualDrawTree narrow;
  narrow.resize(400, 300);
  VTreeStore& s = narrow.Store();
  const VNode b = s.AddChild();
  s.SetNodeHeight(b, kCleanerHeaderHeight);
  s.AddChild(b);
  painter_->Init_Tree(&narrow);
  narrow.OnBeforeItemPaint = tree_.OnBeforeItemPaint;
  tree_.show();
  narrow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
  narrow.viewport()->repaint();
  tree_.viewport()->repaint();   // painted last: the wider tree's button position
  const QRect row = narrow.GetDisplayRect(b);
  QTest::mouseRelease(narrow.viewport(), Qt::LeftButton, {}, QPoint(row.right() + 1 - 42 + 10, row.top() + 24));
  EXPECT_TRUE(s.Expanded(b));
}

}  // namespace
