#include "browsers/ui/FormIC_Rows.h"

#include "browsers/nogui_IC2.h"
#include "frame/lib/VTree_Text.h"

#include <QFontMetrics>
#include <QPainter>

void IC_DrawItemCell(const TInternetCleaner2& engine, const VTreeStore& tree, VNode node, int column,
                     QPainter& painter, const QRect& cell) {
  const TInternetCleaner2NodeData* d = tree.GetNodeData<TInternetCleaner2NodeData>(node);
  if (!d || d->IsHeader)
    return;
  painter.save();
  SetRowTextStyle(painter, false);
  auto text = [&](int x, const QString& s) {
    if (cell.width() > x)
      TextOutEllipsis(&painter, cell, x, 2, s);
  };
  switch (column) {
    case 0:
      if (const QIcon* icon = engine.ItemIcon(*d))
        icon->paint(&painter, QRect(cell.left(), cell.top() + 2, 16, 16));
      text(20, d->Name);
      break;
    case 1:
      text(0, d->PathText);
      break;
    case 2:
      text(0, QString::number(d->Size));
      break;
    default:
      break;
  }
  painter.restore();
}
