// The page kit's run pieces: the hand-over queue between a worker and the main thread, the
// pumped worker and the main-thread slices.
#include "frame/lib/HandOver.h"
#include "frame/lib/PumpedWorker.h"
#include "platform/win/debugout.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct Rec {
  int Value = 0;
  std::thread::id PostedOn;
};

class KitRun : public ::testing::Test {
 protected:
  void SetUp() override {
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
  }
  void TearDown() override {
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
  }
};

TEST_F(KitRun, HandOverKeepsOrderAcrossSlicesAndLateRecords) {
  THandOverQueue<Rec> q;
  std::thread worker([&] {
    for (int i = 0; i < 3000; ++i)
      q.Post(Rec{i, std::this_thread::get_id()});
    q.Flush();
  });
  worker.join();
  std::vector<int> seen;
  auto apply = [&](Rec& r) { seen.push_back(r.Value); };
  // A deadline already past: one clock check's worth (256) goes, the rest stays in front.
  EXPECT_TRUE(q.Drain(apply, std::chrono::steady_clock::now()));
  EXPECT_EQ(seen.size(), 256u);
  std::thread late([&] {
    q.Post(Rec{-1, std::this_thread::get_id()});
    q.Flush();
  });
  late.join();
  while (q.Drain(apply, std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
  }
  ASSERT_EQ(seen.size(), 3001u);
  for (int i = 0; i < 3000; ++i)
    ASSERT_EQ(seen[size_t(i)], i);
  EXPECT_EQ(seen.back(), -1);
  EXPECT_EQ(q.Pending(), 0u);
  EXPECT_EQ(q.DrainAll(apply), 0u);
}

TEST_F(KitRun, HandOverBatchesGoOverBySizeOrAge) {
  THandOverQueue<Rec> q;
  std::thread worker([&] {
    for (std::size_t i = 0; i + 1 < THandOverQueue<Rec>::kBatch; ++i)
      q.Post(Rec{});
    EXPECT_EQ(q.Pending(), 0u);   // still the worker's batch
    q.Post(Rec{});
    EXPECT_EQ(q.Pending(), THandOverQueue<Rec>::kBatch);
    q.Post(Rec{});
    std::this_thread::sleep_for(THandOverQueue<Rec>::kBatchAge + std::chrono::milliseconds(5));
    q.Post(Rec{});   // the old batch goes over with it
    EXPECT_EQ(q.Pending(), THandOverQueue<Rec>::kBatch + 2);
  });
  worker.join();
}

TEST_F(KitRun, PumpedWorkerOutcomes) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool failed;
    const char* failure;
    bool stopped;
    bool closing;
  };
  const Case cases[] = {
      {"plain", [] {}, false, "", false, false},
      {"throws", [] { throw std::runtime_error("disk gone"); }, true, "disk gone", false, false},
      {"throws other", [] { throw 7; }, true, "unknown failure", false, false},
      {"stopped", [] { STOP_NOW = true; }, false, "", true, false},
      {"closing", [] { PROGRAM_IS_CLOSING = true; }, false, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STOP_NOW = false;
    PROGRAM_IS_CLOSING = false;
    THandOverQueue<Rec> q;
    int applied = 0;
    bool offMain = false;
    win::DebugCapture debug;
    const TWorkerOutcome o = RunPumpedWorker(
        [&] {
          for (int i = 0; i < 5000; ++i)
            q.Post(Rec{i, std::this_thread::get_id()});
          c.body();
        },
        HandOverHooks(q, [&](Rec& r) {
          ++applied;
          offMain = offMain || QThread::currentThread() != QCoreApplication::instance()->thread() ||
                    r.PostedOn == std::this_thread::get_id();
        }));
    // Everything posted before the body ended is applied, failure or not, on the main thread.
    EXPECT_EQ(applied, 5000);
    EXPECT_FALSE(offMain);
    EXPECT_EQ(o.Failed, c.failed);
    EXPECT_EQ(o.Failure, QString::fromLatin1(c.failure));
    EXPECT_EQ(o.Stopped, c.stopped);
    EXPECT_EQ(o.Closing, c.closing);
    EXPECT_EQ(debug.contains(QStringLiteral("***Worker ended by a failure: ")), c.failed);
  }
}

