/*
 * Draws a tree of store nodes itself on a scroll area's viewport, with a QHeaderView above it
 * whose sections come from the item model. The shown rows are flattened into rows_, levels_ and
 * tops_ (the top of each row plus a final end). EnsureRows rebuilds them once rowsDirty_ is set,
 * and every lookup by position or node calls it first. SyncHeader copies column widths, visibility
 * and the sort indicator from the store to the header view, while a dragged section writes its
 * width back, and syncing_ stops the echo. Mouse and key input becomes store calls for expansion,
 * checks, selection and focus, and store notifications schedule relayouts and repaints.
 */
#include "platform/ui/vtree_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>

// ---- header

const QList<VColumn>& TVTHeader::Columns() const { return tree_.store_.Columns(); }
// The header object holds no state: columns and sorting live in the store, and font, height and
// visibility live in the header view.
int TVTHeader::SortColumn() const { return tree_.store_.SortColumn(); }
void TVTHeader::SetSortColumn(int column) { tree_.store_.SetSortColumn(column); }
TSortDirection TVTHeader::SortDirection() const { return tree_.store_.SortDirection(); }
void TVTHeader::SetSortDirection(TSortDirection d) { tree_.store_.SetSortDirection(d); }
QFont TVTHeader::Font() const { return tree_.headerView_->font(); }
void TVTHeader::SetFont(const QFont& font) {
  tree_.headerView_->setFont(font);
  // After any header change the geometry is recomputed, so the viewport margin and the scroll
  // ranges match.
  tree_.UpdateGeometries();
}
// A hidden header takes no room, whatever height it keeps.
int TVTHeader::Height() const { return tree_.headerView_->isHidden() ? 0 : tree_.headerView_->height(); }
void TVTHeader::SetHeight(int height) {
  tree_.headerView_->setFixedHeight(std::max(0, height));
  tree_.UpdateGeometries();
}
bool TVTHeader::Visible() const { return !tree_.headerView_->isHidden(); }
void TVTHeader::SetVisible(bool visible) {
  tree_.headerView_->setVisible(visible);
  tree_.UpdateGeometries();
}

// ---- tree

TVirtualDrawTree::TVirtualDrawTree(QWidget* parent)
    : QAbstractScrollArea(parent), model_(store_), header_(*this), headerView_(new QHeaderView(Qt::Horizontal, this)) {
  // The header view reads its section count and titles from the tree's own model, so it follows
  // the store's columns.
  headerView_->setModel(&model_);
  headerView_->setSectionsClickable(true);
  headerView_->setStretchLastSection(false);
  headerView_->setSectionResizeMode(QHeaderView::Interactive);
  headerView_->setFixedHeight(headerView_->sizeHint().height());
  // Needed so that OnMouseMove runs even without a button held.
  viewport()->setMouseTracking(true);
  viewport()->setBackgroundRole(QPalette::Base);
  setFocusPolicy(Qt::StrongFocus);
  // Removed again in the destructor, because the store outlives no part of this control.
  store_.AddObserver(this);

  connect(headerView_, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    // A resize made by SyncHeader is not written back, and any SyncHeader reached during the store
    // call returns at once.
    if (syncing_)
      return;
    syncing_ = true;
    store_.SetColumnWidth(section, size);
    syncing_ = false;
    UpdateGeometries();
  });
  connect(headerView_, &QHeaderView::sectionClicked, this, [this](int s) { HeaderClicked(s, false); });
  connect(headerView_, &QHeaderView::sectionDoubleClicked, this, [this](int s) { HeaderClicked(s, true); });
  SyncHeader();
}

TVirtualDrawTree::~TVirtualDrawTree() { store_.RemoveObserver(this); }

