#pragma once
// What the benchmarks share: wall time of a piece of work, the longest gap of the event loop
// while it runs (up to its end, not only to the last timer tick), best, mean and worst of the
// runs, data that is not all zeros, the goal line, and the program's set-up for widget pages.
//
// A goal line ends in "(goal <= 1.2: met)" or "(goal <= 1.2: MISSED)"; bench/run collects
// every such line into its table.
#include "bench/goal.h"
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace pagebench {

inline double Ms(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The longest pause between two ticks of a timer while the work goes on, the stretch after
// the last tick included (a stall at the end is a gap as well).
struct GapMeter {
  QTimer timer;
  QElapsedTimer since;
  qint64 longest = 0;
  explicit GapMeter(int intervalMs = 5) {
    timer.setInterval(intervalMs);
    QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, since.restart()); });
  }
  void Start() {
    longest = 0;
    since.start();
    timer.start();
  }
  qint64 Stop() {
    timer.stop();
    longest = std::max(longest, since.elapsed());
    return longest;
  }
};

// The longest time between two turns of the event loop while `work` runs (a 1 ms timer).
inline double LongestGap(const std::function<void()>& work) {
  GapMeter gap(1);
  gap.Start();
  work();
  return double(gap.Stop());
}

struct Stat {
  double best = 1e300, worst = 0, sum = 0;
  int runs = 0;
  void Add(double v) {
    best = std::min(best, v);
    worst = std::max(worst, v);
    sum += v;
    ++runs;
  }
  double Mean() const { return runs ? sum / runs : 0; }
};

// `size` bytes of random data (allocated blocks would hold nothing to overwrite).
inline bool WriteData(const QString& path, std::int64_t size) {
  static const QByteArray chunk = [] {
    QByteArray b(1 << 20, '\0');
    std::mt19937 gen(42);
    for (char& c : b)
      c = char(gen());
    return b;
  }();
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  for (std::int64_t at = 0; at < size;) {
    const qint64 n = std::min<std::int64_t>(chunk.size(), size - at);
    if (f.write(chunk.constData(), n) != n)
      return false;
    at += n;
  }
  return true;
}

// Before the QApplication: offscreen unless the caller chose a platform.
inline void OffscreenUnlessSet() {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty())
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
}

// After it: the program's tools, skins and English texts from the source tree.
inline void UseSourceTree() {
  InitAppTools2();
  AppDir = QStringLiteral(QX_SOURCE_DIR);
  SkinFolder = AppDir + QStringLiteral("/skins/default");
  LOAD_INTERNAL_ONLY(AppDir + QStringLiteral("/translation"), QStringLiteral("en-us"));
}

// The benchmarks the command line names (all without a filter).
inline void RunBenchmarks(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

// Runs the registered benchmarks with widgets (offscreen unless a platform is set), then `report`.
inline int RunWithWidgets(int argc, char** argv, const std::function<void()>& report) {
  OffscreenUnlessSet();
  QApplication app(argc, argv);
  RunBenchmarks(&argc, argv);
  report();
  return 0;
}

}  // namespace pagebench

// The name the page benchmarks used first.
namespace benchpage = pagebench;
