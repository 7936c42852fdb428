/*
 * Tests the tree helper routines around a TVirtualDrawTree. They cover header clicks that sort and
 * keep the selection in view, the integer, text and UTF-8 comparisons behind sorting, cutting text
 * with an ellipsis, fitting column widths, bulk check operations and the user filter menu. The
 * KramTree fixture gives each test a flat tree whose nodes carry a Row record, with a comparer
 * that sorts by size for column 1 and by name otherwise. Most checks call a helper and then read
 * its effect back from the tree's store, its header or the menu.
 */
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/ui/VTree_Kram.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Per-node record. Its type is registered with SetRecordType before any node is added, so that
// GetNodeData<Row> returns a Row for every node.
struct Row {
  QString Name;
  qint64 Size;
};

// A flat tree of rows with check boxes, sorted by name (column 0) or size (column 1).
class KramTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Store().SetRecordType<Row>();
    tree.Store().SetColumns({VColumn{QStringLiteral("Name"), 100}, VColumn{QStringLiteral("Size"), 100}});
    // Returns the sign given by the compare helpers tested below. Column 1 compares sizes, and
    // every other column compares names without case.
    tree.Store().OnCompareNodes = [](const VTreeStore& s, VNode a, VNode b, int column) {
      const Row* x = s.GetNodeData<Row>(a);
      const Row* y = s.GetNodeData<Row>(b);
      return column == 1 ? CompareInt64s(x->Size, y->Size) : CompareTextsNoCase(x->Name, y->Name);
    };
    tree.ShowCheckBoxes = true;
    tree.resize(400, 200);
  }
  // Each call appends a top-level node, so store order is insertion order until a sort. The check
  // type defaults to a box, and ctNone gives a row without one.
  VNode Add(const QString& name, qint64 size, TCheckType type = TCheckType::ctCheckBox) {
    VNode n = tree.Store().AddChild();
    tree.Store().GetNodeData<Row>(n)->Name = name;
    tree.Store().GetNodeData<Row>(n)->Size = size;
    tree.Store().SetCheckType(n, type);
    return n;
  }
  // Joins the names in store order with commas, e.g. "b,a" right after adding b and then a.
  QString Order() const {
    QStringList out;
    tree.Store().ForEach([&](VNode n) { out << tree.Store().GetNodeData<Row>(n)->Name; });
    return out.join(QLatin1Char(','));
  }
  TVirtualDrawTree tree;
};

// Builds 200 rows named n000..n199, with sizes cycling through 0..6. The picked row is first, and
// it is selected before the default handlers are installed and the tree is shown.
TEST_F(KramTree, HeaderClicksToggleTheSortAndKeepTheSelectionInView) {
  for (int i = 0; i < 200; ++i)
    Add(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), i % 7);
  const VNode picked = tree.Store().GetFirst();  // n000, size 0
  tree.Store().SetSelected(picked, true);
  TVTree_DefaultEvents::Install(&tree);
  tree.show();
  QHeaderView* h = tree.HeaderView();
  // Clicks 20 pixels into the column's section, halfway down the header viewport.
  auto click = [&](int column) {
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + 20, h->height() / 2));
  };
  // The steps show the rule. The first click on a column sorts it ascending, a further click on
  // the same column flips the direction, and a click on another column starts that column
  // ascending.
  struct Step {
    int column;
    TSortDirection dir;
  } steps[] = {{0, TSortDirection::sdAscending}, {0, TSortDirection::sdDescending},
               {0, TSortDirection::sdAscending}, {1, TSortDirection::sdAscending}};
  for (const Step& s : steps) {
    click(s.column);
    EXPECT_EQ(tree.Header().SortColumn(), s.column);
    EXPECT_EQ(tree.Header().SortDirection(), s.dir);
  }
  // The header view's own sort indicator follows the tree's sort state.
  EXPECT_EQ(h->sortIndicatorSection(), 1);
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);

  // After the descending name sort the picked row (n000) is last; the sort scrolls it into view,
  // centred, so it lies in the middle of the viewport.
  click(0);
  // The first click returns from column 1 to the name column, ascending, and this second click
  // makes it descending.
  click(0);
  ASSERT_EQ(tree.Header().SortDirection(), TSortDirection::sdDescending);
  const QRect r = tree.GetDisplayRect(picked);
  ASSERT_TRUE(r.isValid());
  EXPECT_GE(r.top(), 0);
  EXPECT_LE(r.bottom(), tree.viewport()->height());
  // Scrolling the row into view must not move the view sideways.
  EXPECT_EQ(tree.horizontalScrollBar()->value(), 0);
}