void TVirtualDrawTree::TreeChanged(VTreeChange kind) {
  switch (kind) {
    case VTreeChange::Structure:
      // A structure change can add or remove columns, so the header is synced before the rows are
      // laid out.
      SyncHeader();
      [[fallthrough]];
    case VTreeChange::Expansion:
      // Any lookup made before the timer fires rebuilds the rows at once, and the timer's later
      // EnsureRows then has nothing to do.
      if (!rowsDirty_) {
        rowsDirty_ = true;
        // One layout for any number of changes before the event loop runs again.
        QTimer::singleShot(0, this, [this] { UpdateLayout(); });
      }
      viewport()->update();
      break;
    case VTreeChange::Header:
      SyncHeader();
      viewport()->update();
      break;
    case VTreeChange::Data:
      viewport()->update();
      break;
  }
}

void TVirtualDrawTree::SyncHeader() {
  if (syncing_)
    return;
  syncing_ = true;
  const QList<VColumn>& cols = store_.Columns();
  // Only sections known to both the store and the header view are synced.
  for (int i = 0; i < cols.size() && i < headerView_->count(); ++i) {
    if (headerView_->sectionSize(i) != cols[i].Width)
      headerView_->resizeSection(i, cols[i].Width);
    headerView_->setSectionHidden(i, !cols[i].Visible);
  }
  // Without store columns, the model's single column spans the viewport; resizeEvent calls this
  // again to keep that true.
  if (cols.isEmpty() && headerView_->count() > 0)
    headerView_->resizeSection(0, viewport()->width());
  const int sc = store_.SortColumn();
  // A negative sort column hides the indicator.
  headerView_->setSortIndicatorShown(sc >= 0);
  headerView_->setSortIndicator(sc, store_.SortDirection() == TSortDirection::sdAscending ? Qt::AscendingOrder
                                                                                         : Qt::DescendingOrder);
  syncing_ = false;
  UpdateGeometries();
}

void TVirtualDrawTree::HeaderClicked(int section, bool dbl) {
  // Qt reports a double-click as a click, then a double-click (no second click): a handler set
  // on both runs once per press, so a double-click sorts twice, as two clicks do.
  TVTHeaderHitInfo hit;
  hit.Column = store_.Columns().isEmpty() ? NoColumn : section;
  hit.Button = Qt::LeftButton;
  // The header signals carry only the section, so the modifiers and position are read when the
  // signal arrives.
  hit.Shift = QApplication::keyboardModifiers();
  hit.Pos = headerView_->mapFromGlobal(QCursor::pos());
  if (dbl) {
    if (OnHeaderDblClick)
      OnHeaderDblClick(header_, hit);
  } else if (OnHeaderClick) {
    OnHeaderClick(header_, hit);
  }
  SyncHeader();  // the header view flips its own indicator on a click; the store decides
}

void TVirtualDrawTree::EnsureRows() {
  if (!rowsDirty_)
    return;
  rowsDirty_ = false;
  // Rebuilt in shown order. tops_ ends with the total height, so row i spans tops_[i] to
  // tops_[i+1]; for example, heights 18, 24 and 18 give tops 0, 18, 42 and 60.
  rows_.clear();
  levels_.clear();
  tops_.clear();
  const int total = store_.TotalCount();
  rows_.reserve(std::size_t(total));
  levels_.reserve(std::size_t(total));
  tops_.reserve(std::size_t(total) + 1);
  int y = 0;
  store_.ForEachShown([&](VNode n, int level, int height) {
    rows_.push_back(n);
    // Levels above 65535 are clamped to fit 16 bits.
    levels_.push_back(std::uint16_t(std::min(level, 0xFFFF)));
    tops_.push_back(y);
    y += height;
  });
  tops_.push_back(y);
  // Selection and focus on rows that are gone do not linger as invisible state.
  if (!store_.IsValid(anchor_))
    anchor_ = {};
  // The vertical scroll range follows the new content height.
  UpdateGeometries();
}

void TVirtualDrawTree::UpdateLayout() {
  EnsureRows();
  viewport()->update();
}