TEST_F(KitRun, PumpedWorkerTurnsTheEventLoopWhileItWaits) {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  std::atomic<bool> release{false};
  QTimer::singleShot(120, [&] { release = true; });   // only the pump can deliver it
  const TWorkerOutcome o = RunPumpedWorker([&] {
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  EXPECT_FALSE(o.Failed);
  EXPECT_GE(ticks, 5);
}

// Work given to a worker's wait runs on the main thread while the next run's body runs (the
// body here ends only once the work has run), once; a context gone by then drops its work,
// and work that throws is written down without failing the run.
TEST_F(KitRun, WorkForAWaitRunsWhileTheNextBodyRuns) {
  std::atomic<bool> ran{false};
  std::thread::id ranOn;
  auto context = std::make_unique<QObject>();
  auto gone = std::make_unique<QObject>();
  int goneRuns = 0;
  RunInAWorkersWait(context.get(), [&] {
    ranOn = std::this_thread::get_id();
    ran = true;
  });
  RunInAWorkersWait(gone.get(), [&] { ++goneRuns; });
  RunInAWorkersWait(context.get(), [] { throw std::runtime_error("ahead broke"); });
  gone.reset();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran) << "no worker waited yet";
  win::DebugCapture debug;
  const TWorkerOutcome o = RunPumpedWorker([&] {
    for (int i = 0; i < 5000 && !ran; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(goneRuns, 0);
  EXPECT_FALSE(o.Failed);
  EXPECT_TRUE(debug.contains(QStringLiteral("***Work in a worker's wait failed: ahead broke")));
  // Once: the next run finds nothing left.
  ran = false;
  (void)RunPumpedWorker([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
  EXPECT_FALSE(ran);
}

// A throw on the main thread (its drain here) leaves the run only after the worker has ended:
// the body is asked to stop and is joined, never left running past its owner.
TEST_F(KitRun, PumpedWorkerEndsItsWorkerBeforeAThrowOnTheMainThreadLeaves) {
  std::atomic<bool> bodyEnded{false};
  TPumpedWorkerHooks hooks;
  hooks.Drain = [](std::chrono::steady_clock::time_point) -> bool { throw std::runtime_error("drain broke"); };
  EXPECT_THROW((void)RunPumpedWorker(
                   [&] {
                     for (int i = 0; i < 5000 && !STOP_NOW; ++i)
                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     bodyEnded = true;
                   },
                   hooks),
               std::runtime_error);
  EXPECT_TRUE(bodyEnded);
  EXPECT_TRUE(STOP_NOW);
}

TEST_F(KitRun, SlicesTurnTheLoopBetweenStepsAndStopWhenClosing) {
  struct Case {
    const char* name;
    int steps;
    int closeAfter;   // 0: never
    bool finished;
    int ran;
  };
  const Case cases[] = {{"one step", 1, 0, true, 1}, {"five steps", 5, 0, true, 5}, {"closing", 5, 2, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PROGRAM_IS_CLOSING = false;
    int ran = 0;
    int events = 0;
    int queued = 0;
    const bool finished = RunInSlices([&](std::chrono::steady_clock::time_point deadline) {
      EXPECT_GT(deadline, std::chrono::steady_clock::now());
      EXPECT_LE(deadline, std::chrono::steady_clock::now() + kHandOverSlice);
      ++ran;
      // A queued event per slice: delivered before the next slice.
      EXPECT_EQ(events, queued);
      QTimer::singleShot(0, [&] { ++events; });
      ++queued;
      if (c.closeAfter && ran == c.closeAfter)
        PROGRAM_IS_CLOSING = true;
      return ran < c.steps;
    });
    EXPECT_EQ(finished, c.finished);
    EXPECT_EQ(ran, c.ran);
    QCoreApplication::processEvents();
  }
}

}  // namespace
