#pragma once
// The program's timer component: a repeating timer whose handler runs on the main thread.
// A handler that switches its timer off first makes it a one-shot.
//
// It keeps the period rules of a timer thread that wakes up every Interval ms from its
// construction on, runs the handler when Enabled and then sleeps Interval minus the time the
// handler took (at least 10 ms), but it is driven by a single-shot timer of the owning thread:
// there is no thread to join, so a timer destroyed from inside its own handler cannot hang,
// and a handler that pumps events is never entered twice.
#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QTimer;

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TToskThreadTimer final : public QObject {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit TToskThreadTimer(QObject* owner = nullptr);
  ~TToskThreadTimer() override;
  TToskThreadTimer(const TToskThreadTimer&) = delete;
  TToskThreadTimer& operator=(const TToskThreadTimer&) = delete;

  // Setters only store: the next wake-up sees the value.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  int Interval() const { return interval_; }
  // Before the first wake-up the new interval also times that wake-up (the thread read it
  // when the form had set it up); later it applies from the next pause on.
  void SetInterval(int ms);
  // Stored for the design's sake; the wake-ups run on the owning thread's event loop.
  TThreadPriority ThreadPriority() const { return priority_; }
  void SetThreadPriority(TThreadPriority value) { priority_ = value; }

  TNotifyEvent OnTimer;

  // Floor of the pause between two wake-ups, in ms.
  static constexpr int kMinSleep = 10;
  // The pause after a step that took `spentMs`.
  static int NextSleep(int intervalMs, qint64 spentMs);

 private:
  void WakeUp();

  QTimer* clock_;
  QElapsedTimer sinceCreation_;
  bool woken_ = false;
  bool enabled_ = false;
  bool stopping_ = false;
  int interval_ = 1000;
  TThreadPriority priority_ = TThreadPriority::tpNormal;
};

// A page's starter: a 200 ms timer of `page`, off until the page arms it (SetEnabled(true));
// each tick after an arming switches it off and runs `start` (the page's refresh).
TToskThreadTimer* New_StarterTimer(QObject* page, std::function<void()> start);
