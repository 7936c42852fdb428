#include "windows/ui/JumpList_Rows.h"

#include "frame/lib/DateTime.h"
#include "frame/lib/VTree_Text.h"
#include "windows/nogui_JumpLists.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

void JumpList_DrawCell(const VTreeStore& tree, VNode node, int column, QPainter& painter, const QRect& cell,
                       bool highlighted) {
  const TJumpListNodeData* d = tree.GetNodeData<TJumpListNodeData>(node);
  if (!d)
    return;
  QString text;
  switch (column) {
    case 0: text = d->App; break;
    case 1: text = d->Path; break;
    case 2:
      if (d->AccessCount > 0)
        text = QString::number(d->AccessCount);
      break;
    case 3:
      if (d->LastAccess != 0)
        text = DateTimeText(d->LastAccess);
      break;
    case 4: text = d->UserName; break;
    default: break;
  }
  if (text.isEmpty())
    return;
  painter.save();
  SetRowTextStyle(painter, highlighted);
  painter.setBackgroundMode(Qt::TransparentMode);
  TextOutEllipsis(&painter, cell, 0, 2, text);
  painter.restore();
}
