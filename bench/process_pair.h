#pragma once
// What the benches that time whole processes side by side share: one timed run of a program
// with its output, and the median of a side's runs.
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace pagebench {

struct ProcessRun {
  double seconds = -1;   // -1: it failed or did not end in half an hour
  QString out;
};

inline ProcessRun TimeProcess(const QString& program, const QStringList& args) {
  QProcess p;
  QElapsedTimer clock;
  clock.start();
  p.start(program, args);
  if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return {};
  const double seconds = clock.nsecsElapsed() / 1e9;
  return {seconds, QString::fromUtf8(p.readAllStandardOutput())};
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace pagebench