// NoColumn means the click hit no column, so the insertion order b,a stays. Column 0 then sorts
// the rows by name to a,b.
TEST_F(KramTree, HeaderClickWithoutColumnDoesNothing) {
  Add(QStringLiteral("b"), 1);
  Add(QStringLiteral("a"), 2);
  TVTHeaderHitInfo hit;
  hit.Column = NoColumn;
  TVTree_DefaultEvents::OnHeaderClick(tree.Header(), hit);
  EXPECT_EQ(Order(), QStringLiteral("b,a"));
  hit.Column = 0;
  TVTree_DefaultEvents::OnHeaderClick(tree.Header(), hit);
  EXPECT_EQ(Order(), QStringLiteral("a,b"));
}

// Each helper returns exactly −1, 0 or 1. INT_MIN against INT_MAX checks that the answer does not
// come from a subtraction, which would overflow.
TEST(TreeCompare, IntegersAndTexts) {
  struct {
    std::int64_t a, b;
    int want;
  } ints[] = {{1, 2, -1}, {2, 2, 0}, {3, 2, 1}, {INT_MIN, INT_MAX, -1}, {INT_MAX, INT_MIN, 1}};
  for (const auto& c : ints) {
    EXPECT_EQ(CompareIntegers(std::int32_t(c.a), std::int32_t(c.b)), c.want) << c.a << " " << c.b;
    // Multiplying by 2^32 moves each case into the upper 32 bits, out of reach of a 32-bit
    // compare. INT_MIN × 2^32 is −2^63, exactly LLONG_MIN, so every product fits.
    EXPECT_EQ(CompareInt64s(c.a * 4294967296LL, c.b * 4294967296LL), c.want);
  }
  EXPECT_EQ(CompareInt64s(LLONG_MIN, LLONG_MAX), -1);

  struct {
    const char16_t* a;
    const char16_t* b;
    int want;
  } texts[] = {
      {u"abc", u"ABC", 0},  {u"ä", u"Ä", 1},  // only ASCII letters fold
      {u"ab", u"abc", -1},  {u"b", u"A", 1},
      {u"_", u"a", 1},  // compared upper-cased: "_" (0x5F) after "A" (0x41)
      {u"", u"", 0},
  };
  for (const auto& c : texts) {
    const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
    EXPECT_EQ(CompareTextsNoCase(a, b), c.want) << a.toStdString() << " " << b.toStdString();
  }
}

// Texts kept as UTF-8 sort as the same texts would: ASCII, letters beyond it, a character beyond
// 16 bits (a pair of code units, which sorts before U+E000..U+FFFF), bad bytes, prefixes.
TEST(TreeCompare, Utf8TextsSortAsTheirTexts) {
  // The adjacent literals "a\xFF" "b" keep b from being read as part of the hex escape.
  // QString::fromUtf8 turns bad bytes into U+FFFD, so the UTF-8 compare must rank them as that
  // character. Every ordered pair of the 15 texts is checked, each text with itself included,
  // which makes 225 pairs.
  const QByteArray texts[] = {"abc", "ABC", "ab", "abd", "", "_", "a", "\xC3\xA4", "\xC3\x84", "a\xC3\xA4",
                              "a\xF0\x9F\x98\x80", "a\xEF\xBC\xA1", "a\xFF", "a\xFF" "b", "https://x.example/?q=\xE2\x82\xAC"};
  for (const QByteArray& a : texts)
    for (const QByteArray& b : texts)
      EXPECT_EQ(CompareUtf8NoCase(a.constData(), std::size_t(a.size()), b.constData(), std::size_t(b.size())),
                CompareTextsNoCase(QString::fromUtf8(a), QString::fromUtf8(b)))
          << a.toHex().toStdString() << " " << b.toHex().toStdString();
}

