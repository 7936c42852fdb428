#pragma once
// What one page reads of another (the start page its counts and lists, the global search its
// tree): one small view per page, made over the real page classes by makers the program
// registers per page class (frame/DashboardPages.cpp), and faked in tests. A reading page thus
// includes no other page's header. A view never outlives its page's check: every call on a page
// that has gone answers empty.
#include "frame/lib/ui/PageHost.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TVirtualDrawTree;
class VTreeStore;
struct VNode;

// One row of a dashboard list: its text and its count (visits, uses; 0 where none is shown).
struct TDashboardRow {
  QString Text;
  std::int64_t Count = 0;
  friend bool operator==(const TDashboardRow&, const TDashboardRow&) = default;
};

class TDashboardSource {
 public:
  virtual ~TDashboardSource() = default;
  // The page still lives.
  virtual bool Alive() const = 0;
  // The page's scan, run to its end: its starter off and the starter's handler called.
  virtual void RunScan() = 0;
  // Its starter off until RunScan, for a page made ahead of its turn.
  virtual void HoldStarter() {}
  virtual int TotalCount() const = 0;
  // The page's last scan read everything it looked for.
  virtual bool LastScanComplete() const = 0;
  // The first `count` top-level rows in the order the page's own comparison of `column` gives,
  // descending; the page's tree and its sorting stay as they are.
  virtual QList<TDashboardRow> TopRows(int column, int count) const {
    Q_UNUSED(column);
    Q_UNUSED(count);
    return {};
  }
  // The page's Delete button, pressed: the page's own delete with its own questions.
  virtual void PressDelete() {}
  // Web sites: the tree holds nothing but Firefox bookmarks (they add nothing to the total).
  virtual bool OnlyBookmarks() const { return false; }
  // The page's item tree, read where it lives; null once the page has gone.
  virtual TVirtualDrawTree* Tree() const { return nullptr; }
  // Empties the page's own text filter and shows what it hid; false where the page leaves
  // that to its plain filter box.
  virtual bool ClearTextFilter() { return false; }
};

// The internet-trace page: its status, its browser rows, its counters and its progress bar.
struct TDashboardICStatus {
  std::uint32_t Found = 0, Checked = 0;
  std::int64_t CheckedBytes = 0, FoundBytesTotal = 0;
  std::uint32_t DeletedObjects = 0;
  std::int64_t DeletedBytes = 0;
  int Roots = 0;
  bool PasswordsChecked = false;   // a delete would take saved passwords
};
struct TDashboardICRow {
  int Icon = -1;
  QString Text1;
  std::uint32_t Total = 0, Checked = 0;
  std::int64_t CheckedBytes = 0;
};
struct TDashboardProgress {
  bool Visible = false;
  int Maximum = 0, Position = 0;
};

class TDashboardICSource : public TDashboardSource {
 public:
  // Recounts the page's status (its Refresh_Status_IC).
  virtual void RefreshStatus() = 0;
  virtual TDashboardICStatus Status() const = 0;
  // Its top-level browser headers with a name and an icon, counted from the page's count cache.
  virtual QList<TDashboardICRow> Rows() const = 0;
  virtual TDashboardProgress Progress() const = 0;
};

// The first `count` top-level nodes by the store's OnCompareNodes for `column`, descending, ties
// in tree order; the store is not changed (without a comparison: tree order).
QList<VNode> DashboardTopNodes(const VTreeStore& store, int column, int count);

// The maker of the view of one page class; it answers null for a page it cannot read.
using TPageSourceMaker = std::function<std::unique_ptr<TDashboardSource>(TModulePage* page)>;
// A later maker for the same class replaces the earlier one.
void RegisterPageSource(const QString& formClass, TPageSourceMaker maker);
// The view of `page` by its class; null for no page or a class without a maker.
std::unique_ptr<TDashboardSource> PageSourceOf(TModulePage* page);
