// The internet-trace page on the large browser data (three users x three browsers; 200,000
// cache files, 100,000 cookie rows; QX_BENCH_CACHE_FILES and QX_BENCH_ROWS scale it down).
// Prints, best and mean of the runs:
//   page search / engine search alone (worker, hand-over, tree; goal <= 1.2), the two
//   alternating run by run, each on a fresh copy
//   the longest gap of the page's event loop during a search and during a delete of
//   everything found, up to the end of each (worst run: goal <= 100 ms), and how often the
//   page walked a tree for its counts
#include "bench/ic_bigdata.h"
#include "bench/ic_search_delete_headers.h"
#include "bench/page_bench.h"
#include "browsers/nogui_IC2.h"
#include "browsers/nogui_IC2_run.h"
#include "browsers/ui/FormIC.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/browser_data.h"
#include "testkit/demo_system.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

struct Fixture {
  QTemporaryDir dir;
  QString pristine;
  QString root;
  bool ok = false;
};

Fixture& Data() {
  static Fixture f = [] {
    Fixture f;
    f.pristine = f.dir.path() + QStringLiteral("/pristine");
    f.root = f.dir.path() + QStringLiteral("/c");
    QDir().mkpath(f.pristine);
    QString error;
    if (!icbench::BuildBigData(f.pristine, nullptr, &error)) {
      std::fprintf(stderr, "cannot build the browser data: %s\n", error.toLocal8Bit().constData());
      return f;
    }
    f.ok = true;
    return f;
  }();
  return f;
}

// A fresh copy of the data as drive C:, so a delete always finds everything again.
void Reset(Fixture& f) {
  win::RegCloseAll();
  win::SetMachine({});
  QDir(f.root).removeRecursively();
  QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), f.pristine, f.root});
  win::SetMachine(win::MachineForFolder(f.root, {}, QStringLiteral("Alex")));
  Reg_Initialize();
  BuildUserList();
}

TICPageLinks QuietLinks() {
  TICPageLinks l = DefaultICPageLinks();
  l.AskBrowsersOpen = [](QWidget*, TBrowserSet, const QString&) { return false; };
  l.AskYesNo = [](QWidget*, const QString&) { return false; };
  l.OpenFile = [](const QString&, QString*) { return true; };
  l.ShowMessage = [](QWidget*, const QString&) {};
  l.StatsAdd = [](const QString&, std::int64_t) {};
  return l;
}

using pagebench::GapMeter;
using pagebench::Goal;
using pagebench::Stat;
Stat g_page, g_engine, g_searchGap, g_deleteGap;
qint64 g_items = 0;
int g_walks = 0;

// The page's search of a fresh copy, then its delete of everything found.
void PageSearchAndDelete(Fixture& f) {
  Reset(f);
  TForm_IC page(nullptr, QuietLinks());
  page.AutoStartSearch = false;
  page.resize(1000, 700);
  page.show();
  GapMeter gap;
  QElapsedTimer t;
  t.start();
  gap.Start();
  page.ToskButton_Search->Click();
  g_searchGap.Add(double(gap.Stop()));
  g_page.Add(t.nsecsElapsed() / 1e6);
  g_items = page.CurrentStatus.Found_Objects;
  const int walks = page.CountWalks();
  page.VirtualDrawTree_IC->Store().FullExpand();
  page.VirtualDrawTree_IC->viewport()->repaint();
  gap.Start();
  page.ToskButton_Delete->Click();
  g_deleteGap.Add(double(gap.Stop()));
  g_walks = page.CountWalks() - walks;
}

// The engine's search alone (worker, hand-over, tree) on a fresh copy.
void EngineSearchAlone(Fixture& f) {
  Reset(f);
  VTreeStore tree(VRecordType::Of<TInternetCleaner2NodeData>());
  TInternetCleaner2 ic(&tree);
  const TICPageOptions o = QuietLinks().ReadOptions();
  QElapsedTimer t;
  t.start();
  BuildHeaders(tree);
  ic.NewSearch();
  ic.FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = o.MultiUser_FireFox;
  ic.FLAG_SEARCHOTHERUSERFOLDERS_CHROME = o.MultiUser_Chrome;
  ic.FLAG_SEARCHOTHERUSERFOLDERS_EDGECHROME = o.MultiUser_EdgeChrome;
  ic.FLAG_SEARCH_PROFILES_CHROME = true;
  ic.Get_LocalPaths_forUser(QString());
  VTreeUpdate update(tree);
  (void)Run_IC_Worker(ic, [&] { Search_All_Browsers(ic, o.Search); });
  g_engine.Add(t.nsecsElapsed() / 1e6);
}

// Page and engine in alternating pairs, the side that goes first swapped every pair, so a
// change of the machine's load falls on both.
void BM_PageAndEngineInPairs(benchmark::State& state) {
  Fixture& f = Data();
  if (!f.ok) {
    state.SkipWithError("no data");
    return;
  }
  // One pair first, not counted: the first page of a process loads its icons and skin.
  EngineSearchAlone(f);
  PageSearchAndDelete(f);
  g_page = g_engine = g_searchGap = g_deleteGap = Stat{};
  int pair = 0;
  for (auto _ : state) {
    if (pair++ % 2 == 0) {
      EngineSearchAlone(f);
      PageSearchAndDelete(f);
    } else {
      PageSearchAndDelete(f);
      EngineSearchAlone(f);
    }
  }
  state.counters["items"] = double(g_items);
}

BENCHMARK(BM_PageAndEngineInPairs)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  pagebench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  pagebench::UseSourceTree();
  pagebench::RunBenchmarks(&argc, argv);
  std::printf("items found: %lld\n", static_cast<long long>(g_items));
  const double ratio = g_page.Mean() / g_engine.Mean();
  std::printf("page search / engine search alone: page best %.0f ms mean %.0f ms; engine best %.0f ms mean %.0f ms; "
              "ratio of mean %.2f %s\n",
              g_page.best, g_page.Mean(), g_engine.best, g_engine.Mean(), ratio, Goal("<= 1.2", ratio <= 1.2).c_str());
  // The worst run counts: a user meets it as well as the best one.
  std::printf("longest event-loop gap of the page's search: best %.0f ms mean %.0f ms worst %.0f ms %s\n",
              g_searchGap.best, g_searchGap.Mean(), g_searchGap.worst,
              Goal("<= 100 ms", g_searchGap.worst <= 100).c_str());
  std::printf("longest event-loop gap of the page's delete: best %.0f ms mean %.0f ms worst %.0f ms %s\n",
              g_deleteGap.best, g_deleteGap.Mean(), g_deleteGap.worst,
              Goal("<= 100 ms", g_deleteGap.worst <= 100).c_str());
  std::printf("count walks during a delete and its repaint: %d\n", g_walks);
  return 0;
}
