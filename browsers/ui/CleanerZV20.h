#pragma once
// The header rows of the internet-trace trees: each browser or category header is painted as
// a 48-px two-line row with check box, strip icon, counts and checked size, and an
// expand/collapse button of its own at the right end, whose hover cursor and clicks this
// class handles. The level-wise routines remove empty headers and collapse or hide headers
// whose children are all hidden or collapsed; they work on the GUI-free node store.
#include "browsers/nogui_IC2_status.h"   // TCleanerStatus
#include "platform/model/vtree_store.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class QFontMetrics;
class QMouseEvent;
class QPainter;
class TVirtualDrawTree;

constexpr int kCleanerHeaderHeight = 48;

// ---- the row's texts and layout, apart from painting

// The counts after the first line's text: " (3/5 objects)", or " (5 objects)" when all are
// checked or the tree has no check boxes. A header with check boxes and no items shows
// " (0 objects)".
QString CleanerHeader_CountText(bool hasCheckBoxes, std::uint32_t total, std::uint32_t checked,
                                const QString& unitText);
// The same with the unit in the number of the total: "(1 object)", "(0/1 object)", "(2 objects)".
QString CleanerHeader_CountText(bool hasCheckBoxes, std::uint32_t total, std::uint32_t checked,
                                const QString& unitOne, const QString& unitMany);
// The checked size at the right: empty unless items exist and some are checked, and empty for
// folder headers (unit text MESSAGE_FOLDER).
QString CleanerHeader_RightText(std::uint32_t total, std::uint32_t checked, std::int64_t checkedBytes,
                                const QString& unitText);

struct TCleanerHeaderLayout {
  QRect Row;           // the row less the level's indent
  QRect CheckBox;      // empty without check boxes
  QPoint Icon;         // top-left of the 32-px icon
  int TextX = 0;
  int Line1Y = 0;      // top of the first line
  int Line2Y = 0;      // top of the second line
  int TextWidth = 0;   // room for each line
  QRect Button;        // the expand/collapse button, 32 x 30
};

// `item` is the whole row in viewport coordinates; `checkSize` the style's check-box size.
TCleanerHeaderLayout CleanerHeader_Layout(const QRect& item, bool hasCheckBoxes, int level, int indent,
                                          bool hasSecondLine, const QSize& checkSize);
// The button of a row, from the row's own rectangle.
QRect CleanerHeader_ButtonRect(const QRect& item, int level, int indent);

// Toggling needs the left or middle button, a node with children, a header painted before
// (buttonX >= 1), and a mouse x above 100 inside [buttonX, buttonX + 32].
bool CleanerHeader_ClickToggles(Qt::MouseButton button, bool hasChildren, int buttonX, int mouseX);
bool CleanerHeader_ShowsHand(bool hasChildren, int buttonX, int mouseX);
bool CleanerHeader_DrawsSeparator(bool expanded, bool selected, bool hasNextSibling);

// `text` shortened with "..." (three dots) to fit `width` pixels.
QString CleanerHeader_Shorten(const QString& text, const QFontMetrics& metrics, int width);

class TCleanerZV20 {
 public:
  // Runs Init_Tree on the tree.
  explicit TCleanerZV20(TVirtualDrawTree* tree);
  virtual ~TCleanerZV20();
  TCleanerZV20(const TCleanerZV20&) = delete;
  TCleanerZV20& operator=(const TCleanerZV20&) = delete;

  // Hooks the tree's mouse-move and mouse-up events and switches its own expand buttons off.
  void Init_Tree(TVirtualDrawTree* tree);
  void CleanerTree_OnMouseMove(TVirtualDrawTree* tree, QMouseEvent* event);
  void CleanerTree_OnMouseUp(TVirtualDrawTree* tree, QMouseEvent* event);

  // Paints one visible header row; the page calls it from the tree's before-item-paint event.
  void CleanerTree_PaintHeader(TVirtualDrawTree* tree, QPainter* canvas, VNode node, const QRect& itemRect,
                               int iconIndex, const QString& text1, const QString& text2, const QString& unitText,
                               std::uint32_t checkedCount, std::int64_t checkedBytes, std::uint32_t total,
                               const QString& unitOne = {});   // the unit after a total of 1, when it differs

  // Each over the nodes of one level (0 browsers, 1 categories), in order.
  static int CleanerTree_Remove_empty_Headers(VTreeStore& tree, int level);   // number removed
  static int CleanerTree_Collapse_if_all_Childs_invisible(VTreeStore& tree, int level);
  static int CleanerTree_MakeInvisible_if_all_Childs_invisible(VTreeStore& tree, int level);
  static int CleanerTree_Collapse_if_all_Childs_are_collapsed(VTreeStore& tree, int level);

  // The button of the header painted last (0 before any header was painted).
  int fLastHeaderButton_X = 0;
  int fLastHeaderButton_Y = 0;
  int fLastHeaderButton_Width = 32;
  int fLastHeaderButton_height = 30;
};
