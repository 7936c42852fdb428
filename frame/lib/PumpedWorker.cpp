#include "frame/lib/PumpedWorker.h"

#include "platform/win/debugout.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {
constexpr std::chrono::milliseconds kPumpTurn{20};
}  // namespace

TWorkerOutcome RunPumpedWorker(const std::function<void()>& body, const TPumpedWorkerHooks& hooks) {
  TWorkerOutcome outcome;
  std::atomic<bool> done{false};
  std::mutex doneLock;
  std::condition_variable doneSignal;
  std::thread worker([&] {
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
    {
      std::lock_guard lock(doneLock);
      done = true;
    }
    doneSignal.notify_all();
  });
  // The loop ends once the worker is done and its last records are applied.
  for (;;) {
    const bool finished = done;   // read first: once done, everything the worker made is queued
    ProcessEventsOnMainThread(kPumpTurn);
    const bool more = hooks.Drain && hooks.Drain(std::chrono::steady_clock::now() + kHandOverSlice);
    if (finished && !more)
      break;
    // A short body ends the wait at once, not a whole turn later.
    if (!more && !done) {
      std::unique_lock lock(doneLock);
      doneSignal.wait_for(lock, kPumpTurn, [&] { return done.load(); });
    }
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
