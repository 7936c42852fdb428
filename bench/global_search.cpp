// The global search over a large internet-trace store (300,000 file items) against a plain loop
// over the same records doing the same upper-cased comparisons.
#include "browsers/nogui_IC2_types.h"
#include "search/nogui_GlobalSearch.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

constexpr int kItems = 300'000;

VTreeStore& Store() {
  static VTreeStore* s = [] {
    auto* t = new VTreeStore;
    t->SetRecordType<TInternetCleaner2NodeData>();
    const VTreeUpdate u(*t);
    for (int i = 0; i < kItems; ++i) {
      auto* d = t->GetNodeData<TInternetCleaner2NodeData>(t->AddChild({}));
      d->Browser = TBrowserType(i % 7);
      d->SetFile(QStringLiteral("C:\\Users\\User%1\\AppData\\Local\\Cache\\Entry_%2.bin").arg(i % 3).arg(i));
      if (i % 50 == 0)
        d->SetSite(QStringLiteral("www.example%1.org").arg(i));
    }
    return t;
  }();
  return *s;
}

const QString kText = QStringLiteral("EXAMPLE");

void BM_GlobalSearchCollect(benchmark::State& state) {
  const VTreeStore& s = Store();
  for (auto _ : state) {
    std::vector<TGlobalSearchHit> hits;
    VNode cursor;
    while (GlobalSearch_CollectSlice(TGlobalSearchSource::IC, s, cursor, kText, hits,
                                     std::chrono::steady_clock::time_point::max())) {
    }
    benchmark::DoNotOptimize(hits.size());
  }
}

void BM_PlainLoop(benchmark::State& state) {
  const VTreeStore& s = Store();
  for (auto _ : state) {
    int found = 0;
    for (VNode n = s.GetFirst(); n; n = s.GetNext(n)) {
      const auto* d = s.GetNodeData<TInternetCleaner2NodeData>(n);
      const QString file = d->FullFileName();
      for (const QString* f : {&d->Name, &d->PathText, &file, &d->Site()})
        if (f->toUpper().contains(kText))
          ++found;
    }
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_GlobalSearchCollect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
