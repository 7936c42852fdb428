// The page kit's widget pieces: a page run keeps the page busy for exactly its scope, a
// reference to another page's node tells every kind of staleness apart, and a page is read
// through the view its class registered.
#include "frame/lib/ui/DashboardSource.h"
#include "frame/lib/ui/PageNodeRef.h"
#include "frame/lib/ui/PageRun.h"
#include "platform/ui/vtree_view.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class TreePage : public TModulePage {
 public:
  TreePage() : tree(new TVirtualDrawTree(this)) {
    for (int i = 0; i < 3; ++i)
      nodes.push_back(tree->Store().AddChild());
  }
  TVirtualDrawTree* tree;
  std::vector<VNode> nodes;
};

TEST(KitPageRun, ThePageIsBusyForTheRunAndStopIsClearedOrKept) {
  TreePage page;
  EXPECT_FALSE(page.IsBusy());
  struct Case {
    const char* name;
    TPageRun::TStop stop;
    bool stoppedAtStart;
  };
  for (const Case c : {Case{"clear", TPageRun::TStop::Clear, false}, Case{"keep", TPageRun::TStop::Keep, true}}) {
    SCOPED_TRACE(c.name);
    STOP_NOW = true;
    bool busyInside = false;
    bool busyOnWorkerTurn = false;
    {
      TPageRun run(&page, c.stop);
      EXPECT_EQ(TPageRun::Stopped(), c.stoppedAtStart);
      busyInside = page.IsBusy();
      QTimer::singleShot(0, [&] { busyOnWorkerTurn = page.IsBusy(); });
      const TWorkerOutcome o = run.Work([] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); });
      EXPECT_FALSE(o.Failed);
      EXPECT_EQ(o.Stopped, c.stoppedAtStart);
      int slices = 0;
      EXPECT_TRUE(run.Slices([&](auto) { return ++slices < 3; }));
      EXPECT_EQ(slices, 3);
    }
    EXPECT_TRUE(busyInside);
    EXPECT_TRUE(busyOnWorkerTurn);
    EXPECT_FALSE(page.IsBusy());
  }
  STOP_NOW = false;
}

TEST(KitPageNodeRef, StaleReferencesResolveToNone) {
  auto page = std::make_unique<TreePage>();
  const TPageNodeRef ref = TPageNodeRef::Of(page.get(), page->tree->Store(), page->nodes[1]);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref.LivePage(), page.get());
  EXPECT_EQ(ref.Resolve(page->tree->Store()), page->nodes[1]);

  // Another page's store: its slot 2 is not our node.
  TreePage other;
  EXPECT_FALSE(ref.Resolve(other.tree->Store()));

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"node deleted", [&] { page->tree->Store().DeleteNode(page->nodes[1]); }},
      {"tree refilled", [&] {
         page->tree->Store().Clear();
         for (int i = 0; i < 3; ++i)
           page->tree->Store().AddChild();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page = std::make_unique<TreePage>();
    const TPageNodeRef r = TPageNodeRef::Of(page.get(), page->tree->Store(), page->nodes[1]);
    c.change();
    EXPECT_TRUE(r.LivePage());
    EXPECT_FALSE(r.Resolve(page->tree->Store()));
  }
  // Freed, and a new page in its place: the old reference names neither.
  page = std::make_unique<TreePage>();
  const TPageNodeRef r = TPageNodeRef::Of(page.get(), page->tree->Store(), page->nodes[0]);
  const std::uint64_t instance = page->Instance();
  page.reset();
  EXPECT_FALSE(r.LivePage());
  EXPECT_FALSE(r);
  page = std::make_unique<TreePage>();
  EXPECT_NE(page->Instance(), instance);
  EXPECT_FALSE(r.Resolve(page->tree->Store()));
  // Same page pointer, other instance number: refused even when QPointer still holds.
  TPageNodeRef forged = TPageNodeRef::Of(page.get(), page->tree->Store(), page->nodes[0]);
  forged.PageInstance = instance;
  EXPECT_FALSE(forged.LivePage());
  EXPECT_FALSE(TPageNodeRef::Of(nullptr, page->tree->Store(), page->nodes[0]));
}

// A view that gives a page's tree and says which maker made it.
class TreeView : public TDashboardSource {
 public:
  TreeView(TreePage* page, int maker) : page_(page), maker_(maker) {}
  bool Alive() const override { return page_; }
  void RunScan() override {}
  int TotalCount() const override { return maker_; }
  bool LastScanComplete() const override { return true; }
  TVirtualDrawTree* Tree() const override { return page_ ? page_->tree : nullptr; }

 private:
  QPointer<TreePage> page_;
  int maker_;
};

TPageSourceMaker TreeMaker(int maker) {
  return [maker](TModulePage* page) -> std::unique_ptr<TDashboardSource> {
    auto* tree = dynamic_cast<TreePage*>(page);
    return tree ? std::make_unique<TreeView>(tree, maker) : nullptr;
  };
}

TEST(KitPageSource, APageIsReadThroughTheMakerOfItsClass) {
  RegisterPageSource(QStringLiteral("TTest_TreePage"), TreeMaker(1));
  TreePage page;
  EXPECT_EQ(PageSourceOf(nullptr), nullptr);
  page.SetFormClass(QStringLiteral("TTest_Unregistered"));
  EXPECT_EQ(PageSourceOf(&page), nullptr);
  page.SetFormClass(QStringLiteral("TTest_TreePage"));
  std::unique_ptr<TDashboardSource> view = PageSourceOf(&page);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Tree(), page.tree);
  EXPECT_EQ(view->TotalCount(), 1);
  // A later maker for the class takes the place of the first.
  RegisterPageSource(QStringLiteral("TTest_TreePage"), TreeMaker(2));
  view = PageSourceOf(&page);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->TotalCount(), 2);
  // A page of another kind under a registered class is not read.
  TModulePage plain;
  plain.SetFormClass(QStringLiteral("TTest_TreePage"));
  EXPECT_EQ(PageSourceOf(&plain), nullptr);
}

}  // namespace
