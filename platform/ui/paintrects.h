#pragma once
// A paint of a control's area one rectangle at a time. Under a clip of many rectangles, a
// copy or a fill is drawn row by row and split over Qt's painting threads, whose waking costs
// more than a small area's copy; under a clip of one rectangle, a copy is one plain copy.
#include <QPainter>
#include <QRegion>

template <class Paint>
void PaintByRect(QPainter& p, const QRegion& region, const QRect& bounds, Paint&& paint) {
  for (const QRect& r : region) {
    const QRect area = r & bounds;
    if (area.isEmpty())
      continue;
    p.save();
    p.setClipRect(area, Qt::IntersectClip);
    paint(area);
    p.restore();
  }
}
