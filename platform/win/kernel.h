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
HANDLE NewHandle(std::unique_ptr<KernelObject> object);
// The object behind a handle, or null (no last error is set). The object stays owned by
// the table; it is valid until its handle is closed.
KernelObject* ObjectFromHandle(HANDLE h);
template <class T>
T* ObjectAs(HANDLE h) {
  return dynamic_cast<T*>(ObjectFromHandle(h));
}

}  // namespace win
