/*
 * Draws the header rows of the cleaner trees and runs their expand button. The CleanerHeader_
 * helpers turn a row rectangle and counts into positions and texts. PaintHeader draws one header
 * from them and stores the button's last painted x, which the mouse handlers read: until a header
 * was painted, the hand cursor never shows and clicks never toggle. Init_Tree hooks both mouse
 * handlers into a tree and hides its own tree buttons. The level routines delete, collapse or hide
 * the headers of one level after their children changed.
 */
#include "browsers/ui/CleanerZV20.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/VTree_Text.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/global_GUI.h"
#include "platform/model/vcl_events.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/fileapi.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace {

constexpr int kButtonWidth = 32;
constexpr int kButtonHeight = 30;

// The skins folder's pictures, shared by every skin; loaded again only when AppDir changes.
const QImage& ButtonPicture(bool expanded) {
  // Kept across calls; the pictures are loaded again when AppDir differs from the one they were
  // loaded for, or when both failed to load, so a missing pair is tried again on every call.
  static QString loadedFor;
  static QImage collapse, expand;
  if (loadedFor != AppDir || (collapse.isNull() && expand.isNull())) {
    loadedFor = AppDir;
    collapse = QImage(win::HostPathOf(AppDir + QStringLiteral("\\skins\\button_collapse_normal.png")));
    expand = QImage(win::HostPathOf(AppDir + QStringLiteral("\\skins\\button_expand_normal.png")));
  }
  return expanded ? collapse : expand;
}

bool HasNextSibling(const VTreeStore& tree, VNode node) {
  return bool(tree.GetNextSibling(node));
}

template <class F>
void ForLevel(VTreeStore& tree, int level, F&& fn) {
  // Collected first: the routine may delete the nodes it visits.
  QList<VNode> nodes;
  tree.ForEach([&](VNode n) {
    if (tree.GetNodeLevel(n) == level)
      nodes.append(n);
  });
  // A node collected earlier may be gone by the time it is reached, so each one is checked before
  // the routine gets it.
  for (VNode n : nodes)
    if (tree.IsValid(n))
      fn(n);
}

bool HasVisibleChild(const VTreeStore& tree, VNode node) {
  // Stops at the first visible child; a node without children gives false.
  for (VNode c = tree.GetFirstChild(node); c; c = tree.GetNextSibling(c))
    if (tree.IsVisible(c))
      return true;
  return false;
}

}  // namespace

QString CleanerHeader_CountText(bool hasCheckBoxes, std::uint32_t total, std::uint32_t checked,
                                const QString& unitText) {
  // Example: boxes shown, total 10, checked 3, unit "files" gives " (3/10 files)"; with no boxes,
  // or with all 10 checked, it gives " (10 files)", and total 0 gives " (0 files)".
  if (hasCheckBoxes && total > 0 && checked != total)
    return QStringLiteral(" (%1/%2 %3)").arg(checked).arg(total).arg(unitText);
  return QStringLiteral(" (%1 %2)").arg(total).arg(unitText);
}

QString CleanerHeader_CountText(bool hasCheckBoxes, std::uint32_t total, std::uint32_t checked,
                                const QString& unitOne, const QString& unitMany) {
  // The singular unit is used only when total is exactly 1 and that unit is not empty; otherwise
  // the plural one is used.
  return CleanerHeader_CountText(hasCheckBoxes, total, checked, total == 1 && !unitOne.isEmpty() ? unitOne : unitMany);
}

QString CleanerHeader_RightText(std::uint32_t total, std::uint32_t checked, std::int64_t checkedBytes,
                                const QString& unitText) {
  // No size text when nothing is listed or checked, or when the unit is MESSAGE_FOLDER.
  if (total == 0 || checked == 0 || unitText == MESSAGE_FOLDER)
    return {};
  return FormatByteSize(checkedBytes);
}

