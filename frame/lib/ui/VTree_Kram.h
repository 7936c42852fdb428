#pragma once
// What every page's item tree shares: the header-click sort, the comparisons of the sort
// events, the cell text painter, column fitting, bulk checking, and the user filter menu.
#include "frame/lib/VTree_Text.h"
#include "platform/ui/vtree_view.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QAction;
class QFontMetrics;
class QMenu;
class QPainter;
class QRect;

class TVTree_DefaultEvents final {
 public:
  // Assigned to a tree's header click and header double-click.
  static void OnHeaderClick(TVTHeader& Sender, const TVTHeaderHitInfo& HitInfo);
  // Sets both header events of `tree` to OnHeaderClick.
  static void Install(TVirtualDrawTree* tree);
};

void FitColumnWidths(TVirtualDrawTree* tree, const QList<int>& columns);
void FitColumnWidths_Visible(TVirtualDrawTree* tree, const QList<int>& columns);

// The tree routines work on the store as well, for engines without a widget.
int CountCheckedNodes(const VTreeStore& store);
int CountCheckedNodes(TVirtualDrawTree* tree);
void SetCheckableNodesVisible(VTreeStore& store, bool visible);
void SetCheckableNodesVisible(TVirtualDrawTree* tree, bool visible);
// Through the store's check operation: check events and propagation run.
void UncheckNodes(VTreeStore& store, bool selectedOnly);
void UncheckNodes(TVirtualDrawTree* tree, bool selectedOnly);
void CheckNodes(VTreeStore& store, bool selectedOnly);
void CheckNodes(TVirtualDrawTree* tree, bool selectedOnly);
// Direct writes into visible nodes: no events, no propagation.
void UncheckVisibleNodes(VTreeStore& store, bool selectedOnly);
void UncheckVisibleNodes(TVirtualDrawTree* tree, bool selectedOnly);
void CheckVisibleNodes(VTreeStore& store, bool selectedOnly);
void CheckVisibleNodes(TVirtualDrawTree* tree, bool selectedOnly);

// Menu items carry their group index in the property "GroupIndex" (int) and their tag in
// "Tag". Items of one group share the all-users item's exclusive QActionGroup, whose
// triggered signal is the group's click handler. Each user item keeps its user name in its
// data, so names with "&" come back exactly.
void BuildUserFilterMenu(const QStringList& list, QMenu* menu, QAction* allUsersItem);
// Appends the checked all-users item ("MenuItem_Filter_AllUsers") of group `groupIndex` in an
// exclusive group of its own, whose clicks call `changed`.
QAction* AddAllUsersItem(QMenu* menu, int groupIndex, const std::function<void()>& changed);
// The user name (or the all-users caption) of the first checked item of the group.
QString GetCheckedMenuCaption(QMenu* menu, int groupIndex);
