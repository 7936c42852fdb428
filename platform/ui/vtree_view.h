#pragma once
// The item tree control of every page: an owner-drawn view over its node store. Only the
// rows in the viewport are laid out and drawn, so a million nodes stay responsive.
#include "platform/ui/vtree_model.h"
#include "platform/model/vtree_store.h"

#include <QAbstractScrollArea>
#include <QFont>

#include <functional>
#include <vector>

class QHeaderView;
class QPainter;
class TVirtualDrawTree;

// What the draw event gets for one cell.
struct TVTPaintInfo {
  QPainter* Canvas = nullptr;
  VNode Node;
  int Column = NoColumn;  // NoColumn when the tree has no columns
  QRect CellRect;         // the whole cell, viewport coordinates
  QRect ContentRect;      // the cell less indent, expand button and check box
  bool Selected = false;
  bool Focused = false;
};

struct TVTHeaderHitInfo {
  int Column = NoColumn;
  Qt::MouseButton Button = Qt::LeftButton;
  Qt::KeyboardModifiers Shift;
  QPoint Pos;
};

// The tree's column header: columns live in the store, the look in the header view.
class TVTHeader final {
 public:
  explicit TVTHeader(TVirtualDrawTree& tree) : tree_(tree) {}
  TVirtualDrawTree* Treeview() const { return &tree_; }
  const QList<VColumn>& Columns() const;
  int ColumnCount() const { return int(Columns().size()); }
  int SortColumn() const;
  void SetSortColumn(int column);
  TSortDirection SortDirection() const;
  void SetSortDirection(TSortDirection direction);
  QFont Font() const;
  void SetFont(const QFont& font);
  int Height() const;
  void SetHeight(int height);
  bool Visible() const;
  void SetVisible(bool visible);

 private:
  TVirtualDrawTree& tree_;
};

class TVirtualDrawTree : public QAbstractScrollArea, private VTreeObserver {
  Q_OBJECT

 public:
  explicit TVirtualDrawTree(QWidget* parent = nullptr);
  ~TVirtualDrawTree() override;
  Q_DISABLE_COPY_MOVE(TVirtualDrawTree)

  VTreeStore& Store() { return store_; }
  const VTreeStore& Store() const { return store_; }
  VTreeModel& Model() { return model_; }
  TVTHeader& Header() { return header_; }
  QHeaderView* HeaderView() const { return headerView_; }

  // Options.
  bool ShowCheckBoxes = false;  // draw and click check boxes of nodes that have one
  bool ShowTreeButtons = true;  // expand/collapse buttons
  bool MultiSelect = false;
  bool HorzGridLines = false;   // a line under every row
  int Indent = 18;
  int Margin = 4;

  // Events.
  std::function<void(TVirtualDrawTree*, const TVTPaintInfo&)> OnDrawNode;
  // Runs before a row is drawn; setting customDraw leaves the whole row to the handler.
  std::function<void(TVirtualDrawTree*, QPainter*, VNode, const QRect& itemRect, bool& customDraw)>
      OnBeforeItemPaint;
  std::function<void(TVTHeader&, const TVTHeaderHitInfo&)> OnHeaderClick;
  std::function<void(TVTHeader&, const TVTHeaderHitInfo&)> OnHeaderDblClick;
  std::function<void(TVirtualDrawTree*, QMouseEvent*)> OnMouseUp;
  std::function<void(TVirtualDrawTree*, QMouseEvent*)> OnMouseMove;
  std::function<void(TVirtualDrawTree*, VNode, int column)> OnNodeDblClick;
  std::function<void(TVirtualDrawTree*, VNode)> OnFocusChanged;

  // Node under a viewport point (none below the last row); column gets its column.
  VNode GetNodeAt(const QPoint& viewportPos, int* column = nullptr);
  QRect GetDisplayRect(VNode node, int column = NoColumn);  // viewport coordinates
  // Expands the node's parents and scrolls its row into view; vertically centred on request;
  // horizontally only when asked.
  void ScrollIntoView(VNode node, bool center, bool horizontally = false);
  void Invalidate();
  int VisibleRowCount();  // rows the tree shows now (expanded and visible)
  // Lays out the rows now instead of before the next paint.
  void UpdateLayout();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class TVTHeader;
  void TreeChanged(VTreeChange kind) override;
  void EnsureRows();
  void UpdateGeometries();
  void SyncHeader();
  int RowAt(int contentY);  // -1 when none
  int RowIndex(VNode node);
  QRect RowRect(int row) const;
  int MainColumnLeft(int row) const;  // x where the main column's indent starts
  void PaintRow(QPainter& p, int row, const QRect& rowRect);
  void SelectFromClick(int row, Qt::KeyboardModifiers mods);
  void MoveFocus(int row, Qt::KeyboardModifiers mods);
  void ToggleCheck(VNode node);
  void HeaderClicked(int section, bool dbl);

  VTreeStore store_;
  VTreeModel model_;
  TVTHeader header_;
  QHeaderView* headerView_;
  std::vector<VNode> rows_;
  std::vector<std::uint16_t> levels_;
  std::vector<int> tops_;  // rows_.size() + 1 entries
  bool rowsDirty_ = true;
  bool syncing_ = false;
  VNode anchor_;
};
