// The privacy settings page on the stock Windows 10 demo system. Prints, best and mean of the
// runs:
//   creating the page with its first read (goal <= 300 ms)
//   the page's read / the same values read through the registry layer alone (goal <= 2)
//   an apply without change, its note answered at once (goal <= 50 ms)
#include "bench/goal.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/stripeskins.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "frame/lib/ui/FormYesNo.h"
#include "frame/lib/ui/ToskButton2.h"
#include "platform/win/machine.h"
#include "platform/win/regexport.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "tools/nogui_PrivacyTable.h"
#include "tools/nogui_Tasks.h"
#include "tools/ui/FormKDWin10.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

struct Figure {
  double first = 0;
  double best = std::numeric_limits<double>::max();
  double sum = 0;
  int runs = 0;
  void Add(double ms) {
    if (!runs)
      first = ms;
    best = std::min(best, ms);
    sum += ms;
    ++runs;
  }
  double Mean() const { return runs ? sum / runs : 0; }
};

Figure g_create, g_pageRead, g_layerRead, g_apply;

const QString kServices = QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\");

// Every value the table reads, read once through the registry routines (and the task store).
void ReadThroughLayer() {
  for (const TPrivacyRow& row : PrivacyRows()) {
    HKEY root = row.currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    QString key = QString::fromUtf16(row.key);
    if (row.currentUser)
      MapCurrentUserRoot(root, key);
    const QString value = QString::fromUtf16(row.value);
    switch (row.rule) {
      case TPrivacyRule::TextEq:
      case TPrivacyRule::TextNe:
      case TPrivacyRule::TextExact:
        benchmark::DoNotOptimize(Reg_ReadString(root, key, value));
        break;
      case TPrivacyRule::ServiceDisabled:
      case TPrivacyRule::TelemetryServices:
        benchmark::DoNotOptimize(Reg_ReadInteger(HKEY_LOCAL_MACHINE, kServices + key, QStringLiteral("Start")));
        break;
      case TPrivacyRule::KeyExists:
        benchmark::DoNotOptimize(Reg_KeyExists(root, key));
        break;
      case TPrivacyRule::Task: {
        TTasks tasks;
        bool enabled = false;
        benchmark::DoNotOptimize(tasks.GetTaskStatus(key, enabled));
        break;
      }
      case TPrivacyRule::ByteMissingOrEq:
        benchmark::DoNotOptimize(Reg_ReadBinaryToBuffer(root, key, value));
        break;
      case TPrivacyRule::Report:
        benchmark::DoNotOptimize(Reg_ReadInteger(root, key, QStringLiteral("DoReport")));
        benchmark::DoNotOptimize(Reg_ReadInteger(root, key, QStringLiteral("ShowUI")));
        break;
      default:
        benchmark::DoNotOptimize(Reg_ReadInteger(root, key, value));
        break;
    }
  }
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

void BM_CreatePage(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    auto page = std::make_unique<TForm_KDWin10>();
    g_create.Add(Ms(t));
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
}

void BM_PageReadAgainstLayer(benchmark::State& state) {
  TForm_KDWin10 page;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    page.GET_INFOS(false);
    g_pageRead.Add(Ms(t));
    t.restart();
    ReadThroughLayer();
    g_layerRead.Add(Ms(t));
  }
}

void BM_ApplyWithoutChange(benchmark::State& state) {
  TForm_KDWin10 page;
  SetBoxDriver([](TForm_YesNo& box) { box.Button_Ok->Click(); });
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    page.ToskButton_Apply->Click();
    g_apply.Add(Ms(t));
  }
  SetBoxDriver(nullptr);
}

BENCHMARK(BM_CreatePage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_PageReadAgainstLayer)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_ApplyWithoutChange)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  QTemporaryDir demo, program;
  if (!testkit::BuildDemoSystem(demo.path())) {
    std::fprintf(stderr, "cannot build the demo system\n");
    return 1;
  }
  win::SetMachine(win::MachineForFolder(demo.path(), {}, QStringLiteral("Alex")));
  InitAppTools2();
  Reg_Initialize();
  BuildUserList();
  win::RegisterRegExe();
  AppDir = program.path();
  const QString source = QStringLiteral(QX_SOURCE_DIR);
  SkinFolder = source + QStringLiteral("/skins/default");
  LOAD_INTERNAL_ONLY(source + QStringLiteral("/translation"), QStringLiteral("en-us"));
  StripeSkinner_CreateInstance();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using pagebench::Goal;
  std::printf("create with first read: first (hives opened) %.1f ms, best %.1f ms, mean %.1f ms %s\n", g_create.first,
              g_create.best, g_create.Mean(), Goal("<= 300 ms, the first", g_create.first <= 300).c_str());
  const double readRatio = g_pageRead.Mean() / g_layerRead.Mean();
  std::printf("read: page best %.2f ms mean %.2f ms; registry layer alone best %.2f ms mean %.2f ms; ratio of best "
              "%.2f, of mean %.2f %s\n",
              g_pageRead.best, g_pageRead.Mean(), g_layerRead.best, g_layerRead.Mean(), g_pageRead.best / g_layerRead.best,
              readRatio, Goal("<= 2", readRatio <= 2).c_str());
  std::printf("apply without change: best %.2f ms mean %.2f ms %s\n", g_apply.best, g_apply.Mean(),
              Goal("<= 50 ms", g_apply.Mean() <= 50).c_str());
  win::RegShutdown();
  return 0;
}