// ShortenText returns the text unchanged when it fits exactly. One pixel less forces a cut that
// ends in "...", stays within the width, and keeps a prefix of the text.
TEST(TreeTextOut, EllipsisAndEmptyText) {
  QImage img(200, 40, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  const QFontMetrics fm = p.fontMetrics();
  const QString text = QStringLiteral("A rather long file name.txt");
  const int w = fm.horizontalAdvance(text);
  EXPECT_EQ(ShortenText(fm, text, w), text);
  const QString cut = ShortenText(fm, text, w - 1);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
  EXPECT_LE(fm.horizontalAdvance(cut), w - 1);
  EXPECT_TRUE(text.startsWith(cut.chopped(3)));
  // A width of zero or below still yields "..." alone, though those dots are wider than the limit.
  EXPECT_EQ(ShortenText(fm, text, 0), QStringLiteral("..."));
  EXPECT_EQ(ShortenText(fm, text, -5), QStringLiteral("..."));
  // At every width, narrow and wide characters alike, the longest prefix that fits.
  for (const QString& t : {text, QStringLiteral("WWWWWWWWiiiiiiiiiiiiiiiiiiii"), QStringLiteral("iiiiiiiiiiiiiiiiiiiiWWWWWWWW"),
                           QStringLiteral("25 Dec 2024 04:13:19")})
    for (int width = 0; width < fm.horizontalAdvance(t); ++width) {
      // The reference grows the prefix one character at a time while it plus "..." still fits. The
      // wide and narrow runs in both orders make any cut that assumed equal character widths fail
      // on one of them.
      qsizetype longest = 0;
      while (longest < t.size() && fm.horizontalAdvance(t.left(longest + 1) + QStringLiteral("...")) <= width)
        ++longest;
      ASSERT_EQ(ShortenText(fm, t, width), t.left(longest) + QStringLiteral("...")) << t.toStdString() << " " << width;
    }

  // The copy taken before drawing exposes any pixel that TextOutEllipsis touches. p.end() finishes
  // painting before the images are compared.
  const QImage before = img.copy();
  TextOutEllipsis(&p, QRect(0, 0, 200, 40), 0, 0, QString());
  p.end();
  EXPECT_EQ(img, before) << "an empty text draws nothing";
}

// Listed columns share out, in proportion to their widths, what is left after the unlisted columns
// and, in these cases, 28 held-back pixels. At 628 the two get 628 − 28 − 100 = 500, so 100 and
// 300 become 125 and 375. At 528 they already fill 400 and stay as they are. The visible variant
// leaves hidden unlisted columns out, so a hidden column 2 frees 100 more, and 600 splits as 150
// and 450.
TEST_F(KramTree, FitColumnWidths) {
  struct Case {
    int treeWidth;
    QList<int> widths;
    QList<bool> visible;
    QList<int> listed;
    bool visibleVariant;
    QList<int> want;
  } cases[] = {
      {528, {100, 300, 100}, {true, true, true}, {0, 1}, false, {100, 300, 100}},
      {628, {100, 300, 100}, {true, true, true}, {0, 1}, false, {125, 375, 100}},
      // halves go to the even neighbour: 12.5 -> 12, 37.5 -> 38
      {78, {10, 30}, {true, true}, {0, 1}, false, {12, 38}},
      // a hidden unlisted column takes space in the plain variant, none in the visible one
      {628, {100, 300, 100}, {true, true, false}, {0, 1}, false, {125, 375, 100}},
      {628, {100, 300, 100}, {true, true, false}, {0, 1}, true, {150, 450, 100}},
      // a hidden listed column gives its width back to the visible variant
      {628, {100, 300, 100}, {true, false, true}, {0, 1}, true, {200, 600, 100}},
      // narrower than the margin: widths shrink to the column minimum, never below
      {20, {100, 300}, {true, true}, {0, 1}, false, {10, 10}},
      {628, {100, 300}, {true, true}, {}, false, {100, 300}},
  };
  for (const Case& c : cases) {
    QList<VColumn> cols;
    for (int i = 0; i < c.widths.size(); ++i)
      cols << VColumn{QStringLiteral("c%1").arg(i), c.widths[i], c.visible[i]};
    tree.Store().SetColumns(cols);
    // The tree is resized before each fit, since the helpers size the columns from the tree's
    // width.
    tree.resize(c.treeWidth, 100);
    if (c.visibleVariant)
      FitColumnWidths_Visible(&tree, c.listed);
    else
      FitColumnWidths(&tree, c.listed);
    QList<int> got;
    for (const VColumn& col : tree.Store().Columns())
      got << col.Width;
    EXPECT_EQ(got, c.want) << "tree width " << c.treeWidth;
  }
  // Listed columns that add up to nothing are left alone (no division by zero).
  tree.Store().SetColumns({VColumn{QStringLiteral("a"), 0, true, 0}, VColumn{QStringLiteral("b"), 0, true, 0}});
  tree.resize(600, 100);
  FitColumnWidths(&tree, {0, 1});
  EXPECT_EQ(tree.Store().Columns()[0].Width, 0);
  // A null tree is accepted, and nothing happens.
  FitColumnWidths(nullptr, {0});
}

// Five rows: four with boxes in different states, and one without a box that is still written as
// checked.
TEST_F(KramTree, CountAndBulkChecks) {
  VNode checked = Add(QStringLiteral("checked"), 1);
  VNode hidden = Add(QStringLiteral("hidden"), 2);
  VNode mixed = Add(QStringLiteral("mixed"), 3);
  VNode pressed = Add(QStringLiteral("pressed"), 4);
  VNode noBox = Add(QStringLiteral("nobox"), 5, TCheckType::ctNone);
  VTreeStore& s = tree.Store();
  s.WriteCheckState(checked, TCheckState::csCheckedNormal);
  s.WriteCheckState(hidden, TCheckState::csCheckedNormal);
  s.WriteCheckState(mixed, TCheckState::csMixedNormal);
  s.WriteCheckState(pressed, TCheckState::csCheckedPressed);
  s.WriteCheckState(noBox, TCheckState::csCheckedNormal);
  // All rows with boxes are made visible first, so hiding one leaves exactly one hidden checked
  // row.
  SetCheckableNodesVisible(&tree, true);
  s.SetVisible(hidden, false);
  EXPECT_EQ(CountCheckedNodes(&tree), 2) << "checked rows count, hidden ones too; mixed, pressed and box-less do not";

  int events = 0;
  s.OnChecked = [&](VTreeStore&, VNode) { ++events; };
  // With false, all rows are covered, while true later limits the call to selected rows. This
  // direct write skips hidden rows and rows without a box, and fires no OnChecked.
  UncheckVisibleNodes(&tree, false);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(s.CheckState(hidden), TCheckState::csCheckedNormal);
  EXPECT_EQ(s.CheckState(checked), TCheckState::csUncheckedNormal);
  EXPECT_EQ(s.CheckState(noBox), TCheckState::csCheckedNormal) << "rows without a box are left alone";

  // UncheckNodes also reaches hidden rows. It goes through the check operation, so OnChecked fires
  // for each row it changes.
  UncheckNodes(&tree, false);
  EXPECT_EQ(s.CheckState(hidden), TCheckState::csUncheckedNormal);
  EXPECT_EQ(events, 1) << "only the hidden row still changed, through the check operation";

  // Selected-only variants.
  s.SetSelected(mixed, true);
  s.SetSelected(hidden, true);
  // mixed and hidden are selected, while checked is not, so checked keeps its unchecked state
  // through both calls.
  CheckVisibleNodes(&tree, true);
  EXPECT_EQ(s.CheckState(mixed), TCheckState::csCheckedNormal);
  EXPECT_EQ(s.CheckState(hidden), TCheckState::csUncheckedNormal) << "hidden, so the direct write skips it";
  CheckNodes(&tree, true);
  EXPECT_EQ(s.CheckState(hidden), TCheckState::csCheckedNormal);
  EXPECT_EQ(s.CheckState(checked), TCheckState::csUncheckedNormal);

  // Hiding every row with a box leaves only the box-less row visible.
  SetCheckableNodesVisible(&tree, false);
  EXPECT_FALSE(s.IsVisible(checked));
  EXPECT_TRUE(s.IsVisible(noBox));
  EXPECT_EQ(tree.VisibleRowCount(), 1);
}

// Swaps the global all-users caption for one that holds "&", and restores the old caption after
// each test. The all action sits in group 3 and other in group 1, and both start checked.
class UserMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = MESSAGE_MULTIUSER_ALLUSERS;
    MESSAGE_MULTIUSER_ALLUSERS = QStringLiteral("All users & guests");
    all = menu.addAction(QStringLiteral("design caption"));
    all->setProperty("GroupIndex", 3);
    all->setCheckable(true);
    all->setChecked(true);
    other = menu.addAction(QStringLiteral("Other"));
    other->setProperty("GroupIndex", 1);
    other->setCheckable(true);
    other->setChecked(true);
  }
  void TearDown() override { MESSAGE_MULTIUSER_ALLUSERS = saved; }
  QString saved;
  QMenu menu;
  QAction* all = nullptr;
  QAction* other = nullptr;
};

