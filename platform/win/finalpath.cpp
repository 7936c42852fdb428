#include "platform/win/finalpath.h"

#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"

#include <cstring>

namespace {

DWORD CopyOut(const QString& text, LPWSTR out, DWORD cch) {
  const DWORD needed = DWORD(text.size()) + 1;
  if (!out || cch < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return needed;
  }
  std::memcpy(out, text.utf16(), std::size_t(text.size()) * sizeof(WCHAR));
  out[text.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return needed - 1;
}

}  // namespace

DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
  if (dwFlags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const QString host = win::HostPathOfHandle(hFile);
  const QString windows = host.isEmpty() ? QString() : win::WindowsPathFromHost(host);
  if (windows.isEmpty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return CopyOut(QStringLiteral("\\\\?\\") + windows, lpszFilePath, cchFilePath);
}

DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  if (!lpszShortPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const QString path = QString::fromUtf16(lpszShortPath);
  const QString host = win::HostPathOf(path);
  if (host.isEmpty() || !(win::FileExists(host) || win::DirectoryExists(host))) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  QString spelt = win::WindowsPathFromHost(host);
  if (spelt.isEmpty())
    spelt = path;  // a host path stays one
  else if (path.startsWith(QLatin1String("\\\\?\\")))
    spelt.prepend(QLatin1String("\\\\?\\"));
  return CopyOut(spelt, lpszLongPath, cchBuffer);
}
