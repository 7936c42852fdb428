#pragma once
// Paths as the disk spells them: the final path of an open handle, the long form of a path.
#include "platform/win/wintypes.h"

constexpr DWORD FILE_NAME_NORMALIZED = 0x0;
constexpr DWORD VOLUME_NAME_DOS = 0x0;

// "\\?\C:\Windows\notepad.exe" with every component spelt as on disk. Returns the length
// without the terminator, or the size needed (with it) when cchFilePath is too small; 0 on
// failure (a handle that is not a file of a mapped drive).
DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);
// There are no 8.3 names here: the long form of an existing path is the path as the disk spells
// it; a path that does not exist fails with ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND).
DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer);
