#include "platform/win/wow64fs.h"

#include "platform/win/kernel.h"
#include "platform/win/machine.h"
#include "platform/win/paths.h"

#include <QFileInfo>

#include <cstdint>

namespace {
thread_local bool t_redirectionDisabled = false;

// Saved states travel through a PVOID: 1 = was disabled, 2 = was enabled.
PVOID Encode(bool disabled) { return reinterpret_cast<PVOID>(static_cast<std::uintptr_t>(disabled ? 1 : 2)); }
}  // namespace

BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue) {
  if (!win::ProcessIsWow64()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (!OldValue) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *OldValue = Encode(t_redirectionDisabled);
  t_redirectionDisabled = true;
  return TRUE;
}

BOOL Wow64RevertWow64FsRedirection(PVOID OlValue) {
  if (!win::ProcessIsWow64()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  const auto v = reinterpret_cast<std::uintptr_t>(OlValue);
  if (v != 1 && v != 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_redirectionDisabled = v == 1;
  return TRUE;
}

BOOLEAN Wow64EnableWow64FsRedirection(BOOLEAN Wow64FsEnableRedirection) {
  if (!win::ProcessIsWow64()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  t_redirectionDisabled = !Wow64FsEnableRedirection;
  return TRUE;
}

namespace win {

bool ProcessIsWow64() {
  // Asked on every path the file layer resolves: look at the tree once per system root.
  thread_local QString t_root;
  thread_local bool t_wow64 = false;
  const QString root = Machine().systemRoot();
  if (root != t_root) {
    t_root = root;
    t_wow64 = !root.isEmpty() && QFileInfo(ResolveHostPath(root, QStringLiteral("Windows/SysWOW64"))).isDir();
  }
  return t_wow64;
}

bool FsRedirectionActive() { return !t_redirectionDisabled && ProcessIsWow64(); }

}  // namespace win
