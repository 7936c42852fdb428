#pragma once
// WOW64 file-system redirection: this program is a 32-bit program when the system has
// SysWOW64, and then its accesses to System32 go to SysWOW64 unless the calling thread has
// switched redirection off.
#include "platform/win/wintypes.h"

BOOL Wow64DisableWow64FsRedirection(PVOID* OldValue);
BOOL Wow64RevertWow64FsRedirection(PVOID OlValue);
BOOLEAN Wow64EnableWow64FsRedirection(BOOLEAN Wow64FsEnableRedirection);

namespace win {
// Whether the program runs under WOW64 on this machine (the system has Windows\SysWOW64).
bool ProcessIsWow64();
// Whether the calling thread's paths below System32 go to SysWOW64 now. The file layer's
// path resolution reads it.
bool FsRedirectionActive();
}  // namespace win
