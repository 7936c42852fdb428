// The visited-pages page on one profile of 100,000 visits of 50,000 addresses per browser family
// (QX_BENCH_ROWS scales it): the page's refresh (worker read, placing in slices on the main
// thread) in either view against the two SELECTs alone through the database wrapper, and the
// longest gap of the event loop while the page reads.
// Goals: the page at most 1.3x the SELECTs in either view; no gap over 100 ms.
// Each goal line ends in "(goal ...: met)" or "(goal ...: MISSED)".
#include "bench/page_bench.h"
#include "browsers/nogui_WebData.h"
#include "browsers/ui/FormWebVisits.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/ui/vtree_view.h"
#include "platform/win/fileapi.h"
#include "platform/win/machine.h"
#include "testkit/browser_visits.h"
#include "testkit/demo_system.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <map>
#include <string>

namespace {

int Rows() {
  const int n = qEnvironmentVariableIntValue("QX_BENCH_ROWS");
  return n > 0 ? n : 100000;
}

struct Data {
  QTemporaryDir dir;
  std::unique_ptr<TBrowserProfiles> profiles;
  std::map<int, int> profileOf;   // browser family (0 Chromium, 1 Firefox) -> profile index
  bool ok = false;
  Data() {
    ok = testkit::BuildDemoSystem(dir.path());
    win::SetMachine(win::MachineForFolder(dir.path(), QStringLiteral("Alex"), QStringLiteral("Alex")));
    Reg_Initialize();
    InitAppTools2();
    BuildUserList();
    profiles = std::make_unique<TBrowserProfiles>(true);
    for (int i = 0; ok && i < profiles->Profiles.size(); ++i) {
      const TBrowserProfile& p = profiles->Profiles[i];
      const int family = p.Browser == browser_FireFox ? 1 : p.Browser == browser_Chrome ? 0 : -1;
      if (family < 0 || !p.active || p.UserName != QLatin1String("Alex") || profileOf.count(family))
        continue;
      const auto f = family ? testkit::SchemaFamily::Firefox : testkit::SchemaFamily::Chromium;
      ok = testkit::AddVisits(win::HostPathOf(p.FullFolder + (family ? QStringLiteral("\\places.sqlite") : QStringLiteral("\\History"))),
                              f, testkit::ManyVisits(f, Rows(), Rows() / 2));
      profileOf[family] = i;
    }
    ok = ok && profileOf.size() == 2;
  }
};

Data& TheData() {
  static Data d;
  return d;
}

struct Result {
  double selects = 0, page = 0, ratio = 0, gap = 0;
};
std::map<std::string, Result> g_results;   // "family/view" -> medians of the pairs

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The two SELECTs the page's reader makes, every row stepped and every column taken.
double SelectsMs(const TBrowserProfile& p, bool ff) {
  return pagebench::Ms([&] {
    TWebReadDatabase db(ProfileFile(p, ff ? QStringLiteral("places.sqlite") : QStringLiteral("History")));
    // The texts as SQLite hands them out (the page keeps them so, converted when shown).
    const std::unique_ptr<TSQLiteStatement> urls = db.Db().Prepare(ff ? QStringLiteral("SELECT id, url, title FROM moz_places")
                                                                      : QStringLiteral("SELECT id, url, title FROM urls"));
    while (urls->Step()) {
      benchmark::DoNotOptimize(urls->ColumnInt64(0));
      benchmark::DoNotOptimize(urls->ColumnUtf8(1));
      benchmark::DoNotOptimize(urls->ColumnUtf8(2));
    }
    TSQLiteTable visits = db.Db().GetTable(
        ff ? QStringLiteral("SELECT id, from_visit, place_id, visit_date, visit_type, source FROM moz_historyvisits")
           : QStringLiteral("SELECT id, url, visit_time, from_visit, transition, visit_duration, opener_visit FROM visits ORDER BY visit_time"));
    for (; !visits.Eof(); visits.Next())
      for (int c = 0; c < (ff ? 6 : 7); ++c)
        benchmark::DoNotOptimize(visits.FieldAsInteger(c));
  });
}

// Pairs of the SELECTs alone and the page's refresh of the profile, list (0) or tree (1),
// one after the other in each iteration, so that the machine's load falls on both alike. The
// refresh is timed until its rows are laid out and painted; a 1 ms timer measures the longest
// gap between two turns of the event loop meanwhile.
void BM_SelectsAndPage(benchmark::State& state) {
  Data& d = TheData();
  if (!d.ok)
    return state.SkipWithError("the data could not be built");
  const bool ff = state.range(0) != 0, tree = state.range(1) != 0;
  const TBrowserProfile& profile = d.profiles->Profiles[d.profileOf[int(ff)]];
  TForm_WebVisits page(nullptr, d.profiles.get());
  page.resize(1000, 640);
  page.show();
  for (int i = 0; i < page.ComboBox_MultiUser->count(); ++i)
    if (page.ComboBox_MultiUser->itemData(i).toInt() == d.profileOf[int(ff)]) {
      const QSignalBlocker block(page.ComboBox_MultiUser);
      page.ComboBox_MultiUser->setCurrentIndex(i);
    }
  if (tree) {
    const QSignalBlocker block(page.MenuItem_Filter_Tree);
    page.MenuItem_Filter_Tree->setChecked(true);
  }
  // The starter's first read out of the way.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 400 || page.IsBusy())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  std::vector<double> selects, pages, ratios;
  double longest = 0;
  bool selectsFirst = true;   // which of the pair goes first changes every time
  for (auto _ : state) {
    if (selectsFirst)
      selects.push_back(SelectsMs(profile, ff));
    double ms = 0;
    longest = std::max(longest, pagebench::LongestGap([&] {
      ms = pagebench::Ms([&] {
        page.MenuItem_RefreshClick();
        page.Tree->UpdateLayout();
        page.Tree->viewport()->repaint();
      });
    }));
    if (!selectsFirst)
      selects.push_back(SelectsMs(profile, ff));
    selectsFirst = !selectsFirst;
    pages.push_back(ms);
    ratios.push_back(ms / selects.back());
  }
  Result& r = g_results[std::string(ff ? "firefox/" : "chromium/") + (tree ? "tree" : "list")];
  r = {Median(selects), Median(pages), Median(ratios), longest};
  state.counters["selects_ms"] = r.selects;
  state.counters["page_ms"] = r.page;
  state.counters["ratio"] = r.ratio;
  state.counters["longest_gap_ms"] = longest;
  state.counters["rows"] = double(page.Tree->Store().TotalCount());
}
BENCHMARK(BM_SelectsAndPage)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return pagebench::RunWithWidgets(argc, argv, [] {
    using pagebench::Flag;
    for (const auto& [key, r] : g_results)
      std::printf("%s: page %.0f ms = %.2fx the SELECTs' %.0f ms, median of pairs (goal 1.3x: %s); longest gap %.0f ms (goal 100: %s)\n",
                  key.c_str(), r.page, r.ratio, r.selects, Flag(r.ratio <= 1.3), r.gap, Flag(r.gap <= 100));
  });
}
