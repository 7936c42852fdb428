/*
 * Defines the global run flags and the main thread's event pump, which records when it last began
 * so SinceLastMainThreadPump can tell how long the main thread has gone without processing events.
 */
#include "frame/lib/RunFlags.h"

#include <QCoreApplication>
#include <QThread>

std::atomic<bool> STOP_NOW{false};
std::atomic<bool> PROGRAM_IS_CLOSING{false};
std::atomic<bool> TRANSLATOR_MODE{false};

bool OnMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

namespace {
// Holds the zero time point until the first pump; that value is the mark for "never pumped".
std::chrono::steady_clock::time_point g_lastPump{};   // main thread only
}

void ProcessEventsOnMainThread() {
  if (OnMainThread()) {
    g_lastPump = std::chrono::steady_clock::now();
    QCoreApplication::processEvents();
  }
}

void ProcessEventsOnMainThread(std::chrono::milliseconds maxTime) {
  if (OnMainThread()) {
    g_lastPump = std::chrono::steady_clock::now();
    QCoreApplication::processEvents(QEventLoop::AllEvents, int(maxTime.count()));
  }
}

std::chrono::steady_clock::duration SinceLastMainThreadPump() {
  // Before any pump, the maximum duration is returned.
  if (g_lastPump == std::chrono::steady_clock::time_point{})
    return std::chrono::steady_clock::duration::max();
  return std::chrono::steady_clock::now() - g_lastPump;
}