QRect CleanerHeader_ButtonRect(const QRect& item, int level, int indent) {
  // Example: a row whose right is 799 and height 40 gives a button from x 758 to 789 at top +5, 10
  // px short of the edge.
  Q_UNUSED(level);
  Q_UNUSED(indent);
  // The button sits at the row's right end whatever the level.
  return QRect(item.right() + 1 - 42, item.top() + (item.height() - kButtonHeight) / 2, kButtonWidth, kButtonHeight);
}

TCleanerHeaderLayout CleanerHeader_Layout(const QRect& item, bool hasCheckBoxes, int level, int indent,
                                          bool hasSecondLine, const QSize& checkSize) {
  TCleanerHeaderLayout l;
  // With check boxes the icon and texts move 36 px right to leave room for the box; a level-1 row
  // is also moved right by the indent.
  const int pad = hasCheckBoxes ? 36 : 4;
  QRect r = item;
  if (level == 1)
    r.setLeft(r.left() + indent);
  l.Row = r;
  if (hasCheckBoxes)
    l.CheckBox = QRect(indent + r.left() + 4, item.top() + (item.height() - checkSize.height()) / 2, checkSize.width(),
                       checkSize.height());
  l.Icon = QPoint(r.left() + pad + 2, item.top() + (item.height() - 32) / 2);
  l.TextX = r.left() + pad + 38;
  // One line sits at top +14; with a second line the first moves up to top +3 and the second
  // starts at top +25.
  l.Line1Y = item.top() + (hasSecondLine ? 3 : 14);
  l.Line2Y = item.top() + 25;
  l.Button = CleanerHeader_ButtonRect(item, level, indent);
  // The texts end before the size text and the button (48 px from the right edge).
  l.TextWidth = std::max(0, item.right() + 1 - 48 - l.TextX);
  return l;
}

bool CleanerHeader_ClickToggles(Qt::MouseButton button, bool hasChildren, int buttonX, int mouseX) {
  // Only left and middle clicks count. A button x below 1 means no button was painted. Clicks at x
  // 100 or less never toggle, though ShowsHand has no such limit.
  if (button != Qt::LeftButton && button != Qt::MiddleButton)
    return false;
  return hasChildren && buttonX >= 1 && mouseX > 100 && mouseX >= buttonX && mouseX <= buttonX + kButtonWidth;
}

bool CleanerHeader_ShowsHand(bool hasChildren, int buttonX, int mouseX) {
  return hasChildren && buttonX >= 1 && mouseX >= buttonX && mouseX <= buttonX + kButtonWidth;
}

bool CleanerHeader_DrawsSeparator(bool expanded, bool selected, bool hasNextSibling) {
  // Collapsed, unselected rows with a sibling below get the line; the last sibling has none.
  return !expanded && !selected && hasNextSibling;
}

QString CleanerHeader_Shorten(const QString& text, const QFontMetrics& metrics, int width) {
  // A header shows nothing rather than the dots alone.
  if (metrics.horizontalAdvance(text) > width && width <= metrics.horizontalAdvance(QStringLiteral("...")))
    return {};
  return ShortenText(metrics, text, width);
}

// ---- the painter

TCleanerZV20::TCleanerZV20(TVirtualDrawTree* tree) {
  Init_Tree(tree);
}

TCleanerZV20::~TCleanerZV20() = default;

void TCleanerZV20::Init_Tree(TVirtualDrawTree* tree) {
  // A null tree is ignored. Mouse tracking on the widget and its viewport makes move events arrive
  // with no button pressed, so the cursor follows the button.
  if (!tree)
    return;
  tree->OnMouseMove = [this](TVirtualDrawTree* t, QMouseEvent* e) { CleanerTree_OnMouseMove(t, e); };
  tree->OnMouseUp = [this](TVirtualDrawTree* t, QMouseEvent* e) { CleanerTree_OnMouseUp(t, e); };
  tree->ShowTreeButtons = false;
  tree->setMouseTracking(true);
  tree->viewport()->setMouseTracking(true);
}

