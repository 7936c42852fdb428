#pragma once
// Kernel objects of the Windows layer: the thread's last error, handles and waits.
// Every object a handle stands for (process, mutex, token, file ...) derives from
// win::KernelObject; CloseHandle frees any of them.
#include "platform/win/wintypes.h"

#include <QString>

#include <memory>

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
BOOL CloseHandle(HANDLE hObject);
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD GetCurrentProcessId();
void Sleep(DWORD dwMilliseconds);

namespace win {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waits up to `ms` milliseconds (INFINITE: no limit) for the object to be signalled.
  // Objects that cannot be waited for answer WAIT_FAILED with ERROR_INVALID_HANDLE.
  virtual DWORD wait(DWORD ms);
};

// Copies `text` and its terminator into `buffer` when `size` characters hold both.
bool CopyToBuffer(const QString& text, WCHAR* buffer, DWORD size);

// Registers the object and returns its handle (never null, never INVALID_HANDLE_VALUE).
// Handle values are never reused in a run, so a closed handle stays invalid.
HANDLE NewHandle(std::unique_ptr<KernelObject> object);
// The object behind a handle, or null (no last error is set). The caller holds it for the
// whole call: another thread's CloseHandle frees it only when the last holder lets go.
std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE h);
template <class T>
std::shared_ptr<T> ObjectAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(ObjectFromHandle(h));
}

}  // namespace win
