#include "frame/lib/ui/PageRun.h"

TPageRun::TPageRun(TModulePage* page, TStop stop) : busy_(page) {
  if (stop == TStop::Clear)
    STOP_NOW = false;
}

TWorkerOutcome TPageRun::Work(const std::function<void()>& body, const TPumpedWorkerHooks& hooks) {
  return RunPumpedWorker(body, hooks);
}

bool TPageRun::Slices(const std::function<bool(std::chrono::steady_clock::time_point)>& step) {
  return RunInSlices(step);
}

namespace {
int g_navigationLocks = 0;
}  // namespace

TNavigationLock::TNavigationLock() {
  if (g_navigationLocks++ == 0 && MainForm_Ref)
    MainForm_Ref->EnableDisable_Modulwechsel(false);
}

TNavigationLock::~TNavigationLock() {
  // Released while closing too: a close asked for meanwhile waits for the lock to go.
  if (--g_navigationLocks == 0 && MainForm_Ref)
    MainForm_Ref->EnableDisable_Modulwechsel(true);
}

int TNavigationLock::Held() { return g_navigationLocks; }