// The button's x for the row under the mouse, from that row's own rectangle (as it is painted):
// both trees share this object, and a tree with a scroll bar has narrower rows.
static int ButtonXAt(TVirtualDrawTree* tree, VNode node, int lastPaintedX) {
  // Before any header was painted this gives 0, which the hand and toggle checks reject; an empty
  // row rectangle gives 0 too.
  if (lastPaintedX < 1)
    return 0;
  const QRect row = tree->GetDisplayRect(node);
  if (row.isEmpty())
    return 0;
  return CleanerHeader_ButtonRect(row, tree->Store().GetNodeLevel(node), tree->Indent).left();
}

void TCleanerZV20::CleanerTree_OnMouseMove(TVirtualDrawTree* tree, QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const VNode node = tree->GetNodeAt(at);
  const bool children = node && tree->Store().HasChildren(node);
  // Only rows with children have a button to test.
  const int x = children ? ButtonXAt(tree, node, fLastHeaderButton_X) : 0;
  tree->viewport()->setCursor(CleanerHeader_ShowsHand(children, x, at.x()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TCleanerZV20::CleanerTree_OnMouseUp(TVirtualDrawTree* tree, QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const VNode node = tree->GetNodeAt(at);
  if (!node)
    return;
  VTreeStore& store = tree->Store();
  const bool children = store.HasChildren(node);
  const int x = children ? ButtonXAt(tree, node, fLastHeaderButton_X) : 0;
  // The click flips the row between expanded and collapsed.
  if (CleanerHeader_ClickToggles(event->button(), children, x, at.x()))
    store.SetExpanded(node, !store.Expanded(node));
}

void TCleanerZV20::CleanerTree_PaintHeader(TVirtualDrawTree* tree, QPainter* canvas, VNode node,
                                           const QRect& itemRect, int iconIndex, const QString& text1,
                                           const QString& text2, const QString& unitText,
                                           std::uint32_t checkedCount, std::int64_t checkedBytes,
                                           std::uint32_t total, const QString& unitOne) {
  const VTreeStore& store = tree->Store();
  const bool boxes = tree->ShowCheckBoxes;
  const bool expanded = store.Expanded(node);
  const bool selected = store.Selected(node);
  const int level = store.GetNodeLevel(node);
  // Saved here and restored at the end, so the fonts and pens set below stay within this row.
  canvas->save();

  QColor back = Qt::white;
  if (expanded)
    back = QColor(224, 224, 224);
  // Selection wins over expansion for the background colour.
  if (selected)
    back = QColor(205, 232, 255);
  canvas->fillRect(itemRect, back);

  QStyle* style = tree->style();
  const QSize checkSize(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree),
                        style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, tree));
  const TCleanerHeaderLayout l = CleanerHeader_Layout(itemRect, boxes, level, tree->Indent, !text2.isEmpty(), checkSize);

  if (boxes && store.CheckType(node) != TCheckType::ctNone) {
    QStyleOptionButton opt;
    opt.rect = l.CheckBox;
    opt.state = QStyle::State_Enabled;
    const TCheckState cs = store.CheckState(node);
    // A mixed state is drawn as the tri-state mark; every other state is on or off by IsChecked.
    if (cs == TCheckState::csMixedNormal || cs == TCheckState::csMixedPressed)
      opt.state |= QStyle::State_NoChange;
    else if (VTreeStore::IsChecked(cs))
      opt.state |= QStyle::State_On;
    else
      opt.state |= QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, canvas, tree);
  }

  if (StripeSkinner_Instance) {
    QImage icon;
    // The icon is taken from the stripe skin at 32 px and drawn only when the copy succeeds.
    if (StripeSkinner_Instance->CopyToPicture(32, icon, iconIndex, false, 1.0f))
      canvas->drawImage(l.Icon, icon);
  }

  const QString right = CleanerHeader_RightText(total, checkedCount, checkedBytes, unitText);
  const QFont big = VclFont(QStringLiteral("Segoe UI"), 11);
  const QFont small = VclFont(QStringLiteral("Segoe UI"), 10);
  const QFontMetrics bigM(big), smallM(small);
  int rightWidth = 0;
  if (!right.isEmpty()) {
    rightWidth = bigM.horizontalAdvance(right);
    canvas->setFont(big);
    canvas->setPen(Qt::black);
    // The size text ends 48 px from the row's right edge, left of the button, on the baseline of a
    // line placed at top +14.
    canvas->drawText(QPoint(itemRect.right() + 1 - rightWidth - 48, itemRect.top() + 14 + bigM.ascent()), right);
  }

  canvas->setFont(big);
  canvas->setPen(Qt::black);
  // unitOne serves as the singular and unitText as the plural of the count.
  const QString line1 = text1 + CleanerHeader_CountText(boxes, total, checkedCount, unitOne, unitText);
  // When a size text is shown, the first line leaves its width plus an 8 px gap.
  const int room1 = std::max(0, l.TextWidth - (rightWidth ? rightWidth + 8 : 0));
  canvas->drawText(QPoint(l.TextX, l.Line1Y + bigM.ascent()), CleanerHeader_Shorten(line1, bigM, room1));
  if (!text2.isEmpty()) {
    canvas->setFont(small);
    canvas->setPen(QColor(64, 64, 64));
    canvas->drawText(QPoint(l.TextX, l.Line2Y + smallM.ascent()), CleanerHeader_Shorten(text2, smallM, l.TextWidth));
  }

  const QImage& button = ButtonPicture(expanded);
  if (!button.isNull())
    canvas->drawImage(l.Button, button);
  // Kept for the mouse handlers; ButtonXAt reads only whether x is at least 1 and takes the
  // position from the row itself.
  fLastHeaderButton_X = l.Button.left();
  fLastHeaderButton_Y = l.Button.top();
  fLastHeaderButton_Width = kButtonWidth;
  fLastHeaderButton_height = kButtonHeight;

  if (CleanerHeader_DrawsSeparator(expanded, selected, HasNextSibling(store, node))) {
    canvas->setPen(QColor(240, 240, 240));
    canvas->drawLine(itemRect.left() + 32, itemRect.bottom(), itemRect.right() - 32, itemRect.bottom());
  }
  canvas->restore();
}

