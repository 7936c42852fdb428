#pragma once
// The shell's file operation, for deleting: FO_DELETE removes files and folders, and with
// FOF_ALLOWUNDO moves them into the drive's Recycle Bin (<drive>\$Recycle.Bin\<SID>\ as
// $R... with its $I... record, Windows 10 format). A drive without a Recycle Bin (not a fixed
// drive) fails the operation rather than deleting for good.
#include "platform/win/shlobj.h"  // HRESULT
#include "platform/win/wintypes.h"

#include <QString>

using FILEOP_FLAGS = WORD;

constexpr UINT FO_MOVE = 1;
constexpr UINT FO_COPY = 2;
constexpr UINT FO_DELETE = 3;
constexpr UINT FO_RENAME = 4;

constexpr FILEOP_FLAGS FOF_SILENT = 0x4;
constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x10;
constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x40;
constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x200;
constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x400;
constexpr FILEOP_FLAGS FOF_NO_UI = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;

struct SHFILEOPSTRUCTW {
  HWND hwnd = nullptr;
  UINT wFunc = 0;
  LPCWSTR pFrom = nullptr;   // paths, each zero-terminated, the list ended by a second zero
  LPCWSTR pTo = nullptr;
  FILEOP_FLAGS fFlags = 0;
  BOOL fAnyOperationsAborted = FALSE;
  LPVOID hNameMappings = nullptr;
  LPCWSTR lpszProgressTitle = nullptr;
};

// 0 on success, else a Windows error code.
int SHFileOperationW(SHFILEOPSTRUCTW* lpFileOp);

constexpr DWORD SHERB_NOCONFIRMATION = 0x1;
constexpr DWORD SHERB_NOPROGRESSUI = 0x2;
constexpr DWORD SHERB_NOSOUND = 0x4;
// Empties the process account's Recycle Bin on the root's drive, or on every fixed drive when
// the root is null: every entry of its folder but desktop.ini goes for good (links removed,
// never followed). No dialog is shown, whatever the flags.
HRESULT SHEmptyRecycleBinW(HWND hwnd, LPCWSTR pszRootPath, DWORD dwFlags);

namespace win {
// The Recycle Bin folder of the process account on the path's drive ("C:\$Recycle.Bin\S-1-..."),
// empty when the drive has none.
QString RecycleBinFolder(const QString& windowsPath);
}  // namespace win
