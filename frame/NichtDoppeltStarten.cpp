#include "frame/NichtDoppeltStarten.h"

#include "platform/win/kernel.h"
#include "platform/win/winuser.h"

HANDLE NichtDoppeltStarten_Mutex = nullptr;

bool NichtDoppeltStarten_Initialize() {
  NichtDoppeltStarten_Mutex = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  if (GetLastError() != static_cast<DWORD>(ERROR_ALREADY_EXISTS))
    return true;
  if (HWND first = FindWindowW(u"TForm_ZV7", nullptr)) {
    ShowWindow(first, SW_RESTORE);
    SetForegroundWindow(first);
  }
  return false;
}

void NichtDoppeltStarten_Finalize() {
  if (NichtDoppeltStarten_Mutex)
    CloseHandle(NichtDoppeltStarten_Mutex);
  NichtDoppeltStarten_Mutex = nullptr;
}
