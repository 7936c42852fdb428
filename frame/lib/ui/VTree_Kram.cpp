#include "frame/lib/ui/VTree_Kram.h"

#include "frame/lib/ProjectMessages.h"
#include "frame/lib/nLang3.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace {
const char kGroupIndex[] = "GroupIndex";
const char kTag[] = "Tag";

// A menu caption that shows `text` literally (Qt reads a single "&" as an accelerator).
QString MenuCaption(const QString& text) {
  QString c = text;
  return c.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The caption without accelerator marks: "&&" is a literal "&", a single "&" is dropped.
QString WithoutAccelerators(const QString& caption) {
  QString out;
  out.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
        out += caption[++i];
      continue;
    }
    out += caption[i];
  }
  return out;
}

// The translation reaches the tree's column texts and header font through this adapter.
const bool kTreeTextsRegistered = [] {
  RegisterItemTextsAdapter(
      QStringLiteral("TVirtualDrawTree"),
      {[](const QObject* o) { return int(static_cast<const TVirtualDrawTree*>(o)->Store().Columns().size()); },
       [](const QObject* o, int i) { return static_cast<const TVirtualDrawTree*>(o)->Store().Columns().value(i).Text; },
       [](QObject* o, int i, const QString& t) { static_cast<TVirtualDrawTree*>(o)->Store().SetColumnText(i, t); },
       [](QObject* o, const QString& family) {
         TVTHeader& h = static_cast<TVirtualDrawTree*>(o)->Header();
         QFont f = h.Font();
         f.setFamily(family);
         h.SetFont(f);
       }});
  return true;
}();

int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Shared step of both fits: each listed column gets its share of the free width.
void Distribute(VTreeStore& s, const QList<int>& columns, int freeWidth) {
  const QList<VColumn>& cols = s.Columns();
  long long listed = 0;
  for (int c : columns)
    if (c >= 0 && c < cols.size())
      listed += cols[c].Width;
  if (listed <= 0)
    return;  // nothing to share out
  freeWidth = std::max(freeWidth, 0);
  for (int c : columns)
    if (c >= 0 && c < cols.size())
      s.SetColumnWidth(c, std::max(0, RoundHalfEven(double(cols[c].Width) * freeWidth / double(listed))));
}

template <class Pick, class Apply>
void ForCheckable(VTreeStore& s, Pick pick, Apply apply) {
  const QList<VNode> nodes = s.Nodes();  // handlers may change the tree while we walk
  VTreeUpdate u(s);
  for (VNode n : nodes)
    if (s.IsValid(n) && s.CheckType(n) != TCheckType::ctNone && pick(n))
      apply(n);
}
}  // namespace

void TVTree_DefaultEvents::OnHeaderClick(TVTHeader& Sender, const TVTHeaderHitInfo& HitInfo) {
  TVirtualDrawTree* tree = Sender.Treeview();
  if (!tree || HitInfo.Column < 0)
    return;
  const TSortDirection dir = (HitInfo.Column == Sender.SortColumn() && Sender.SortDirection() == TSortDirection::sdAscending)
                                 ? TSortDirection::sdDescending
                                 : TSortDirection::sdAscending;
  Sender.SetSortColumn(HitInfo.Column);
  Sender.SetSortDirection(dir);
  tree->Store().SortTree(HitInfo.Column, dir);
  const VNode selected = tree->Store().GetFirstSelected();
  if (selected)
    tree->ScrollIntoView(selected, true, false);
}

void TVTree_DefaultEvents::Install(TVirtualDrawTree* tree) {
  if (!tree)
    return;
  tree->OnHeaderClick = &TVTree_DefaultEvents::OnHeaderClick;
  tree->OnHeaderDblClick = &TVTree_DefaultEvents::OnHeaderClick;
}

void FitColumnWidths(TVirtualDrawTree* tree, const QList<int>& columns) {
  if (!tree || columns.isEmpty())
    return;
  VTreeStore& s = tree->Store();
  int freeWidth = tree->width() - 28;
  for (int c = 0; c < s.Columns().size(); ++c)
    if (!columns.contains(c))
      freeWidth -= s.Columns()[c].Width;
  Distribute(s, columns, freeWidth);
}

void FitColumnWidths_Visible(TVirtualDrawTree* tree, const QList<int>& columns) {
  if (!tree || columns.isEmpty())
    return;
  VTreeStore& s = tree->Store();
  int freeWidth = tree->width() - 28;
  for (int c = 0; c < s.Columns().size(); ++c) {
    const VColumn& col = s.Columns()[c];
    const bool listed = columns.contains(c);
    if (!listed && col.Visible)
      freeWidth -= col.Width;
    else if (listed && !col.Visible)
      freeWidth += col.Width;
  }
  Distribute(s, columns, freeWidth);
}

