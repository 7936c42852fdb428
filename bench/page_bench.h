#pragma once
// What the page benchmarks share: wall time of a piece of work, the longest gap of the event
// loop while it runs, data that is not all zeros, the goal flag, and a main for widget pages.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <random>

namespace pagebench {

inline double Ms(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The longest time between two turns of the event loop while `work` runs (a 1 ms timer).
inline double LongestGap(const std::function<void()>& work) {
  double longest = 0;
  QElapsedTimer beat;
  beat.start();
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, double(beat.restart())); });
  tick.start();
  work();
  return std::max(longest, double(beat.elapsed()));
}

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

inline const char* Flag(bool met) { return met ? "met" : "MISSED"; }

// Runs the registered benchmarks with widgets (offscreen unless a platform is set), then `report`.
inline int RunWithWidgets(int argc, char** argv, const std::function<void()>& report) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty())
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report();
  return 0;
}

}  // namespace pagebench