int TCleanerZV20::CleanerTree_Remove_empty_Headers(VTreeStore& tree, int level) {
  int removed = 0;
  // The VTreeUpdate lives until the return, spanning every deletion.
  const VTreeUpdate update(tree);
  ForLevel(tree, level, [&](VNode n) {
    // A header at the level with no children is deleted; the count of such deletions is returned.
    if (!tree.HasChildren(n)) {
      tree.DeleteNode(n);
      ++removed;
    }
  });
  return removed;
}

int TCleanerZV20::CleanerTree_Collapse_if_all_Childs_invisible(VTreeStore& tree, int level) {
  ForLevel(tree, level, [&](VNode n) {
    // A header with no visible child, or with no child at all, is collapsed; the routine always
    // returns 0.
    if (tree.Expanded(n) && !HasVisibleChild(tree, n))
      tree.SetExpanded(n, false);
  });
  return 0;
}

int TCleanerZV20::CleanerTree_MakeInvisible_if_all_Childs_invisible(VTreeStore& tree, int level) {
  ForLevel(tree, level, [&](VNode n) {
    // Hides a visible header whose children are all hidden, or that has none; always returns 0.
    if (tree.IsVisible(n) && !HasVisibleChild(tree, n))
      tree.SetVisible(n, false);
  });
  return 0;
}

int TCleanerZV20::CleanerTree_Collapse_if_all_Childs_are_collapsed(VTreeStore& tree, int level) {
  // An expanded header is collapsed only when none of its children is expanded, which includes a
  // header with no children.
  ForLevel(tree, level, [&](VNode n) {
    if (!tree.Expanded(n))
      return;
    for (VNode c = tree.GetFirstChild(n); c; c = tree.GetNextSibling(c))
      if (tree.Expanded(c))
        return;
    tree.SetExpanded(n, false);
  });
  return 0;
}