TEST_F(UserMenu, OneRadioItemPerUserWithExactNames) {
  // Three names give five actions: the two existing ones, then one per user. The all-users action
  // takes the message as its text with each & doubled, and GetCheckedMenuCaption undoes the
  // doubling.
  BuildUserFilterMenu({QStringLiteral("Alice"), QStringLiteral("A&B"), QStringLiteral("Bob")}, &menu, all);
  const QList<QAction*> actions = menu.actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(all->text(), QStringLiteral("All users && guests"));
  EXPECT_EQ(GetCheckedMenuCaption(&menu, 3), QStringLiteral("All users & guests"));
  // Each user item joins the all-users action's exclusive group, carries its GroupIndex of 3, and
  // has a Tag of 0.
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(actions[i]->actionGroup(), all->actionGroup());
    EXPECT_TRUE(actions[i]->isCheckable());
    EXPECT_EQ(actions[i]->property("GroupIndex").toInt(), 3);
    EXPECT_EQ(actions[i]->property("Tag").toInt(), 0);
  }
  EXPECT_TRUE(all->actionGroup()->isExclusive());
  EXPECT_EQ(actions[3]->text(), QStringLiteral("A&&B")) << "no accelerator is made of the name";

  int clicks = 0;
  QObject::connect(all->actionGroup(), &QActionGroup::triggered, [&](QAction*) { ++clicks; });
  // Triggering a user item moves the check away from the all-users action, as the group is
  // exclusive.
  actions[3]->trigger();
  EXPECT_EQ(clicks, 1) << "the group's click handler runs for user items";
  EXPECT_FALSE(all->isChecked());
  EXPECT_EQ(GetCheckedMenuCaption(&menu, 3), QStringLiteral("A&B"));
  actions[4]->trigger();
  EXPECT_FALSE(actions[3]->isChecked());
  EXPECT_EQ(GetCheckedMenuCaption(&menu, 3), QStringLiteral("Bob"));
  // Group 1 still reports Other. An index that no action carries gives an empty string, and so
  // does a null menu.
  EXPECT_EQ(GetCheckedMenuCaption(&menu, 1), QStringLiteral("Other")) << "another group is separate";
  EXPECT_EQ(GetCheckedMenuCaption(&menu, 9), QString());
  EXPECT_EQ(GetCheckedMenuCaption(nullptr, 3), QString());
}

// An empty name list, a null menu and a null all-users action each return without adding items or
// changing the action's text.
TEST_F(UserMenu, EmptyListOrMissingPartsChangeNothing) {
  BuildUserFilterMenu({}, &menu, all);
  BuildUserFilterMenu({QStringLiteral("Alice")}, nullptr, all);
  BuildUserFilterMenu({QStringLiteral("Alice")}, &menu, nullptr);
  EXPECT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(all->text(), QStringLiteral("design caption"));
  // A caption without data loses its accelerator marks only.
  other->setText(QStringLiteral("&Other && more"));
  EXPECT_EQ(GetCheckedMenuCaption(&menu, 1), QStringLiteral("Other & more"));
}

}  // namespace