void TVirtualDrawTree::UpdateGeometries() {
  const int hh = headerView_->isHidden() ? 0 : headerView_->height();
  // The header sits in the top margin, directly above the viewport and as wide as it.
  setViewportMargins(0, hh, 0, 0);
  const QRect vg = viewport()->geometry();
  headerView_->setGeometry(vg.left(), vg.top() - hh, vg.width(), hh);
  const int contentHeight = tops_.empty() ? 0 : tops_.back();
  // The content is as wide as all header sections together, so horizontal scrolling reaches the
  // last column.
  const int contentWidth = headerView_->length();
  verticalScrollBar()->setPageStep(vg.height());
  verticalScrollBar()->setSingleStep(store_.DefaultNodeHeight);
  // Example: 500 px of rows in a 300 px viewport give a range of 0 to 200; shorter content gives 0
  // to 0.
  verticalScrollBar()->setRange(0, std::max(0, contentHeight - vg.height()));
  horizontalScrollBar()->setPageStep(vg.width());
  horizontalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setRange(0, std::max(0, contentWidth - vg.width()));
  headerView_->setOffset(horizontalScrollBar()->value());
}

void TVirtualDrawTree::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (store_.Columns().isEmpty())
    SyncHeader();
  else
    UpdateGeometries();
}

void TVirtualDrawTree::scrollContentsBy(int dx, int dy) {
  // Each paint places rows from the scroll bar values, so the viewport is repainted whole instead
  // of shifted.
  headerView_->setOffset(horizontalScrollBar()->value());
  viewport()->update();
}

int TVirtualDrawTree::RowAt(int contentY) {
  EnsureRows();
  // A position above the first row or at or past the end of the last row hits no row.
  if (rows_.empty() || contentY < 0 || contentY >= tops_.back())
    return -1;
  // The search leaves out the final end value. Example: with tops 0, 18, 42 and 60 and y 20,
  // upper_bound stops at 42 (position 2), so the row is 1.
  auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, contentY);
  return int(it - tops_.begin()) - 1;
}

int TVirtualDrawTree::RowIndex(VNode node) {
  EnsureRows();
  // A linear search over all shown rows.
  auto it = std::find(rows_.begin(), rows_.end(), node);
  return it == rows_.end() ? -1 : int(it - rows_.begin());
}

QRect TVirtualDrawTree::RowRect(int row) const {
  // A row is at least as wide as the viewport, so a highlight fills the visible width even under
  // narrow columns.
  const int width = std::max(headerView_->length(), viewport()->width());
  // Expects rows already built and row in range; callers get row from RowAt, RowIndex or a loop
  // over rows_.
  return QRect(-horizontalScrollBar()->value(), tops_[std::size_t(row)] - verticalScrollBar()->value(), width,
               tops_[std::size_t(row) + 1] - tops_[std::size_t(row)]);
}

int TVirtualDrawTree::MainColumnLeft(int row) const {
  // The main column is logical section 0 wherever it has been dragged; without store columns it
  // starts at the scrolled left edge.
  const int x = store_.Columns().isEmpty() ? -horizontalScrollBar()->value() : headerView_->sectionViewportPosition(0);
  // Example: with section 0 at x 10, a level 2 node starts at 10 + Margin + 2 × Indent.
  return x + Margin + levels_[std::size_t(row)] * Indent;
}

VNode TVirtualDrawTree::GetNodeAt(const QPoint& pos, int* column) {
  const int row = RowAt(pos.y() + verticalScrollBar()->value());
  if (column)
    *column = store_.Columns().isEmpty() ? NoColumn : headerView_->logicalIndexAt(pos.x());
  return row < 0 ? VNode{} : rows_[std::size_t(row)];
}

QRect TVirtualDrawTree::GetDisplayRect(VNode node, int column) {
  const int row = RowIndex(node);
  if (row < 0)
    return {};
  QRect r = RowRect(row);
  // A column outside the store's range yields the whole row.
  if (column >= 0 && column < store_.Columns().size())
    r = QRect(headerView_->sectionViewportPosition(column), r.top(), headerView_->sectionSize(column), r.height());
  return r;
}

