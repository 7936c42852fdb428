#include "frame/lib/PumpedWorker.h"

#include "platform/win/debugout.h"

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr std::chrono::milliseconds kPumpTurn{20};

// What the main thread of a run waits on: the worker's end, or a hand-over it was woken for.
struct TPumpSignal {
  std::mutex Lock;
  std::condition_variable Signal;
  std::atomic<bool> Done{false};
  std::atomic<bool> Woken{false};
};
thread_local TPumpSignal* t_pump = nullptr;   // on a worker: its run's

struct TWaitWork {
  QPointer<QObject> Context;
  std::function<void()> Work;
};
std::vector<TWaitWork>& WaitWork() {   // main thread only
  static std::vector<TWaitWork> work;
  return work;
}

void RunWaitWork() {
  if (WaitWork().empty() || !OnMainThread())
    return;
  std::vector<TWaitWork> now;
  now.swap(WaitWork());
  for (TWaitWork& w : now) {
    if (!w.Context)
      continue;
    // Work done ahead is not the run's: a failure in it must not end the run.
    try {
      w.Work();
    } catch (const std::exception& e) {
      win::DebugLine(QStringLiteral("***Work in a worker's wait failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
      win::DebugLine(QStringLiteral("***Work in a worker's wait failed"));
    }
  }
}
}  // namespace

void RunInAWorkersWait(QObject* context, std::function<void()> work) {
  if (context && work && OnMainThread())
    WaitWork().push_back({context, std::move(work)});
}

void WakePumpedWorkerOwner() {
  if (!t_pump)
    return;
  {
    std::lock_guard lock(t_pump->Lock);
    t_pump->Woken = true;
  }
  t_pump->Signal.notify_all();
}

TWorkerOutcome RunPumpedWorker(const std::function<void()>& body, const TPumpedWorkerHooks& hooks) {
  TWorkerOutcome outcome;
  TPumpSignal pump;
  std::thread worker([&] {
    t_pump = &pump;
    try {
      body();
    } catch (const std::exception& e) {
      outcome.Failed = true;
      outcome.Failure = QString::fromUtf8(e.what());
    } catch (...) {
      outcome.Failed = true;
      outcome.Failure = QStringLiteral("unknown failure");
    }
    if (hooks.Flush)
      hooks.Flush();
    t_pump = nullptr;
    {
      std::lock_guard lock(pump.Lock);
      pump.Done = true;
    }
    pump.Signal.notify_all();
  });
  // The loop ends once the worker is done and its last records are applied.
  try {
    for (;;) {
      const bool finished = pump.Done;   // read first: once done, everything the worker made is queued
      ProcessEventsOnMainThread(kPumpTurn);
      if (!finished)
        RunWaitWork();
      pump.Woken = false;   // a hand-over from now on ends the wait below
      const bool more = hooks.Drain && hooks.Drain(std::chrono::steady_clock::now() + kHandOverSlice);
      if (finished && !more)
        break;
      // A short body ends the wait at once, not a whole turn later; so does a hand-over.
      if (!more && !pump.Done) {
        std::unique_lock lock(pump.Lock);
        pump.Signal.wait_for(lock, kPumpTurn, [&] { return pump.Done || pump.Woken; });
      }
    }
  } catch (...) {
    // A throw on this thread (an event handler, the drain) leaves once the worker has ended:
    // the body is asked to stop, and the loop turns meanwhile for what it waits on here.
    STOP_NOW = true;
    while (!pump.Done) {
      try {
        ProcessEventsOnMainThread(kPumpTurn);
      } catch (...) {
      }
      std::unique_lock lock(pump.Lock);
      pump.Signal.wait_for(lock, kPumpTurn, [&] { return bool(pump.Done); });
    }
    worker.join();
    throw;
  }
  worker.join();
  if (outcome.Failed)
    win::DebugLine(QStringLiteral("***Worker ended by a failure: ") + outcome.Failure);
  outcome.Stopped = STOP_NOW;
  outcome.Closing = PROGRAM_IS_CLOSING;
  return outcome;
}

bool RunInSlices(const std::function<bool(std::chrono::steady_clock::time_point)>& step,
                 std::chrono::milliseconds slice) {
  for (;;) {
    const bool more = step(std::chrono::steady_clock::now() + slice);
    if (PROGRAM_IS_CLOSING)
      return false;
    if (!more)
      return true;
    ProcessEventsOnMainThread();
    if (PROGRAM_IS_CLOSING)
      return false;
  }
}
