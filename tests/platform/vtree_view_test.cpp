/*
 * Shows a two-column TVirtualDrawTree and logs which QHeaderView signals a left click on the
 * second section produces. The click is made three ways: through QTest, through press, release,
 * double-click and release events sent by hand, and through a QTest click with a delay. Marks in
 * the log separate the three ways, and the log is printed with qDebug; nothing is asserted.
 */
#include "platform/ui/vtree_view.h"

#include <QHeaderView>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {
TEST(VTreeView, ProbeHeaderSignals) {
  TVirtualDrawTree t;
  t.Store().SetColumns({VColumn{QStringLiteral("a"), 100}, VColumn{QStringLiteral("b"), 100}});
  t.resize(300, 200);
  t.show();
  QStringList log;
  QObject::connect(t.HeaderView(), &QHeaderView::sectionClicked, [&](int s) { log << QStringLiteral("c%1").arg(s); });
  QObject::connect(t.HeaderView(), &QHeaderView::sectionDoubleClicked, [&](int s) { log << QStringLiteral("d%1").arg(s); });
  QObject::connect(t.HeaderView(), &QHeaderView::sectionPressed, [&](int s) { log << QStringLiteral("p%1").arg(s); });
  // The point lies 50 pixels into section 1, the middle of its 100-pixel width, halfway down the
  // header.
  const QPoint pt(t.HeaderView()->sectionViewportPosition(1) + 50, t.HeaderView()->height() / 2);
  QTest::mouseClick(t.HeaderView()->viewport(), Qt::LeftButton, {}, pt);
  log << QStringLiteral("|");
  {
    QWidget* vp = t.HeaderView()->viewport();
    const QPointF lp(pt), gp(vp->mapToGlobal(pt));
    QMouseEvent press(QEvent::MouseButtonPress, lp, gp, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent rel(QEvent::MouseButtonRelease, lp, gp, Qt::LeftButton, Qt::NoButton, {});
    QMouseEvent dbl(QEvent::MouseButtonDblClick, lp, gp, Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent rel2(QEvent::MouseButtonRelease, lp, gp, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(vp, &press);
    QApplication::sendEvent(vp, &rel);
    log << QStringLiteral("/");
    QApplication::sendEvent(vp, &dbl);
    QApplication::sendEvent(vp, &rel2);
  }
  log << QStringLiteral("|");
  QTest::mouseClick(t.HeaderView()->viewport(), Qt::LeftButton, {}, pt, 500);
  qDebug() << log;
}
}  // namespace
