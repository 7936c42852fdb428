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

 private:
  TPageBusy busy_;
};
