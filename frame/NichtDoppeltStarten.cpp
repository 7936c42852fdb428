#include "frame/NichtDoppeltStarten.h"

#include "platform/win/kernel.h"
#include "platform/win/winuser.h"

HANDLE NichtDoppeltStarten_Mutex = nullptr;

bool NichtDoppeltStarten_Initialize(const std::function<void(const QString& text)>& tell) {
  NichtDoppeltStarten_Mutex = CreateMutexW(nullptr, TRUE, u"Velmoran_QX1");
  if (!NichtDoppeltStarten_Mutex) {
    if (tell)
      tell(QStringLiteral("The check that only one copy of the program runs could not be set up: none of the "
                          "folders %1 can be a folder of your own that only you may use. A second copy started "
                          "now would not be noticed.")
               .arg(win::RuntimeFolderCandidates().join(QStringLiteral(", "))));
    return true;
  }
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
