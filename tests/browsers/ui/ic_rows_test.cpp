// The internet-trace page's item rows: drawn by the page from what the engine found.
#include "browsers/ui/FormIC_Rows.h"
#include "browsers/nogui_IC2.h"
#include "tests/browsers/ic_fixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

class ICRows : public ictest::ICMachine {
 protected:
  VTreeStore tree_;
};

TEST_F(ICRows, DrawsItemRowsOnlyWithTheIconOfTheSearch) {
  ictest::BuildHeaders(tree_);
  TInternetCleaner2 ic(&tree_);
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  for (int i = 0; i < 8; ++i)
    ic.ImageList_FixedIcons.append(QIcon(QPixmap::fromImage(icon)));
  TInternetCleaner2NodeData d;
  d.Browser = bt_Chrome;
  d.Name = QStringLiteral("a very long file name that does not fit");
  ic.Add_Record_To_Tree({bt_Chrome, bo_Cache}, d);
  const VNode item = ictest::Items(tree_).first();
  QImage cell(60, 22, QImage::Format_ARGB32);
  cell.fill(Qt::white);
  {
    QPainter p(&cell);
    IC_DrawItemCell(ic, tree_, tree_.GetFirst(), 0, p, cell.rect());   // header: nothing
  }
  EXPECT_EQ(cell.pixelColor(5, 5), QColor(Qt::white));
  {
    QPainter p(&cell);
    IC_DrawItemCell(ic, tree_, item, 0, p, cell.rect());
  }
  EXPECT_EQ(cell.pixelColor(5, 5), QColor(Qt::red));   // Chrome's icon at the left edge, 2 px down
  EXPECT_EQ(cell.pixelColor(5, 0), QColor(Qt::white));
}

}  // namespace
