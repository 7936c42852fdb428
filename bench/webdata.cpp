// The web-sites and search-terms reads on the large browser data (three users x three
// browsers, 100,000 visits; QX_BENCH_ROWS scales it): each view against reading the same rows
// through the database wrapper alone, and the longest stall of the event loop while a page's
// rows go into its tree in slices.
#include "bench/ic_bigdata.h"
#include "browsers/nogui_WebSearch.h"
#include "browsers/nogui_WebSites.h"
#include "frame/lib/HandOver.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/sqlite/SQLiteTable3.h"
#include "platform/win/machine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

struct Data {
  QTemporaryDir dir;
  std::unique_ptr<TBrowserProfiles> profiles;
  bool ok = false;
  Data() {
    QString error;
    ok = icbench::BuildBigData(dir.path(), nullptr, &error);
    win::SetMachine(win::MachineForFolder(dir.path(), QStringLiteral("Alex"), QStringLiteral("Alex")));
    Reg_Initialize();
    InitAppTools2();
    BuildUserList();
    profiles = std::make_unique<TBrowserProfiles>(true);
  }
};

Data& TheData() {
  static Data d;
  return d;
}

// The same rows through the wrapper: urls and moz_places of every profile, read-only.
void BM_WrapperRead(benchmark::State& state) {
  Data& d = TheData();
  for (auto _ : state) {
    std::int64_t rows = 0;
    for (const TBrowserProfile& p : d.profiles->Profiles) {
      const bool ff = p.Browser == browser_FireFox;
      TWebReadDatabase db(ProfileFile(p, ff ? QStringLiteral("places.sqlite") : QStringLiteral("History")));
      if (!db.Opened())
        continue;
      TSQLiteTable t = db.Db().GetTable(ff ? QStringLiteral("SELECT id, url, title, visit_count, last_visit_date FROM moz_places")
                                           : QStringLiteral("SELECT id, url, title, visit_count, last_visit_time FROM urls"));
      for (; !t.Eof(); t.Next()) {
        benchmark::DoNotOptimize(t.FieldAsString(1));
        benchmark::DoNotOptimize(t.FieldAsString(2));
        ++rows;
      }
    }
    state.counters["rows"] = double(rows);
  }
}
BENCHMARK(BM_WrapperRead)->Unit(benchmark::kMillisecond);

void BM_WebSitesRead(benchmark::State& state) {
  Data& d = TheData();
  VTreeStore tree;
  TWebSites sites(&tree, d.profiles.get());
  for (auto _ : state) {
    const TWebSitesRead r = sites.Read(state.range(0) != 0, MultiUser_List);
    state.counters["rows"] = double(r.Rows.size());
  }
}
BENCHMARK(BM_WebSitesRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WebSearchRead(benchmark::State& state) {
  Data& d = TheData();
  VTreeStore tree;
  TWebSearch search(&tree, d.profiles.get());
  for (auto _ : state)
    state.counters["rows"] = double(search.Read(MultiUser_List).Rows.size());
}
BENCHMARK(BM_WebSearchRead)->Unit(benchmark::kMillisecond);

// Rows into the tree in slices of the hand-over's length: the longest slice is the longest
// stall of the event loop.
void BM_WebSitesFillSlices(benchmark::State& state) {
  Data& d = TheData();
  VTreeStore tree;
  TWebSites sites(&tree, d.profiles.get());
  const TWebSitesRead r = sites.Read(false, MultiUser_List);
  double longest = 0;
  for (auto _ : state) {
    tree.Clear();
    std::size_t at = 0;
    while (at < r.Rows.size()) {
      const auto start = std::chrono::steady_clock::now();
      const auto deadline = start + kHandOverSlice;
      while (at < r.Rows.size() && std::chrono::steady_clock::now() < deadline) {
        const std::size_t to = std::min(r.Rows.size(), at + 512);
        sites.Fill(r.Rows, at, to);
        at = to;
      }
      longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["longest_slice_ms"] = longest;
}
BENCHMARK(BM_WebSitesFillSlices)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
