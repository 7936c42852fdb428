#include "platform/win/finalpath.h"

#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"

#include <QDir>
#include <QFile>

#include <sys/xattr.h>

#include <cstring>

namespace {

// The entry of a host folder whose 8.3 name is `shortName`: an NTFS volume mounted through
// ntfs-3g gives an entry's short name as its "system.ntfs_dos_name" attribute. Empty when no
// entry has it (other file systems keep no short names).
QString EntryOfShortName(const QString& hostFolder, const QString& shortName) {
  const QStringList entries =
      QDir(hostFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    char name[32] = {};
    const QByteArray path = QFile::encodeName(hostFolder + u'/' + entry);
    const ssize_t n = lgetxattr(path.constData(), "system.ntfs_dos_name", name, sizeof name - 1);
    if (n <= 0)
      continue;   // no attribute here: not an NTFS volume, or no short name
    if (QString::fromLatin1(name, n).compare(shortName, Qt::CaseInsensitive) == 0)
      return entry;
  }
  return {};
}

// The path with each component that is an 8.3 name of an entry replaced by the entry's name.
// ntfs-3g finds an entry under its short name too, but lists only the long one.
QString WithLongComponents(const QString& path) {
  const QStringList parts = path.split(u'\\');
  if (parts.size() < 2 || parts.first().size() != 2 || parts.first().at(1) != u':')
    return path;
  QString done = parts.first();
  for (qsizetype i = 1; i < parts.size(); ++i) {
    QString part = parts[i];
    if (part.contains(u'~')) {
      const QString folder = win::HostPathOf(done + u'\\');
      const QString entry = folder.isEmpty() ? QString() : EntryOfShortName(folder, part);
      if (!entry.isEmpty())
        part = entry;
    }
    done += u'\\' + part;
  }
  return done;
}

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
  QString host;
  if (path.contains(u'~')) {
    const bool prefixed = path.startsWith(QLatin1String("\\\\?\\"));
    host = win::HostPathOf(WithLongComponents(prefixed ? path.mid(4) : path));
  } else {
    host = win::HostPathOf(path);
  }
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
