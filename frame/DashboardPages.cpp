/*
 * Builds the views through which the start page reads the real module pages: their totals, their
 * top rows, whether the last scan finished, and triggers for a page's scan and its Delete button.
 * TTreePageSource takes its pieces as lambdas that look up each control on every call through a
 * QPointer. A destroyed page therefore yields null or false instead of a dangling pointer. The
 * internet-trace page gets its own TICSource, adding status, per-browser rows and progress.
 * RegisterPageSources maps each page class name to a maker; DashboardSourceOf registers these
 * once, then asks PageSourceOf for the page's view.
 */
#include "frame/DashboardPages.h"

#include "browsers/nogui_WebSearch.h"
#include "browsers/nogui_WebSites.h"
#include "browsers/ui/FormIC.h"
#include "browsers/ui/FormWebData.h"
#include "browsers/ui/FormWebSearch.h"
#include "browsers/ui/FormWebSites.h"
#include "frame/lib/ToskThreadTimer.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "windows/nogui_JumpLists.h"
#include "windows/ui/FormActivity.h"
#include "windows/ui/FormJumpLists.h"

#include <QProgressBar>

#include <functional>

namespace {

// The starter's handler called as its timer would, with the timer off first.
void CallStarter(TToskThreadTimer* starter, QObject* sender) {
  // A page without a starter, or one already gone, yields null here and nothing happens.
  if (!starter)
    return;
  // Switched off before the handler runs, so the timer does not fire the same scan again later by
  // itself.
  starter->SetEnabled(false);
  // The handler is copied into a local first; an empty handler is skipped.
  if (const TNotifyEvent handler = starter->OnTimer)
    handler(sender);
}

// A page with an item tree, a starter and a Delete button.
class TTreePageSource : public TDashboardSource {
 public:
  // These are accessors, not stored pointers: each call looks the control up again, so a control
  // that no longer exists comes back as null.
  struct TParts {
    std::function<TVirtualDrawTree*()> tree;
    std::function<TToskThreadTimer*()> starter;
    std::function<TToskButton2*()> deleteButton;
    std::function<bool()> complete;
    // A row's text and count for a column's list; null: the page has no lists.
    std::function<TDashboardRow(const VTreeStore&, VNode, int column)> row;
    // Optional, like row: when empty, OnlyBookmarks answers false.
    std::function<bool()> onlyBookmarks;
  };
  TTreePageSource(TModulePage* page, TParts parts) : page_(page), parts_(std::move(parts)) {}

  // Alive needs both the page and its tree; every reading method below checks it first.
  bool Alive() const override { return page_ && parts_.tree(); }
  void RunScan() override {
    if (page_)
      CallStarter(parts_.starter(), page_);
  }
  void HoldStarter() override {
    if (TToskThreadTimer* starter = page_ ? parts_.starter() : nullptr)
      starter->SetEnabled(false);
  }
  // Zero for a dead page, so callers can add counts without checking each source.
  int TotalCount() const override { return Alive() ? parts_.tree()->Store().TotalCount() : 0; }
  bool LastScanComplete() const override { return Alive() && parts_.complete(); }
  QList<TDashboardRow> TopRows(int column, int count) const override {
    QList<TDashboardRow> rows;
    // An empty list comes back for a dead page and also for a page made without a row converter.
    if (!Alive() || !parts_.row)
      return rows;
    const VTreeStore& store = parts_.tree()->Store();
    // DashboardTopNodes picks up to `count` nodes by `column`; each node is turned into text and
    // count by the page-specific row.
    for (VNode n : DashboardTopNodes(store, column, count))
      rows << parts_.row(store, n, column);
    return rows;
  }
  void PressDelete() override {
    if (TToskButton2* button = page_ ? parts_.deleteButton() : nullptr)
      button->Click();
  }
  // onlyBookmarks may be empty, so it is tested before the call.
  bool OnlyBookmarks() const override { return Alive() && parts_.onlyBookmarks && parts_.onlyBookmarks(); }
  TVirtualDrawTree* Tree() const override { return page_ ? parts_.tree() : nullptr; }