void TVirtualDrawTree::ScrollIntoView(VNode node, bool center, bool horizontally) {
  if (!store_.IsValid(node))
    return;
  // Expanding every ancestor makes the node a shown row; RowIndex rebuilds the rows if that marked
  // them dirty.
  for (VNode p = store_.GetParent(node); p; p = store_.GetParent(p))
    store_.SetExpanded(p, true);
  const int row = RowIndex(node);
  if (row < 0)
    return;
  const int top = tops_[std::size_t(row)];
  const int h = tops_[std::size_t(row) + 1] - top;
  const int vh = viewport()->height();
  QScrollBar* v = verticalScrollBar();
  // Centering may ask for a value outside the range, and the scroll bar clamps it. Otherwise it
  // scrolls only as far as needed: with top 300, height 20, a 200 px viewport and value 0, the new
  // value is 120.
  if (center)
    v->setValue(top + h / 2 - vh / 2);
  else if (top < v->value())
    v->setValue(top);
  else if (top + h > v->value() + vh)
    v->setValue(top + h - vh);
  if (horizontally)
    horizontalScrollBar()->setValue(std::max(0, MainColumnLeft(row) + horizontalScrollBar()->value() - Margin));
}

void TVirtualDrawTree::Invalidate() { viewport()->update(); }

int TVirtualDrawTree::VisibleRowCount() {
  EnsureRows();
  return int(rows_.size());
}

void TVirtualDrawTree::paintEvent(QPaintEvent* event) {
  EnsureRows();
  QPainter p(viewport());
  const int y0 = verticalScrollBar()->value();
  const int vh = viewport()->height();
  // Starts at the row under the top edge (row 0 when none is found) and stops at the first row
  // that starts below the viewport.
  for (int row = std::max(0, RowAt(y0)); row >= 0 && row < int(rows_.size()); ++row) {
    const QRect r = RowRect(row);
    if (r.top() >= vh)
      break;
    PaintRow(p, row, r);
  }
}

void TVirtualDrawTree::PaintRow(QPainter& p, int row, const QRect& rowRect) {
  const VNode n = rows_[std::size_t(row)];
  bool custom = false;
  // A hook that sets custom takes over the whole row, including the grid line and the focus frame.
  if (OnBeforeItemPaint) {
    p.save();
    OnBeforeItemPaint(this, &p, n, rowRect, custom);
    p.restore();
    if (custom)
      return;
  }
  const bool selected = store_.Selected(n);
  const bool focused = store_.FocusedNode() == n;
  const QPalette& pal = palette();
  if (selected)
    p.fillRect(rowRect, pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));

  const QList<VColumn>& cols = store_.Columns();
  const int count = cols.isEmpty() ? 1 : int(cols.size());
  // Columns are painted in visual order, so dragged sections paint where they now are; without
  // store columns a single pass covers the row with NoColumn.
  for (int visual = 0; visual < count; ++visual) {
    const int column = cols.isEmpty() ? NoColumn : headerView_->logicalIndex(visual);
    if (column >= 0 && headerView_->isSectionHidden(column))
      continue;
    QRect cell = column < 0 ? rowRect
                            : QRect(headerView_->sectionViewportPosition(column), rowRect.top(),
                                    headerView_->sectionSize(column), rowRect.height());
    QRect content = cell;
    // The main column (logical 0, or the whole row without store columns) gets the indent, the
    // expand button and the check box.
    if (column <= 0) {
      int x = MainColumnLeft(row);
      if (ShowTreeButtons) {
        if (store_.HasChildren(n)) {
          QStyleOption o;
          o.initFrom(this);
          o.rect = QRect(x, cell.top(), Indent, cell.height());
          o.state = QStyle::State_Children | (store_.Expanded(n) ? QStyle::State_Open : QStyle::State_None);
          style()->drawPrimitive(QStyle::PE_IndicatorBranch, &o, &p, this);
        }
        // The button's room is kept for leaves too, so their contents line up with their
        // siblings'.
        x += Indent;
      }
      if (ShowCheckBoxes && store_.CheckType(n) != TCheckType::ctNone) {
        const int size = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        QStyleOptionButton o;
        o.initFrom(this);
        o.rect = QRect(x, cell.top() + (cell.height() - size) / 2, size, size);
        const TCheckState s = store_.CheckState(n);
        o.state |= VTreeStore::IsChecked(s) ? QStyle::State_On
                   : (s == TCheckState::csMixedNormal || s == TCheckState::csMixedPressed) ? QStyle::State_NoChange
                                                                                            : QStyle::State_Off;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &p, this);
        // mousePressEvent hits this same box and 2 px gap, so layout changes here must be matched
        // there.
        x += size + 2;
      }
      content.setLeft(x);
    } else {
      content.adjust(Margin, 0, 0, 0);
    }
    p.save();
    // The clip keeps text and OnDrawNode drawing inside the cell.
    p.setClipRect(cell);
    p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    TVTPaintInfo info{&p, n, column, cell, content, selected, focused};
    if (OnDrawNode) {
      OnDrawNode(this, info);
    } else if (model_.OnGetText) {
      const QString t = model_.OnGetText(store_, n, column);
      p.drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                 p.fontMetrics().elidedText(t, Qt::ElideRight, std::max(0, content.width())));
    }
    p.restore();
  }
  if (HorzGridLines) {
    p.setPen(QColor(0, 0, 0, 32));   // faint on any face
    p.drawLine(rowRect.left(), rowRect.bottom(), rowRect.right(), rowRect.bottom());
  }
  if (focused && hasFocus()) {
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = rowRect.adjusted(0, 0, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
  }
}

