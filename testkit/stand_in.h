#pragma once
// A running program under a browser's name: a copy of /bin/sleep at folder/name, started and
// left running until destroyed. Tests that start one change what every other test sees in the
// process list, so their suites end in "Alone" (they run by themselves).
#include <QProcess>
#include <QString>

namespace testkit {

class StandInProcess final {
 public:
  // With ignoreTerm the copy ignores SIGTERM (the ignored disposition survives the exec), as a
  // program does that has to be forced.
  StandInProcess(const QString& folder, const QString& name, bool ignoreTerm = false);
  ~StandInProcess();  // killed and reaped if still running
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  bool Running() const { return process_.state() == QProcess::Running; }
  // The signal that ended it, waiting up to 3 s (0 while running or after a normal exit).
  int EndedBy();

 private:
  QProcess process_;
};

}  // namespace testkit
