#pragma once
// Owners of the layer's handles: a kernel handle (CloseHandle), an open registry key
// (RegCloseKey) and a find handle (FindClose) are closed once, when their owner goes. A close
// leaves the thread's last error as it was, so a caller may still read why a call failed.
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/winreg.h"

namespace win {

template <class H, class Traits>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(H h) : h_(h) {}
  ~UniqueResource() { reset(); }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : h_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }

  H get() const { return h_; }
  explicit operator bool() const { return Traits::Valid(h_); }
  // For an out-parameter (RegOpenKeyExW(..., key.put())): closes what is held first.
  H* put() {
    reset();
    return &h_;
  }
  H release() {
    const H h = h_;
    h_ = Traits::Empty();
    return h;
  }
  void reset(H h = Traits::Empty()) {
    if (Traits::Valid(h_)) {
      const DWORD error = GetLastError();
      Traits::Close(h_);
      SetLastError(error);
    }
    h_ = h;
  }

 private:
  H h_ = Traits::Empty();
};

struct HandleTraits {
  static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
struct KeyTraits {
  static HKEY Empty() { return nullptr; }
  static bool Valid(HKEY h) { return h != nullptr; }
  static void Close(HKEY h) { RegCloseKey(h); }
};
struct FindTraits {
  static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};

// A kernel handle: a process, thread, file, mutex or token (null and INVALID_HANDLE_VALUE hold
// nothing).
using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
using UniqueKey = UniqueResource<HKEY, KeyTraits>;
using UniqueFind = UniqueResource<HANDLE, FindTraits>;

}  // namespace win