void TVirtualDrawTree::ToggleCheck(VNode node) {
  if (!ShowCheckBoxes || store_.CheckType(node) == TCheckType::ctNone)
    return;
  // A checked box unchecks and every other state checks, through the store's setter.
  store_.SetCheckState(node, VTreeStore::IsChecked(store_.CheckState(node)) ? TCheckState::csUncheckedNormal
                                                                           : TCheckState::csCheckedNormal);
}

void TVirtualDrawTree::SelectFromClick(int row, Qt::KeyboardModifiers mods) {
  const VNode n = rows_[std::size_t(row)];
  store_.BeginUpdate();
  if (MultiSelect && (mods & Qt::ControlModifier)) {
    store_.SetSelected(n, !store_.Selected(n));
    anchor_ = n;
  } else if (MultiSelect && (mods & Qt::ShiftModifier) && store_.IsValid(anchor_)) {
    // The anchor stays put, and the range runs from it to the clicked row; if the anchor is not a
    // shown row, the selection is only cleared.
    const int a = RowIndex(anchor_);
    store_.ClearSelection();
    if (a >= 0)
      for (int i = std::min(a, row); i <= std::max(a, row); ++i)
        store_.SetSelected(rows_[std::size_t(i)], true);
  } else {
    store_.ClearSelection();
    store_.SetSelected(n, true);
    anchor_ = n;
  }
  // Compared before the focus is set, and the handler runs only after EndUpdate has finished the
  // grouped changes.
  const bool focusChanged = store_.FocusedNode() != n;
  store_.SetFocusedNode(n);
  store_.EndUpdate();
  if (focusChanged && OnFocusChanged)
    OnFocusChanged(this, n);
}

