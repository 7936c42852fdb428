#include "platform/ui/vtree_model.h"
#include "platform/ui/vtree_view.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TestRecord {
  QString Name;
};

VNode Add(VTreeStore& s, VNode parent, const QString& name) {
  VNode n = s.AddChild(parent);
  s.GetNodeData<TestRecord>(n)->Name = name;
  return n;
}

QString NameAt(const QAbstractItemModel& m, const QModelIndex& i) { return m.data(i).toString(); }

TEST(VTreeModel, RowsAreTheVisibleNodes) {
  VTreeStore s(VRecordType::Of<TestRecord>());
  s.SetColumns({VColumn{QStringLiteral("Name"), 100}, VColumn{QStringLiteral("Size"), 80}});
  VTreeModel m(s);
  m.OnGetText = [](const VTreeStore& t, VNode n, int column) {
    return column == 0 ? t.GetNodeData<TestRecord>(n)->Name : QStringLiteral("-");
  };
  QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&m, &QAbstractItemModel::modelReset);

  VNode a, b, hidden;
  {
    VTreeUpdate u(s);
    a = Add(s, {}, QStringLiteral("a"));
    hidden = Add(s, {}, QStringLiteral("hidden"));
    b = Add(s, {}, QStringLiteral("b"));
    Add(s, a, QStringLiteral("a1"));
    Add(s, a, QStringLiteral("a2"));
    Add(s, hidden, QStringLiteral("under hidden"));
    s.SetVisible(hidden, false);
  }
  EXPECT_EQ(resets.count(), 1) << "one reset for a whole update";
  ASSERT_EQ(m.rowCount(), 2);
  EXPECT_EQ(m.columnCount(), 2);
  EXPECT_EQ(NameAt(m, m.index(1, 0)), QStringLiteral("b"));
  EXPECT_EQ(NameAt(m, m.index(1, 1)), QStringLiteral("-"));
  const QModelIndex ai = m.index(0, 0);
  ASSERT_EQ(m.rowCount(ai), 2);
  EXPECT_EQ(m.parent(m.index(1, 0, ai)), ai);
  EXPECT_EQ(m.IndexOf(hidden), QModelIndex());
  EXPECT_EQ(m.IndexOf(b).row(), 1);
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));

  // An index kept across a change no longer reaches the deleted node.
  const QModelIndex bi = m.index(1, 0);
  s.DeleteNode(b);
  EXPECT_EQ(m.NodeOf(bi), VNode{});
  EXPECT_EQ(m.data(bi), QVariant());

  s.SetVisible(hidden, true);
  EXPECT_EQ(m.rowCount(), 2);
  EXPECT_EQ(NameAt(m, m.index(1, 0)), QStringLiteral("hidden"));
}

