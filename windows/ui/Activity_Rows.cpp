#include "windows/ui/Activity_Rows.h"

#include "frame/lib/VTree_Text.h"
#include "frame/lib/DateTime.h"
#include "windows/nogui_Activity.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

void Activity_DrawCell(const TActivity& engine, const VTreeStore& tree, VNode node, int column, QPainter& painter,
                       const QRect& cell, bool highlighted) {
  const TActivityNodeData* d = tree.GetNodeData<TActivityNodeData>(node);
  if (!d)
    return;
  painter.save();
  SetRowTextStyle(painter, highlighted);
  const QString* text = nullptr;
  switch (column) {
    case 0: {
      if (d->Time == 0)
        break;
      if (const QIcon* icon = engine.RowIcon(*d))
        icon->paint(&painter, QRect(cell.left(), cell.top() + 2, 16, 16));
      const QDateTime when = QDateTimeFromDateTime(d->Time);
      TextOutEllipsis(&painter, cell, 20, 1, DateTimeText(when));
      break;
    }
    case 1: text = &d->Description; break;
    case 2: text = &d->FileName; break;
    case 3: text = &d->Path; break;
    case 4: text = &d->Info; break;
    case 5: text = &d->DataSource; break;
    default: break;
  }
  if (text)
    TextOutEllipsis(&painter, cell, 0, 1, *text);
  painter.restore();
}
