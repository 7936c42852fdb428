// The item tree at a million nodes: filling, sorting, laying out the view and painting it.
#include "frame/lib/ui/VTree_Kram.h"
#include "platform/ui/vtree_view.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

// A record shaped like the pages' records: a few texts and numbers.
struct BenchRecord {
  QString Name;
  QString Path;
  qint64 Size;
  qint32 Kind;
};

constexpr int kNodes = 1'000'000;

void Fill(VTreeStore& s, int count) {
  VTreeUpdate u(s);
  for (int i = 0; i < count; ++i) {
    VNode n = s.AddChild();
    BenchRecord* r = s.GetNodeData<BenchRecord>(n);
    // Sizes and names in scrambled order so that sorting has work to do.
    const quint32 k = quint32(i) * 2654435761u;
    r->Size = qint64(k % 1000003);
    r->Name = QString::number(k, 36);
    s.SetCheckType(n, TCheckType::ctCheckBox);
    s.WriteCheckState(n, TCheckState::csCheckedNormal);
  }
}

int Compare(const VTreeStore& s, VNode a, VNode b, int column) {
  const BenchRecord* x = s.GetNodeData<BenchRecord>(a);
  const BenchRecord* y = s.GetNodeData<BenchRecord>(b);
  return column == 1 ? CompareInt64s(x->Size, y->Size) : CompareTextsNoCase(x->Name, y->Name);
}

void BM_Fill(benchmark::State& state) {
  for (auto _ : state) {
    VTreeStore s(VRecordType::Of<BenchRecord>());
    Fill(s, kNodes);
    benchmark::DoNotOptimize(s.TotalCount());
  }
  state.counters["bytes_per_node_beyond_record"] = double(VTreeStore::NodeOverhead());
  state.counters["record_bytes"] = double(sizeof(BenchRecord));
}

void BM_FillAndSortBySize(benchmark::State& state) {
  for (auto _ : state) {
    VTreeStore s(VRecordType::Of<BenchRecord>());
    Fill(s, kNodes);
    s.OnCompareNodes = Compare;
    s.SortTree(1, TSortDirection::sdAscending);
    benchmark::DoNotOptimize(s.GetFirst());
  }
}

void BM_SortByText(benchmark::State& state) {
  VTreeStore s(VRecordType::Of<BenchRecord>());
  Fill(s, kNodes);
  s.OnCompareNodes = Compare;
  bool desc = false;
  for (auto _ : state) {
    s.SortTree(0, desc ? TSortDirection::sdDescending : TSortDirection::sdAscending);
    desc = !desc;
  }
}

void BM_CountChecked(benchmark::State& state) {
  VTreeStore s(VRecordType::Of<BenchRecord>());
  Fill(s, kNodes);
  for (auto _ : state)
    benchmark::DoNotOptimize(CountCheckedNodes(s));
}

// The view lays out its rows once per change and then paints only the rows on screen.
void BM_ViewLayoutAndPaint(benchmark::State& state) {
  TVirtualDrawTree tree;
  tree.Store().SetRecordType<BenchRecord>();
  tree.Store().SetColumns({VColumn{QStringLiteral("Name"), 200}, VColumn{QStringLiteral("Size"), 100}});
  tree.Model().OnGetText = [](const VTreeStore& s, VNode n, int column) {
    const BenchRecord* r = s.GetNodeData<BenchRecord>(n);
    return column == 1 ? QString::number(r->Size) : r->Name;
  };
  tree.resize(800, 600);
  Fill(tree.Store(), kNodes);
  tree.show();
  QApplication::processEvents();
  for (auto _ : state) {
    tree.Store().SetNodeHeight(tree.Store().GetFirst(), tree.Store().NodeHeight(tree.Store().GetFirst()) == 18 ? 20 : 18);
    tree.UpdateLayout();
    tree.verticalScrollBar()->setValue(tree.verticalScrollBar()->maximum() / 2);
    tree.viewport()->repaint();
  }
}

void BM_ViewPaintOnly(benchmark::State& state) {
  TVirtualDrawTree tree;
  tree.Store().SetRecordType<BenchRecord>();
  tree.Store().SetColumns({VColumn{QStringLiteral("Name"), 200}, VColumn{QStringLiteral("Size"), 100}});
  tree.Model().OnGetText = [](const VTreeStore& s, VNode n, int) { return s.GetNodeData<BenchRecord>(n)->Name; };
  tree.resize(800, 600);
  Fill(tree.Store(), kNodes);
  tree.show();
  QApplication::processEvents();
  tree.UpdateLayout();
  int step = 0;
  for (auto _ : state) {
    tree.verticalScrollBar()->setValue((step++ * 7919 * 18) % tree.verticalScrollBar()->maximum());
    tree.viewport()->repaint();
  }
}

}  // namespace

BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAndSortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewLayoutAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewPaintOnly)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