 private:
  // A QPointer becomes null when the page is destroyed, which makes every method here a no-op from
  // then on.
  QPointer<TModulePage> page_;
  TParts parts_;
};

// With no row and no onlyBookmarks the view has counts and a tree but no lists, as for downloads,
// form data and log-ins.
std::unique_ptr<TDashboardSource> WebDataSource(TForm_WebData* page, std::function<TDashboardRow(const VTreeStore&, VNode, int)> row = {},
                                                std::function<bool()> onlyBookmarks = {}) {
  // Each lambda captures this QPointer, not the raw page, so after the page is destroyed it
  // returns null or false.
  QPointer<TForm_WebData> p(page);
  return std::make_unique<TTreePageSource>(
      page, TTreePageSource::TParts{[p] { return p ? p->Tree : nullptr; },
                                    [p] { return p ? p->ToskThreadTimer_Starter : nullptr; },
                                    [p] { return p ? p->ToskButton_Delete : nullptr; },
                                    [p] { return p && p->LastReadComplete(); }, std::move(row), std::move(onlyBookmarks)});
}

class TICSource final : public TDashboardICSource {
 public:
  explicit TICSource(TForm_IC* page) : page_(page) {}
  // Alive also needs the page's IC object, which Status and Rows read from.
  bool Alive() const override { return page_ && page_->IC; }
  void RunScan() override {
    if (page_)
      CallStarter(page_->ToskThreadTimer_AutoStartSearch, page_);
  }
  void HoldStarter() override {
    if (page_)
      page_->ToskThreadTimer_AutoStartSearch->SetEnabled(false);
  }
  int TotalCount() const override { return Alive() ? page_->VirtualDrawTree_IC->Store().TotalCount() : 0; }
  // Complete only when the page's last search outcome is TICRunOutcome::Complete; a stopped or
  // failed search counts as incomplete.
  bool LastScanComplete() const override { return Alive() && page_->LastSearchOutcome == TICRunOutcome::Complete; }
  void PressDelete() override {
    if (page_)
      page_->ToskButton_Delete->Click();
  }
  void RefreshStatus() override {
    if (page_)
      page_->Refresh_Status_IC();
  }
  TDashboardICStatus Status() const override {
    TDashboardICStatus s;
    if (!Alive())
      return s;
    // These read CurrentStatus as last refreshed; callers that need current numbers call
    // RefreshStatus first, as the start page does.
    s.Found = page_->CurrentStatus.Found_Objects;
    s.Checked = page_->CurrentStatus.Checked_Objects;
    s.CheckedBytes = page_->CurrentStatus.Checked_Bytes;
    // The page's own found bytes (every item, rows and tables too), so that a panel with
    // everything checked shows one size twice; the engine's sum counts files only.
    s.FoundBytesTotal = page_->CurrentStatus.Found_Bytes;
    s.DeletedObjects = page_->IC->Stat_DeletedTreeObjects_forWartungsScan;
    // The same measure for the deleted ones: the items' sizes as the page sums them (the
    // engine's Stat_DeletedBytes, for the statistics, counts only the bytes freed).
    s.DeletedBytes = page_->IC->Stat_DeletedTreeBytes;
    // Roots is the tree's top-level node count, which the start page uses to size its panel and
    // enable Details.
    s.Roots = page_->VirtualDrawTree_IC->Store().RootNodeCount();
    s.PasswordsChecked = page_->PasswordsChecked();
    return s;
  }
  QList<TDashboardICRow> Rows() const override {
    QList<TDashboardICRow> rows;
    if (!Alive())
      return rows;
    TVirtualDrawTree* tree = page_->VirtualDrawTree_IC;
    const VTreeStore& store = tree->Store();
    // Only top-level siblings are walked; children are never visited.
    for (VNode n = store.GetFirst(); n; n = store.GetNextSibling(n)) {
      const auto* d = store.GetNodeData<TInternetCleaner2NodeData>(n);
      // Non-headers are skipped, and so are headers without a text or with icon -1, so every row
      // has a name and a picture.
      if (!d || !d->IsHeader || d->HeaderText1().isEmpty() || d->HeaderIcon() == -1)
        continue;
      // One header per browser: its cached counts are that browser's objects.
      const VCounts c = page_->HeaderCounts(tree, n);
      rows << TDashboardICRow{d->HeaderIcon(), d->HeaderText1(), c.Total, c.Checked, c.CheckedBytes};
    }
    return rows;
  }
  TVirtualDrawTree* Tree() const override { return page_ ? page_->VirtualDrawTree_IC : nullptr; }
  bool ClearTextFilter() override {
    if (!page_)
      return false;
    // The text filter is cleared first; Show_FoundObjects then lists the found objects again
    // without it.
    page_->CurvyEdit_Filter->clear();
    page_->Show_FoundObjects();   // also filters anew
    return true;
  }
  TDashboardProgress Progress() const override {
    if (!page_)
      return {};
    const QProgressBar* bar = page_->ProgressBar_IC;
    // isVisibleTo(page_) asks about the bar relative to the page, so it reads as shown even while
    // the page itself is hidden.
    return {bar->isVisibleTo(page_), bar->maximum(), bar->value()};
  }

