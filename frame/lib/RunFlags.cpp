#include "frame/lib/RunFlags.h"

#include <QCoreApplication>
#include <QThread>

std::atomic<bool> STOP_NOW{false};
std::atomic<bool> PROGRAM_IS_CLOSING{false};
std::atomic<bool> TRANSLATOR_MODE{false};

void ProcessEventsOnMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread())
    QCoreApplication::processEvents();
}
