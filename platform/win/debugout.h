#pragma once
// The debugger output channel: one process-wide sink for diagnostic lines.
// Lines go to standard error when the program's <NAME>_DEBUG is set (platform/win/hostnames.h);
// tests can capture them.
#include "platform/win/wintypes.h"

#include <QString>
#include <QStringList>

void OutputDebugStringW(LPCWSTR text);

namespace win {
// Writes one diagnostic line (the product's texts, unchanged).
void DebugLine(const QString& line);

// Collects every line written while it lives (for tests); nests like a stack.
class DebugCapture final {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  QStringList lines() const;
  bool contains(const QString& part) const;

 private:
  DebugCapture* previous_;
  QStringList lines_;
  friend void DebugLine(const QString& line);
};
}  // namespace win
