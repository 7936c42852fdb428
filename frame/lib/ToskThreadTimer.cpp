#include "frame/lib/ToskThreadTimer.h"

#include "frame/lib/RunFlags.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

TToskThreadTimer::TToskThreadTimer(QObject* owner) : QObject(owner), clock_(new QTimer(this)) {
  clock_->setSingleShot(true);
  clock_->setTimerType(Qt::PreciseTimer);
  connect(clock_, &QTimer::timeout, this, &TToskThreadTimer::WakeUp);
  // A timer's first look at Enabled is at its construction, before its form's code can have
  // enabled it, so the first step comes one interval after construction at the earliest.
  sinceCreation_.start();
  clock_->start(NextSleep(interval_, 0));
}

void TToskThreadTimer::SetInterval(int ms) {
  interval_ = ms;
  if (!woken_ && !stopping_)
    clock_->start(NextSleep(interval_, sinceCreation_.elapsed()));
}

TToskThreadTimer::~TToskThreadTimer() {
  stopping_ = true;
  clock_->stop();
}

int TToskThreadTimer::NextSleep(int intervalMs, qint64 spentMs) {
  return static_cast<int>(std::max<qint64>(kMinSleep, qint64{intervalMs} - spentMs));
}

void TToskThreadTimer::WakeUp() {
  woken_ = true;
  QElapsedTimer spent;
  spent.start();
  if (enabled_ && !stopping_ && OnTimer && !TRANSLATOR_MODE) {
    // The handler may destroy this timer (or its form): run a copy and look again afterwards.
    const QPointer<TToskThreadTimer> self(this);
    const TNotifyEvent handler = OnTimer;
    handler(this);
    if (!self || stopping_)
      return;
  }
  clock_->start(NextSleep(interval_, spent.elapsed()));
}

TToskThreadTimer* New_StarterTimer(QObject* page, std::function<void()> start) {
  auto* timer = new TToskThreadTimer(page);
  timer->SetInterval(200);
  timer->SetEnabled(false);
  timer->OnTimer = [timer, start = std::move(start)](QObject*) {
    timer->SetEnabled(false);
    start();
  };
  return timer;
}
