// The program's timer on a real event loop: period, one-shot use, slow handlers, disabling,
// and destruction (also from inside its own handler). Tolerances are generous: only the rules
// are checked, not the scheduler's precision.
#include "frame/lib/ToskThreadTimer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Pumps events until `done` or `ms` have passed.
template <typename Done>
void PumpUntil(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms)
    QTest::qWait(5);
}

TEST(ToskThreadTimer, EnabledAtCreationFiresAboutOneIntervalLater) {
  QElapsedTimer clock;
  clock.start();
  TToskThreadTimer timer;
  timer.SetInterval(200);
  qint64 firedAt = -1;
  timer.OnTimer = [&](QObject* sender) {
    EXPECT_EQ(sender, &timer);
    timer.SetEnabled(false);
    firedAt = clock.elapsed();
  };
  timer.SetEnabled(true);
  PumpUntil([&] { return firedAt >= 0; }, 2000);
  EXPECT_GE(firedAt, 190);
  EXPECT_LT(firedAt, 700);
}

TEST(ToskThreadTimer, OneShotRunsOncePerEnabling) {
  TToskThreadTimer timer;
  timer.SetInterval(20);
  int calls = 0;
  timer.OnTimer = [&](QObject*) {
    timer.SetEnabled(false);
    ++calls;
  };
  timer.SetEnabled(true);
  QTest::qWait(200);
  EXPECT_EQ(calls, 1);
  timer.SetEnabled(true);
  QTest::qWait(200);
  EXPECT_EQ(calls, 2);
}

TEST(ToskThreadTimer, AStarterWaitsForItsArmingAndRunsOncePerArming) {
  QObject page;
  int starts = 0;
  TToskThreadTimer* starter = New_StarterTimer(&page, [&] { ++starts; });
  EXPECT_EQ(starter->parent(), &page);
  EXPECT_EQ(starter->Interval(), 200);
  QTest::qWait(450);
  EXPECT_EQ(starts, 0);   // not armed
  starter->SetEnabled(true);
  PumpUntil([&] { return starts > 0; }, 2000);
  QTest::qWait(450);
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(starter->Enabled());
  starter->SetEnabled(true);
  PumpUntil([&] { return starts > 1; }, 2000);
  EXPECT_EQ(starts, 2);
}

TEST(ToskThreadTimer, PeriodRunsFromStartToStart) {
  TToskThreadTimer timer;
  timer.SetInterval(40);
  std::vector<qint64> starts;
  QElapsedTimer clock;
  clock.start();
  timer.OnTimer = [&](QObject*) {
    starts.push_back(clock.elapsed());
    QTest::qSleep(15);  // busy, without pumping: the next pause is shortened by this
  };
  timer.SetEnabled(true);
  PumpUntil([&] { return starts.size() >= 6; }, 3000);
  ASSERT_GE(starts.size(), 6u);
  const double mean = double(starts[5] - starts[1]) / 4;
  EXPECT_GE(mean, 35);
  EXPECT_LT(mean, 80);  // not 40 + 15 per round
}

TEST(ToskThreadTimer, HandlerLongerThanIntervalIsFollowedAfterTheFloor) {
  TToskThreadTimer timer;
  timer.SetInterval(30);
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> starts, ends;
  timer.OnTimer = [&](QObject*) {
    starts.push_back(clock.elapsed());
    QTest::qSleep(90);
    ends.push_back(clock.elapsed());
  };
  timer.SetEnabled(true);
  PumpUntil([&] { return starts.size() >= 3; }, 3000);
  ASSERT_GE(starts.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    const qint64 gap = starts[i] - ends[i - 1];
    EXPECT_GE(gap, TToskThreadTimer::kMinSleep - 1) << i;
    EXPECT_LT(gap, 60) << i;
  }
}

TEST(ToskThreadTimer, DisabledTimerNeverCallsItsHandler) {
  TToskThreadTimer timer;
  timer.SetInterval(10);
  int calls = 0;
  timer.OnTimer = [&](QObject*) { ++calls; };
  QTest::qWait(150);
  timer.SetEnabled(true);
  timer.SetEnabled(false);
  QTest::qWait(100);
  EXPECT_EQ(calls, 0);
}

TEST(ToskThreadTimer, HandlerThatPumpsEventsIsNeverReentered) {
  TToskThreadTimer timer;
  timer.SetInterval(10);
  int depth = 0, maxDepth = 0, calls = 0;
  timer.OnTimer = [&](QObject*) {
    ++calls;
    maxDepth = std::max(maxDepth, ++depth);
    QTest::qWait(60);  // a long operation that keeps the window alive
    --depth;
  };
  timer.SetEnabled(true);
  PumpUntil([&] { return calls >= 3; }, 3000);
  timer.SetEnabled(false);
  EXPECT_GE(calls, 3);
  EXPECT_EQ(maxDepth, 1);
}

// A form that owns a timer; its handler writes into the form's memory.
struct FormWithTimer : QObject {
  explicit FormWithTimer(int* calls) : calls(calls), timer(new TToskThreadTimer(this)) {
    timer->SetInterval(10);
    timer->OnTimer = [this](QObject*) { ++*this->calls; };
    timer->SetEnabled(true);
  }
  int* calls;
  TToskThreadTimer* timer;
};

TEST(ToskThreadTimer, NoHandlerRunsAfterItsFormIsFreed) {
  int calls = 0;
  auto* form = new FormWithTimer(&calls);
  PumpUntil([&] { return calls >= 2; }, 2000);
  delete form;
  const int atFree = calls;
  QTest::qWait(100);
  EXPECT_EQ(calls, atFree);
}

TEST(ToskThreadTimer, FreedFromInsideItsOwnHandlerReturnsAndStops) {
  int calls = 0;
  auto* form = new FormWithTimer(&calls);
  QPointer<QObject> alive(form);
  // The handler frees the form (and with it the timer), then pumps events, as a close during
  // a start page's first scan does.
  form->timer->OnTimer = [&calls, form](QObject*) {
    ++calls;
    delete form;
    QTest::qWait(30);
  };
  PumpUntil([&] { return !alive; }, 2000);
  EXPECT_FALSE(alive);
  QTest::qWait(60);
  EXPECT_EQ(calls, 1);
}

TEST(ToskThreadTimer, IntervalSetBeforeTheFirstWakeUpTimesIt) {
  QElapsedTimer clock;
  clock.start();
  TToskThreadTimer timer;  // default interval 1000
  qint64 firedAt = -1;
  timer.OnTimer = [&](QObject*) {
    timer.SetEnabled(false);
    firedAt = clock.elapsed();
  };
  timer.SetInterval(100);
  timer.SetEnabled(true);
  PumpUntil([&] { return firedAt >= 0; }, 2000);
  EXPECT_GE(firedAt, 90);
  EXPECT_LT(firedAt, 600);
}

}  // namespace