int CountCheckedNodes(const VTreeStore& s) {
  int n = 0;
  s.ForEach([&](VNode node) {
    if (s.CheckType(node) != TCheckType::ctNone && s.CheckState(node) == TCheckState::csCheckedNormal)
      ++n;
  });
  return n;
}

int CountCheckedNodes(TVirtualDrawTree* tree) { return tree ? CountCheckedNodes(tree->Store()) : 0; }

void SetCheckableNodesVisible(VTreeStore& s, bool visible) {
  ForCheckable(s, [](VNode) { return true; }, [&](VNode n) { s.SetVisible(n, visible); });
  s.Invalidate();
}

void SetCheckableNodesVisible(TVirtualDrawTree* tree, bool visible) {
  if (tree)
    SetCheckableNodesVisible(tree->Store(), visible);
}

namespace {
void SetAll(VTreeStore& s, bool selectedOnly, TCheckState state) {
  ForCheckable(s, [&](VNode n) { return !selectedOnly || s.Selected(n); },
               [&](VNode n) { s.SetCheckState(n, state); });
  s.Invalidate();
}

void WriteVisible(VTreeStore& s, bool selectedOnly, TCheckState state) {
  ForCheckable(s, [&](VNode n) { return s.IsVisible(n) && (!selectedOnly || s.Selected(n)); },
               [&](VNode n) { s.WriteCheckState(n, state); });
  s.Invalidate();
}
}  // namespace

void UncheckNodes(VTreeStore& s, bool selectedOnly) { SetAll(s, selectedOnly, TCheckState::csUncheckedNormal); }
void CheckNodes(VTreeStore& s, bool selectedOnly) { SetAll(s, selectedOnly, TCheckState::csCheckedNormal); }
void UncheckVisibleNodes(VTreeStore& s, bool selectedOnly) {
  WriteVisible(s, selectedOnly, TCheckState::csUncheckedNormal);
}
void CheckVisibleNodes(VTreeStore& s, bool selectedOnly) { WriteVisible(s, selectedOnly, TCheckState::csCheckedNormal); }

void UncheckNodes(TVirtualDrawTree* t, bool selectedOnly) { if (t) UncheckNodes(t->Store(), selectedOnly); }
void CheckNodes(TVirtualDrawTree* t, bool selectedOnly) { if (t) CheckNodes(t->Store(), selectedOnly); }
void UncheckVisibleNodes(TVirtualDrawTree* t, bool selectedOnly) { if (t) UncheckVisibleNodes(t->Store(), selectedOnly); }
void CheckVisibleNodes(TVirtualDrawTree* t, bool selectedOnly) { if (t) CheckVisibleNodes(t->Store(), selectedOnly); }

QAction* AddAllUsersItem(QMenu* menu, int groupIndex, const std::function<void()>& changed) {
  QAction* all = menu->addAction(QString());
  all->setObjectName(QStringLiteral("MenuItem_Filter_AllUsers"));
  all->setProperty("GroupIndex", groupIndex);
  all->setCheckable(true);
  all->setChecked(true);
  auto* users = new QActionGroup(menu);
  users->setExclusive(true);
  users->addAction(all);
  QObject::connect(users, &QActionGroup::triggered, menu, [changed] { changed(); });
  return all;
}

void BuildUserFilterMenu(const QStringList& list, QMenu* menu, QAction* allUsersItem) {
  if (list.isEmpty() || !menu || !allUsersItem)
    return;
  allUsersItem->setText(MenuCaption(MESSAGE_MULTIUSER_ALLUSERS));
  allUsersItem->setData(MESSAGE_MULTIUSER_ALLUSERS);
  allUsersItem->setCheckable(true);
  QActionGroup* group = allUsersItem->actionGroup();
  if (!group) {
    group = new QActionGroup(menu);
    group->setExclusive(true);
    group->addAction(allUsersItem);
  }
  const QVariant groupIndex = allUsersItem->property(kGroupIndex);
  for (const QString& name : list) {
    auto* item = new QAction(MenuCaption(name), menu);
    item->setData(name);
    item->setProperty(kTag, 0);
    item->setProperty(kGroupIndex, groupIndex.isValid() ? groupIndex : QVariant(0));
    item->setCheckable(true);
    group->addAction(item);
    menu->addAction(item);
  }
}

QString GetCheckedMenuCaption(QMenu* menu, int groupIndex) {
  if (!menu)
    return {};
  for (QAction* a : menu->actions()) {
    if (!a->isChecked() || a->property(kGroupIndex).toInt() != groupIndex)
      continue;
    const QVariant d = a->data();
    return d.typeId() == QMetaType::QString ? d.toString() : WithoutAccelerators(a->text());
  }
  return {};
}
