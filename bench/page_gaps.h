#pragma once
// What the page benchmarks share: the longest pause of the event loop while a page works, best,
// mean and worst of the runs, and the program's set-up from the source tree.
#include "frame/lib/ProjectMessages.h"
#include "frame/lib/global.h"
#include "frame/lib/tosk_apptools2.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace benchpage {

// The longest pause between two ticks of a 5 ms timer while `run` goes on.
struct GapMeter {
  QTimer timer;
  QElapsedTimer since;
  qint64 longest = 0;
  GapMeter() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] { longest = std::max(longest, since.restart()); });
  }
  void Start() {
    longest = 0;
    since.start();
    timer.start();
  }
  qint64 Stop() {
    timer.stop();
    return longest;
  }
};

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

}  // namespace benchpage
