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

void ProcessEventsOnMainThread() {
  if (OnMainThread())
    QCoreApplication::processEvents();
}

void ProcessEventsOnMainThread(std::chrono::milliseconds maxTime) {
  if (OnMainThread())
    QCoreApplication::processEvents(QEventLoop::AllEvents, int(maxTime.count()));
}
