/*
 * Routes diagnostic lines through one mutex-guarded sink. DebugLine appends each line to the most
 * recently constructed live DebugCapture and, when the debug environment variable is set, also
 * writes it to standard error. Each capture remembers the one it replaced in previous_ and puts it
 * back when destroyed, so captures nest when destroyed in reverse order.
 */
#include "platform/win/debugout.h"
#include "platform/win/hostnames.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <cstdlib>

namespace win {
namespace {
QMutex g_mutex;
DebugCapture* g_capture = nullptr;
bool StderrEnabled() {
  // Read once, on first use; a later change to the environment is not seen.
  static const bool enabled = std::getenv(QX_HOST_ENV_VAR("DEBUG")) != nullptr;
  return enabled;
}
}  // namespace

void DebugLine(const QString& line) {
  QMutexLocker lock(&g_mutex);
  if (g_capture)
    g_capture->lines_.append(line);
  if (StderrEnabled()) {
    const QByteArray utf8 = line.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
  }
}

DebugCapture::DebugCapture() {
  QMutexLocker lock(&g_mutex);
  previous_ = g_capture;
  g_capture = this;
}

DebugCapture::~DebugCapture() {
  QMutexLocker lock(&g_mutex);
  g_capture = previous_;
}

QStringList DebugCapture::lines() const {
  QMutexLocker lock(&g_mutex);
  return lines_;
}

bool DebugCapture::contains(const QString& part) const {
  const QStringList all = lines();
  for (const QString& l : all)
    if (l.contains(part))
      return true;
  return false;
}
}  // namespace win

void OutputDebugStringW(LPCWSTR text) {
  win::DebugLine(text ? QString::fromUtf16(text) : QString());
}
