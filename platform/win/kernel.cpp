#include "platform/win/kernel.h"

#include <QMutex>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <unordered_map>

#include <unistd.h>

namespace {
thread_local DWORD t_lastError = 0;

QMutex g_handleMutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<win::KernelObject>>& Table() {
  static std::unordered_map<std::uintptr_t, std::shared_ptr<win::KernelObject>> table;
  return table;
}
std::uintptr_t g_nextHandle = 0x1000;

std::shared_ptr<win::KernelObject> Lookup(HANDLE h) {
  QMutexLocker lock(&g_handleMutex);
  const auto it = Table().find(reinterpret_cast<std::uintptr_t>(h));
  return it == Table().end() ? nullptr : it->second;
}
}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<win::KernelObject> object;
  {
    QMutexLocker lock(&g_handleMutex);
    const auto it = Table().find(reinterpret_cast<std::uintptr_t>(hObject));
    if (it == Table().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    Table().erase(it);
  }
  object.reset();  // outside the lock: a destructor may close further handles
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  // Keep the object alive while waiting, even if another thread closes the handle.
  const std::shared_ptr<win::KernelObject> object = Lookup(hHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->wait(dwMilliseconds);
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }

namespace win {

DWORD KernelObject::wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

bool CopyToBuffer(const QString& text, WCHAR* buffer, DWORD size) {
  if (!buffer || size < static_cast<DWORD>(text.size()) + 1)
    return false;
  std::copy(text.utf16(), text.utf16() + text.size(), buffer);
  buffer[text.size()] = 0;
  return true;
}

HANDLE NewHandle(std::unique_ptr<KernelObject> object) {
  QMutexLocker lock(&g_handleMutex);
  g_nextHandle += 4;
  Table().emplace(g_nextHandle, std::shared_ptr<KernelObject>(std::move(object)));
  return reinterpret_cast<HANDLE>(g_nextHandle);
}

std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE h) { return Lookup(h); }

}  // namespace win