TEST(VTreeModel, CheckBoxesGoThroughTheCheckOperation) {
  VTreeStore s(VRecordType::Of<TestRecord>());
  s.AutoTristate = true;
  VTreeModel m(s);
  VNode h = Add(s, {}, QStringLiteral("h"));
  VNode i1 = Add(s, h, QStringLiteral("i1"));
  VNode i2 = Add(s, h, QStringLiteral("i2"));
  s.SetCheckType(h, TCheckType::ctTriStateCheckBox);
  s.SetCheckType(i1, TCheckType::ctCheckBox);
  s.SetCheckType(i2, TCheckType::ctCheckBox);
  int checked = 0;
  s.OnChecked = [&](VTreeStore&, VNode) { ++checked; };

  const QModelIndex hi = m.IndexOf(h);
  EXPECT_TRUE(m.flags(hi) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(m.setData(hi, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(checked, 3);
  EXPECT_EQ(m.data(m.IndexOf(i2), Qt::CheckStateRole).toInt(), int(Qt::Checked));
  EXPECT_TRUE(m.setData(m.IndexOf(i1), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(m.data(hi, Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
  EXPECT_FALSE(m.setData(m.IndexOf(i1), QStringLiteral("x"), Qt::EditRole));
}

// A tree of `count` flat rows named r0000000 ... with check boxes.
class ViewTest : public ::testing::Test {
 protected:
  void Fill(int count) {
    VTreeStore& s = tree.Store();
    s.SetRecordType<TestRecord>();
    VTreeUpdate u(s);
    for (int i = 0; i < count; ++i) {
      VNode n = Add(s, {}, QStringLiteral("r%1").arg(i, 7, 10, QLatin1Char('0')));
      s.SetCheckType(n, TCheckType::ctCheckBox);
    }
  }
  QPoint RowPoint(int row, int x) const { return QPoint(x, row * tree.Store().DefaultNodeHeight + 5); }
  TVirtualDrawTree tree;
};

TEST_F(ViewTest, PaintsOnlyTheRowsInView) {
  Fill(50000);
  tree.Store().SetColumns({VColumn{QStringLiteral("Name"), 150}, VColumn{QStringLiteral("Path"), 150}});
  tree.resize(400, 300);
  int cells = 0;
  QStringList first;
  tree.OnDrawNode = [&](TVirtualDrawTree* t, const TVTPaintInfo& info) {
    ++cells;
    if (info.Column == 0 && first.size() < 2)
      first << t->Store().GetNodeData<TestRecord>(info.Node)->Name;
  };
  tree.show();
  QApplication::processEvents();
  cells = 0;
  first.clear();
  tree.verticalScrollBar()->setValue(25000 * tree.Store().DefaultNodeHeight);
  tree.viewport()->repaint();
  const int rowsInView = tree.viewport()->height() / tree.Store().DefaultNodeHeight + 2;
  EXPECT_GT(cells, 0);
  EXPECT_LE(cells, rowsInView * 2);
  ASSERT_FALSE(first.isEmpty());
  EXPECT_EQ(first[0], QStringLiteral("r0025000"));
  EXPECT_EQ(tree.VisibleRowCount(), 50000);
}

TEST_F(ViewTest, MouseChecksExpandsAndSelects) {
  VTreeStore& s = tree.Store();
  s.SetRecordType<TestRecord>();
  VNode parent = Add(s, {}, QStringLiteral("parent"));
  Add(s, parent, QStringLiteral("child"));
  VNode second = Add(s, {}, QStringLiteral("second"));
  s.SetCheckType(second, TCheckType::ctCheckBox);
  tree.ShowCheckBoxes = true;
  tree.MultiSelect = true;
  tree.resize(300, 200);
  tree.show();
  int events = 0;
  s.OnChecked = [&](VTreeStore&, VNode) { ++events; };
  QWidget* vp = tree.viewport();
  const int buttonX = tree.Margin + tree.Indent / 2;
  const int boxX = tree.Margin + tree.Indent + 4;

  EXPECT_EQ(tree.VisibleRowCount(), 2);
  QTest::mouseClick(vp, Qt::LeftButton, {}, RowPoint(0, buttonX));
  EXPECT_TRUE(s.Expanded(parent));
  EXPECT_EQ(tree.VisibleRowCount(), 3);
  EXPECT_EQ(tree.GetNodeAt(RowPoint(2, 100)), second);
  EXPECT_FALSE(tree.GetNodeAt(RowPoint(5, 100)));

  QTest::mouseClick(vp, Qt::LeftButton, {}, RowPoint(2, boxX));
  EXPECT_EQ(s.CheckState(second), TCheckState::csCheckedNormal);
  EXPECT_EQ(events, 1) << "a click checks through the tree's operation";
  EXPECT_FALSE(s.Selected(second)) << "a click on the box does not select";

  QTest::mouseClick(vp, Qt::LeftButton, {}, RowPoint(0, 150));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, RowPoint(2, 150));
  EXPECT_EQ(s.SelectedCount(), 2);
  EXPECT_EQ(s.FocusedNode(), second);
  QTest::keyClick(&tree, Qt::Key_Space);
  EXPECT_EQ(s.CheckState(second), TCheckState::csUncheckedNormal);
  QTest::keyClick(&tree, Qt::Key_Up);
  EXPECT_EQ(s.SelectedCount(), 1);
  EXPECT_TRUE(s.Selected(s.GetFirstChild(parent)));
  QTest::mouseClick(vp, Qt::LeftButton, {}, RowPoint(0, buttonX));
  EXPECT_EQ(tree.VisibleRowCount(), 2);
}

TEST_F(ViewTest, HeaderDoubleClickIsTwoClicks) {
  Fill(3);
  tree.Store().SetColumns({VColumn{QStringLiteral("Name"), 100}});
  int clicks = 0, doubles = 0;
  tree.OnHeaderClick = [&](TVTHeader&, const TVTHeaderHitInfo& hit) {
    ++clicks;
    EXPECT_EQ(hit.Column, 0);
  };
  tree.OnHeaderDblClick = [&](TVTHeader&, const TVTHeaderHitInfo&) { ++doubles; };
  tree.resize(300, 200);
  tree.show();
  QWidget* hv = tree.HeaderView()->viewport();
  const QPointF p(20, tree.HeaderView()->height() / 2);
  const QPointF g(hv->mapToGlobal(p.toPoint()));
  // What a real double-click delivers: press, release, double-click, release.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, p, g, Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
    QApplication::sendEvent(hv, &e);
  }
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(doubles, 1);
  // The store, not the header view, decides the sort indicator.
  EXPECT_FALSE(tree.HeaderView()->isSortIndicatorShown());
}

TEST_F(ViewTest, ColumnsFollowTheStore) {
  tree.Store().SetColumns({VColumn{QStringLiteral("A"), 120}, VColumn{QStringLiteral("B"), 80}});
  QHeaderView* h = tree.HeaderView();
  EXPECT_EQ(h->count(), 2);
  EXPECT_EQ(h->sectionSize(0), 120);
  tree.Store().SetColumnVisible(1, false);
  EXPECT_TRUE(h->isSectionHidden(1));
  h->resizeSection(0, 150);  // the user drags the divider
  EXPECT_EQ(tree.Store().Columns()[0].Width, 150);
  tree.Store().SetSortColumn(0);
  tree.Store().SetSortDirection(TSortDirection::sdDescending);
  EXPECT_TRUE(h->isSortIndicatorShown());
  EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
  tree.Store().SetColumnText(1, QStringLiteral("Bytes"));
  EXPECT_EQ(h->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Bytes"));
  // Rows coming and going reset the model; the header keeps what the store says.
  tree.Store().AddChild();
  tree.Store().Clear();
  EXPECT_EQ(h->sectionSize(0), 150);
  EXPECT_EQ(tree.Store().Columns()[0].Width, 150);
  EXPECT_TRUE(h->isSectionHidden(1));
  EXPECT_EQ(h->sortIndicatorSection(), 0);
}

}  // namespace
