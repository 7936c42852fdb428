// The start page's first scan and dashboard. Prints:
//   on the demo system: the first scan against the nine pages' own scans run alone (goal
//   <= 1.1), and the time from the start to the painted dashboard, by step;
//   on the large browser data (QX_BENCH_CACHE_FILES and QX_BENCH_ROWS scale it down):
//   Repaint_All (goal <= 30 ms), the count-cache walks a repaint caused (goal 0), and the
//   longest gap of the event loop outside the pages' own steps (goal <= 100 ms).
#include "bench/ic_bigdata.h"
#include "bench/page_bench.h"
#include "browsers/ui/FormIC.h"
#include "frame/DashboardPages.h"
#include "frame/Form_Start.h"
#include "frame/PageRegistry.h"
#include "frame/Unit1.h"
#include "frame/lib/InetLibrary.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/nogui_MultiUser.h"
#include "frame/lib/tosk_REG.h"
#include "frame/lib/tosk_apptools2.h"
#include "platform/ui/fonts.h"
#include "platform/win/debugout.h"
#include "platform/win/machine.h"
#include "platform/win/registry.h"
#include "testkit/demo_system.h"
#include "testkit/inet_recorder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

void UseCopy(const QString& pristine, const QString& root) {
  win::RegCloseAll();
  win::SetMachine({});
  QDir(root).removeRecursively();
  QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine, root});
  win::SetMachine(win::MachineForFolder(root, {}, QStringLiteral("Alex")));
  const QString app = AppDir;
  InitAppTools2();
  Reg_Initialize();
  BuildUserList();
  AppDir = app;
  ConsoleUserSid = testkit::DemoAccounts().first().sid;
}

// The event loop's longest pause, split by whether the start page's status text stayed (inside
// a page's own step) or changed (the start page's own work between steps).
struct GapMeter {
  QTimer timer;
  QElapsedTimer since;
  qint64 inside = 0, outside = 0;
  QString last;
  explicit GapMeter(QPointer<TForm_QX_Start>& page) {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this, &page] {
      const qint64 gap = since.restart();
      const QString now = page ? page->Label_Animation->text() : QString();
      (now == last ? inside : outside) = std::max(now == last ? inside : outside, gap);
      last = now;
    });
    since.start();
    timer.start();
  }
};

struct ScanResult {
  qint64 total = 0;
  QStringList steps;
  qint64 gapInside = 0, gapOutside = 0;
  double repaintMs = 0, repaintMax = 0;
  int walks = -1;
};

ScanResult FirstScan(bool repaints) {
  ScanResult r;
  win::DebugCapture debug;
  TForm_ZV7 window;
  window.Perform_EveryThingAfterOnCreate();
  window.resize(1500 + kBreadNaviWidth, 1000 + kTitleBarHeight);
  window.show();
  QElapsedTimer t;
  t.start();
  window.BreadNaviClick(1);
  QPointer<TForm_QX_Start> page = qobject_cast<TForm_QX_Start*>(window.CurrentModuleForm());
  GapMeter gaps(page);
  while (page && !page->FIRST_SCAN_DONE)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  page->repaint();
  r.total = t.elapsed();
  r.gapInside = gaps.inside;
  r.gapOutside = gaps.outside;
  for (const QString& line : debug.lines())
    if (line.startsWith(QStringLiteral("----- ")))
      r.steps << line;
  if (repaints) {
    auto ic = LoadedPageOf<TForm_IC>(QStringLiteral("TForm_IC"));
    const int walks = ic ? ic->CountWalks() : 0;
    constexpr int kRuns = 10;
    for (int i = 0; i < kRuns; ++i) {
      QElapsedTimer one;
      one.start();
      page->Repaint_All();
      const double ms = one.nsecsElapsed() / 1e6;
      r.repaintMs += ms / kRuns;
      r.repaintMax = std::max(r.repaintMax, ms);
    }
    r.walks = ic ? ic->CountWalks() - walks : -1;
  }
  window.close();
  return r;
}

// Each page's own scan alone: created without the window, its starter's handler called.
qint64 PagesAlone() {
  qint64 sum = 0;
  for (const auto& s : TForm_QX_Start::Steps()) {
    const TPageRegistration* reg = PageRegistration(s.Number);
    if (!reg)
      continue;
    QElapsedTimer t;
    t.start();
    std::unique_ptr<TModulePage> page(reg->create());
    page->SetFormClass(QLatin1String(s.FormClass));
    if (auto source = DashboardSourceOf(page.get()); source && s.Starter)
      source->RunScan();
    sum += t.elapsed();
    std::printf("  alone %-20s %6lld ms\n", s.FormClass, static_cast<long long>(t.elapsed()));
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  pagebench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  if (!LoadSubstituteFonts())
    return 1;
  AppDir = QStringLiteral(QX_SOURCE_DIR);
  SkinFolder = AppDir + QStringLiteral("/skins/default");
  LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), QStringLiteral("en-us"));
  RegisterAllPages();
  Inet_Replace(std::make_unique<TInetRecorder>());
  QTemporaryDir dir;
  const QString pristine = dir.path() + QStringLiteral("/demo");
  const QString root = dir.path() + QStringLiteral("/c");
  QDir().mkpath(pristine);
  QString error;
  if (!testkit::BuildDemoSystem(pristine, {}, &error)) {
    std::fprintf(stderr, "cannot build the demo system: %s\n", qPrintable(error));
    return 1;
  }
  UseCopy(pristine, root);
  const qint64 alone = PagesAlone();
  UseCopy(pristine, root);
  const ScanResult demo = FirstScan(false);
  const double ratio = alone ? double(demo.total) / double(alone) : 0.0;
  std::printf("demo system: first scan to the painted dashboard %lld ms, pages alone %lld ms, ratio %.2f %s\n",
              static_cast<long long>(demo.total), static_cast<long long>(alone), ratio,
              pagebench::Goal("<= 1.1", alone > 0 && ratio <= 1.1).c_str());
  for (const QString& line : demo.steps)
    std::printf("  %s\n", qPrintable(line));

  const QString big = dir.path() + QStringLiteral("/big");
  QDir().mkpath(big);
  if (!icbench::BuildBigData(big, nullptr, &error)) {
    std::fprintf(stderr, "cannot build the browser data: %s\n", qPrintable(error));
    return 1;
  }
  UseCopy(big, root);
  const ScanResult large = FirstScan(true);
  using pagebench::Goal;
  std::printf("large data: first scan %lld ms; Repaint_All mean %.1f ms, worst %.1f ms %s; "
              "count walks by the repaints %d %s; longest gap outside the pages' steps %lld ms %s, inside %lld ms\n",
              static_cast<long long>(large.total), large.repaintMs, large.repaintMax,
              Goal("<= 30 ms, the worst", large.repaintMax <= 30).c_str(), large.walks, Goal("0", large.walks == 0).c_str(),
              static_cast<long long>(large.gapOutside), Goal("<= 100 ms", large.gapOutside <= 100).c_str(),
              static_cast<long long>(large.gapInside));
  for (const QString& line : large.steps)
    std::printf("  %s\n", qPrintable(line));
  Inet_Replace(nullptr);
  return 0;
}