void TVirtualDrawTree::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint pos = event->position().toPoint();
  const int row = RowAt(pos.y() + verticalScrollBar()->value());
  if (row < 0) {
    // A click below the rows clears the selection, unless Ctrl is held.
    if (!(event->modifiers() & Qt::ControlModifier))
      store_.ClearSelection();
    return;
  }
  const VNode n = rows_[std::size_t(row)];
  const bool inMain = store_.Columns().isEmpty() || headerView_->logicalIndexAt(pos.x()) == 0;
  int x = MainColumnLeft(row);
  if (inMain && ShowTreeButtons) {
    // The hit area is the button column painted in PaintRow, and only a node with children reacts
    // to it.
    if (pos.x() >= x && pos.x() < x + Indent && store_.HasChildren(n)) {
      store_.SetExpanded(n, !store_.Expanded(n));
      return;
    }
    x += Indent;
  }
  if (inMain && ShowCheckBoxes && store_.CheckType(n) != TCheckType::ctNone && event->button() == Qt::LeftButton) {
    const int size = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    if (pos.x() >= x && pos.x() < x + size + 2) {
      ToggleCheck(n);
      return;
    }
  }
  if (event->button() == Qt::RightButton && store_.Selected(n))
    return;  // a context click keeps a multi-selection
  SelectFromClick(row, event->modifiers());
}

void TVirtualDrawTree::mouseReleaseEvent(QMouseEvent* event) {
  if (OnMouseUp)
    OnMouseUp(this, event);
}

void TVirtualDrawTree::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove)
    OnMouseMove(this, event);
}

void TVirtualDrawTree::mouseDoubleClickEvent(QMouseEvent* event) {
  int column = NoColumn;
  const VNode n = GetNodeAt(event->position().toPoint(), &column);
  if (!n)
    return;
  if (OnNodeDblClick)
    OnNodeDblClick(this, n, column);
  else if (store_.HasChildren(n))
    store_.SetExpanded(n, !store_.Expanded(n));
}

void TVirtualDrawTree::MoveFocus(int row, Qt::KeyboardModifiers mods) {
  if (rows_.empty())
    return;
  row = std::clamp(row, 0, int(rows_.size()) - 1);
  // Only Shift is passed on, so Ctrl with an arrow key moves to a single row instead of toggling.
  SelectFromClick(row, mods & Qt::ShiftModifier);
  ScrollIntoView(rows_[std::size_t(row)], false);
}

void TVirtualDrawTree::keyPressEvent(QKeyEvent* event) {
  EnsureRows();
  const VNode f = store_.FocusedNode();
  // With no focused node, cur is -1, so Down, Up and PageUp all go to row 0 after clamping.
  const int cur = f ? RowIndex(f) : -1;
  // A page is the number of default-height rows that fit in the viewport, at least one.
  const int page = std::max(1, viewport()->height() / std::max(1, store_.DefaultNodeHeight));
  switch (event->key()) {
    case Qt::Key_Down: MoveFocus(cur + 1, event->modifiers()); break;
    case Qt::Key_Up: MoveFocus(cur < 0 ? 0 : cur - 1, event->modifiers()); break;
    case Qt::Key_PageDown: MoveFocus(cur + page, event->modifiers()); break;
    case Qt::Key_PageUp: MoveFocus(cur - page, event->modifiers()); break;
    case Qt::Key_Home: MoveFocus(0, event->modifiers()); break;
    case Qt::Key_End: MoveFocus(int(rows_.size()) - 1, event->modifiers()); break;
    case Qt::Key_Right:
      if (f && store_.HasChildren(f))
        store_.SetExpanded(f, true);
      break;
    case Qt::Key_Left:
      if (f && store_.Expanded(f))
        store_.SetExpanded(f, false);
      else if (f && store_.GetParent(f))
        MoveFocus(RowIndex(store_.GetParent(f)), {});
      break;
    case Qt::Key_Space:
      if (f)
        ToggleCheck(f);
      break;
    case Qt::Key_A:
      if (MultiSelect && (event->modifiers() & Qt::ControlModifier)) {
        // Selects every shown row in one store update; Ctrl+A without MultiSelect falls through to
        // the base handler.
        VTreeUpdate u(store_);
        for (VNode n : rows_)
          store_.SetSelected(n, true);
        break;
      }
      [[fallthrough]];
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void TVirtualDrawTree::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();  // selection colour and focus frame follow the focus
}

void TVirtualDrawTree::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}
