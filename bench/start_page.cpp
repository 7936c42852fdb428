// The start page's first scan and dashboard. Prints:
//   on the demo system: the first scan against the nine pages' own scans run alone (goal
//   <= 1.1), the medians of QX_BENCH_ROUNDS rounds (5) whose two sides take turns going first.
//   Each side runs in a process of its own on a fresh copy, so that neither finds what the other
//   left in the program's caches (icons, panel pictures, laid-out texts): both build and paint
//   the main window first, then the scan side clicks the start page's entry and waits for the
//   painted dashboard, the other creates the nine pages without the window and calls their
//   starters. The first scan's steps are printed too;
#include "bench/ic_bigdata.h"
#include "bench/page_bench.h"
#include "bench/process_pair.h"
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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <cstdio>

namespace {

void Copy(const QString& pristine, const QString& root) {
  QDir(root).removeRecursively();
  QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristine, root});
}

void UseSystem(const QString& root) {
  // The last window's close left the flag set: every run after it would stop at once.
  PROGRAM_IS_CLOSING = false;
  win::RegCloseAll();
  win::SetMachine({});
  win::SetMachine(win::MachineForFolder(root, {}, QStringLiteral("Alex")));
  const QString app = AppDir;
  InitAppTools2();
  Reg_Initialize();
  BuildUserList();
  AppDir = app;
  ConsoleUserSid = testkit::DemoAccounts().first().sid;
}

void UseCopy(const QString& pristine, const QString& root) {
  win::RegCloseAll();
  win::SetMachine({});
  Copy(pristine, root);
  UseSystem(root);
}

// The event loop's longest pause, split by whether the start page's status text stayed (inside
// a page's own step) or changed (the start page's own work between steps).
struct GapMeter {
  QTimer timer;
  QElapsedTimer since;
  qint64 inside = 0, outside = 0;
  QString last;
  explicit GapMeter(std::function<QString()> status) {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this, status] {
      const qint64 gap = since.restart();
      const QString now = status();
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

// The main window built, shown and painted: its own first paint is not the start page's.
void ShowWindow(TForm_ZV7& window) {
  window.Perform_EveryThingAfterOnCreate();
  window.resize(1500 + kBreadNaviWidth, 1000 + kTitleBarHeight);
  window.show();
  for (int i = 0; i < 3; ++i)
    QApplication::processEvents();
}

ScanResult FirstScan(bool repaints) {
  ScanResult r;
  win::DebugCapture debug;
  TForm_ZV7 window;
  ShowWindow(window);
  // The meter runs from the click: the scan may run inside it, in the hosting's event turns.
  QPointer<TForm_QX_Start> page;
  const auto startPage = [&] {
    if (!page)
      page = qobject_cast<TForm_QX_Start*>(window.CurrentModuleForm());
    return page;
  };
  GapMeter gaps([&] { return startPage() ? page->Label_Animation->text() : QString(); });
  QElapsedTimer t;
  t.start();
  window.BreadNaviClick(1);
  startPage();
  while (page && !page->FIRST_SCAN_DONE)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  // The scan paints its finished dashboard before it returns; whatever is still pending is
  // painted here (a forced repaint would draw the whole page a second time).
  QApplication::processEvents();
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
qint64 PagesAlone(bool print) {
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
    if (print)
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
  // A screen the window fits on: on a lower one the first page's hosting shrinks it to the
  // screen, and the page is laid out and painted a second time.
  SetScreenMetricsSource([](const QWidget*) { return TScreenMetrics{1200, 1200}; });
  Inet_Replace(std::make_unique<TInetRecorder>());
  // One side of a round, in a process of its own: bench_start_page --side scan|alone ROOT.
  if (argc == 4 && qstrcmp(argv[1], "--side") == 0) {
    UseSystem(QString::fromLocal8Bit(argv[3]));
    const bool scan = qstrcmp(argv[2], "scan") == 0;
    qint64 ms = 0;
    if (scan) {
      const ScanResult r = FirstScan(false);
      ms = r.total;
      for (const QString& line : r.steps)
        std::printf("  %s\n", qPrintable(line));
    } else {
      TForm_ZV7 window;
      ShowWindow(window);
      ms = PagesAlone(true);
      window.close();
    }
    std::printf("side-ms %lld\n", static_cast<long long>(ms));
    Inet_Replace(nullptr);
    return 0;
  }
  QTemporaryDir dir;
  const QString pristine = dir.path() + QStringLiteral("/demo");
  const QString root = dir.path() + QStringLiteral("/c");
  QDir().mkpath(pristine);
  QString error;
  if (!testkit::BuildDemoSystem(pristine, {}, &error)) {
    std::fprintf(stderr, "cannot build the demo system: %s\n", qPrintable(error));
    return 1;
  }
  const int rounds = std::max(1, qEnvironmentVariableIsSet("QX_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("QX_BENCH_ROUNDS") : 5);
  std::vector<double> alones, scans;
  QString lastScan, lastAlone;
  for (int round = 0; round < rounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool alone = (side == 0) == (round % 2 == 0);
      Copy(pristine, root);
      QProcess child;
      child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      child.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--side"), alone ? QStringLiteral("alone") : QStringLiteral("scan"), root});
      const bool ended = child.waitForFinished(300000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
      const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
      const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("side-ms (\\d+)")).match(out);
      if (!ended || !m.hasMatch()) {
        std::fprintf(stderr, "the %s side failed: %s\n", alone ? "alone" : "scan", qPrintable(out));
        return 1;
      }
      (alone ? alones : scans).push_back(m.captured(1).toDouble());
      (alone ? lastAlone : lastScan) = out;
    }
    std::printf("  round %d: first scan %.0f ms, pages alone %.0f ms\n", round + 1, scans.back(), alones.back());
  }
  const double alone = pagebench::Median(alones), scan = pagebench::Median(scans);
  const double ratio = alone > 0 ? scan / alone : 0.0;
  std::printf("%s", qPrintable(lastAlone.section(QStringLiteral("side-ms"), 0, 0)));
  std::printf("demo system: first scan to the painted dashboard %.0f ms, pages alone %.0f ms (medians of %d), ratio %.2f %s\n",
              scan, alone, rounds, ratio, pagebench::Goal("<= 1.1", alone > 0 && ratio <= 1.1).c_str());
  std::printf("%s\n", qPrintable(lastScan.section(QStringLiteral("side-ms"), 0, 0).trimmed()));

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