 private:
  QPointer<TForm_IC> page_;
};

}  // namespace

void RegisterPageSources() {
  RegisterPageSource(QStringLiteral("TForm_JumpLists"), [](TModulePage* page) -> std::unique_ptr<TDashboardSource> {
    // Each maker casts the page to its class; any other page gives no view.
    QPointer<TForm_JumpLists> q(qobject_cast<TForm_JumpLists*>(page));
    if (!q)
      return nullptr;
    return std::make_unique<TTreePageSource>(
        page, TTreePageSource::TParts{
                  [q] { return q ? q->VirtualDrawTree_Jumplists : nullptr; },
                  [q] { return q ? q->ToskThreadTimer_Starter : nullptr; },
                  [q] { return q ? q->ToskButton_Delete : nullptr; },
                  [q] { return q && q->LastErrors == 0; },
                  [](const VTreeStore& s, VNode n, int) {
                    const auto* d = s.GetNodeData<TJumpListNodeData>(n);
                    return d ? TDashboardRow{d->Path, d->AccessCount} : TDashboardRow{};
                  },
                  {}});
  });
  RegisterPageSource(QStringLiteral("TForm_Activity"), [](TModulePage* page) -> std::unique_ptr<TDashboardSource> {
    QPointer<TForm_Activity> q(qobject_cast<TForm_Activity*>(page));
    if (!q)
      return nullptr;
    return std::make_unique<TTreePageSource>(
        page, TTreePageSource::TParts{[q] { return q ? q->VirtualDrawTree_Activity : nullptr; },
                                      [q] { return q ? q->ToskThreadTimer_Starter : nullptr; },
                                      [q] { return q ? q->ToskButton_Delete : nullptr; },
                                      [q] { return q && q->Activity && !q->Activity->EventLog_Failed; }, {}, {}});
  });
  RegisterPageSource(QStringLiteral("TForm_IC"), [](TModulePage* page) -> std::unique_ptr<TDashboardSource> {
    // A raw cast is enough here, because TICSource keeps the page in a QPointer itself.
    auto* p = qobject_cast<TForm_IC*>(page);
    return p ? std::make_unique<TICSource>(p) : nullptr;
  });
  RegisterPageSource(QStringLiteral("TForm_Websites"), [](TModulePage* page) -> std::unique_ptr<TDashboardSource> {
    QPointer<TForm_Websites> q(qobject_cast<TForm_Websites*>(page));
    if (!q)
      return nullptr;
    return WebDataSource(
        q,
        [](const VTreeStore& s, VNode n, int) {
          const auto* d = s.GetNodeData<TWebSitesNodeData>(n);
          return d ? TDashboardRow{d->Host, d->VisitCount} : TDashboardRow{};
        },
        [q] { return q && q->WebSites && !q->WebSites->is_OneElement_in_Tree_NOT_FFBookmark(); });
  });
  RegisterPageSource(QStringLiteral("TForm_WebSearch"), [](TModulePage* page) -> std::unique_ptr<TDashboardSource> {
    // The cast is to the shared TForm_WebData base, which is all that WebDataSource needs.
    auto* web = qobject_cast<TForm_WebData*>(page);
    if (!web)
      return nullptr;
    return WebDataSource(web, [](const VTreeStore& s, VNode n, int) {
      const auto* d = s.GetNodeData<TWebSearchNodeData>(n);
      return d ? TDashboardRow{d->Term, d->UseCount} : TDashboardRow{};
    });
  });
  // Downloads, form data and log-ins: their counts and trees alone.
  for (const char* cls : {"TForm_WebDownloads", "TForm_WebFormData", "TForm_WebLogIns"})
    RegisterPageSource(QString::fromLatin1(cls), [](TModulePage* page) -> std::unique_ptr<TDashboardSource> {
      auto* web = qobject_cast<TForm_WebData*>(page);
      return web ? WebDataSource(web) : nullptr;
    });
}

std::unique_ptr<TDashboardSource> DashboardSourceOf(TModulePage* page) {
  // Callers without the program's page registration (benchmarks) find the makers all the same.
  static const bool registered = (RegisterPageSources(), true);
  Q_UNUSED(registered);
  return PageSourceOf(page);
}
