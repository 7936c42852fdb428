#pragma once
// A long run of a page (search, delete, restore, wipe, scan): the page reports busy while the
// scope lives (the window neither closes nor switches away), and its work goes through the
// pumped worker and slices of frame/lib/PumpedWorker.h.
//
//   TPageRun run(this);                                   // STOP_NOW cleared, page busy
//   const TWorkerOutcome o = run.Work([&] { engine.Search(); }, engine.HandOverHooks());
//   if (o.Closing) return;                                // the window is going: touch nothing
#include "frame/lib/PumpedWorker.h"
#include "frame/lib/ui/PageHost.h"

class TPageRun final {
 public:
  enum class TStop : bool { Clear, Keep };
  // `stop` Keep: the page cleared STOP_NOW itself earlier (a Stop pressed since then counts).
  explicit TPageRun(TModulePage* page, TStop stop = TStop::Clear);
  TPageRun(const TPageRun&) = delete;
  TPageRun& operator=(const TPageRun&) = delete;

  // RunPumpedWorker inside the scope.
  TWorkerOutcome Work(const std::function<void()>& body, const TPumpedWorkerHooks& hooks = {});
  // RunInSlices inside the scope; false when the program began closing.
  [[nodiscard]] bool Slices(const std::function<bool(std::chrono::steady_clock::time_point)>& step);

  static bool Closing() { return PROGRAM_IS_CLOSING; }
  static bool Stopped() { return STOP_NOW; }
  // The stop an engine's read asks in its loops: Stop pressed or the window closing.
  static bool StopAsked() { return Stopped() || Closing(); }

 private:
  TPageBusy busy_;
};

// The main window's navigation locked while the scope lives; released also when the program
// began closing meanwhile, since the deferred close waits for it. Locks nest (main thread
// only): a page's run inside a longer one leaves the navigation locked, the last lock frees it.
class TNavigationLock final {
 public:
  TNavigationLock();
  ~TNavigationLock();
  TNavigationLock(const TNavigationLock&) = delete;
  TNavigationLock& operator=(const TNavigationLock&) = delete;
  // How many locks live now.
  static int Held();
};

// A page's own running flag, set while the scope lives.
class TRunningFlag final {
 public:
  explicit TRunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TRunningFlag() { flag_ = false; }
  TRunningFlag(const TRunningFlag&) = delete;
  TRunningFlag& operator=(const TRunningFlag&) = delete;

 private:
  bool& flag_;
};
