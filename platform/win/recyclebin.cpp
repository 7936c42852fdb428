#include "platform/win/accounts.h"
#include "platform/win/fileapi.h"
#include "platform/win/hostfs.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"
#include "platform/win/shellapi.h"
#include "platform/win/volume.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <strings.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList PathList(LPCWSTR from) {
  QStringList out;
  for (LPCWSTR p = from; p && *p;) {
    const QString s = QString::fromUtf16(p);
    out.append(s);
    p += s.size() + 1;
  }
  return out;
}

// Total bytes of the files in a tree, links not followed.
std::int64_t TreeSize(const QString& path) {
  struct stat st;
  if (!win::LstatHost(path, &st))
    return 0;
  if (!S_ISDIR(st.st_mode))
    return S_ISREG(st.st_mode) ? st.st_size : 0;
  std::int64_t total = 0;
  if (DIR* d = win::OpenHostDir(path)) {
    while (dirent* e = ::readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
        continue;
      total += TreeSize(path + QLatin1Char('/') + QFile::decodeName(e->d_name));
    }
    ::closedir(d);
  }
  return total;
}

void PutLE(QByteArray& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    b.append(char(v >> (8 * i)));
}

// The $I record, version 2: size, deletion time, path length with its terminator, path.
QByteArray InfoRecord(const QString& path, std::int64_t size, const FILETIME& deleted) {
  QByteArray b;
  PutLE(b, 2, 8);
  PutLE(b, std::uint64_t(size), 8);
  PutLE(b, std::uint64_t(win::FileTimeToInt(deleted)), 8);
  PutLE(b, std::uint64_t(path.size() + 1), 4);
  for (const QChar c : path)
    PutLE(b, c.unicode(), 2);
  PutLE(b, 0, 2);
  return b;
}

bool WriteWhole(const QString& host, const QByteArray& data) {
  win::UniqueFd fd(win::OpenHost(host, O_WRONLY | O_CREAT | O_EXCL, 0644));
  if (!fd)
    return false;
  const bool ok = ::write(fd.get(), data.constData(), std::size_t(data.size())) == data.size() && ::fsync(fd.get()) == 0;
  return fd.close() && ok;
}

bool EncodableInUtf16(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
      ++i;
    else if (c.isSurrogate())
      return false;
  }
  return true;
}

int Recycle(const QString& pathArg) {
  const QString path = win::FullPathName(pathArg);
  if (path.size() < 3 || path.at(1) != QLatin1Char(':') || !EncodableInUtf16(path) ||
      path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?')))
    return ERROR_INVALID_NAME;
  const QString host = win::HostPathOf(path);
  struct stat st;
  if (host.isEmpty() || !win::LstatHost(host, &st))
    return errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : ERROR_FILE_NOT_FOUND;
  const QString binFolder = win::RecycleBinFolder(path);
  if (binFolder.isEmpty())
    return ERROR_NOT_SUPPORTED;
  const QString bin = win::HostPathOf(binFolder);
  if (host == bin || bin.startsWith(host + QLatin1Char('/')))
    return ERROR_ACCESS_DENIED;
  const QString top = binFolder.left(binFolder.lastIndexOf(QLatin1Char('\\')));
  CreateDirectoryW(reinterpret_cast<LPCWSTR>(top.utf16()), nullptr);
  CreateDirectoryW(reinterpret_cast<LPCWSTR>(binFolder.utf16()), nullptr);
  if (!(GetFileAttributesW(reinterpret_cast<LPCWSTR>(binFolder.utf16())) & FILE_ATTRIBUTE_DIRECTORY) ||
      GetFileAttributesW(reinterpret_cast<LPCWSTR>(binFolder.utf16())) == INVALID_FILE_ATTRIBUTES)
    return ERROR_ACCESS_DENIED;
  SetFileAttributesW(reinterpret_cast<LPCWSTR>(top.utf16()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  const QString name = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString ext = S_ISDIR(st.st_mode) || dot <= 0 ? QString() : name.mid(dot);
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 20; ++attempt) {
    QString id;
    for (int i = 0; i < 6; ++i)
      id.append(QLatin1Char(kChars[QRandomGenerator::global()->bounded(36)]));
    const QString infoHost = bin + QStringLiteral("/$I") + id + ext;
    const QString dataHost = bin + QStringLiteral("/$R") + id + ext;
    struct stat taken;
    if (win::LstatHost(dataHost, &taken))
      continue;
    const FILETIME now = win::FileTimeFromUnix(QDateTime::currentSecsSinceEpoch(), 0);
    // The record names the item as it is spelled on the disk, so a restore finds its place.
    const QString real = win::WindowsPathFromHost(host);
    if (!WriteWhole(infoHost, InfoRecord(real.isEmpty() ? path : real, TreeSize(host), now))) {
      if (errno == EEXIST)
        continue;
      return ERROR_ACCESS_DENIED;
    }
    // Same drive, so a rename; a file in use or on another file system is refused, never copied.
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(host.utf16()), reinterpret_cast<LPCWSTR>(dataHost.utf16()), 0)) {
      const DWORD e = GetLastError();
      win::UnlinkHost(infoHost);
      return int(e ? e : ERROR_ACCESS_DENIED);
    }
    win::InvalidatePathCache(bin);
    return 0;
  }
  return ERROR_ALREADY_EXISTS;
}

// Deletes a tree for good; links are removed, never followed. A name Windows cannot hold stays
// (its folder then stays too): joined into a path it could name something else.
int DeleteTree(const QString& host) {
  struct stat st;
  if (!win::LstatHost(host, &st))
    return errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : ERROR_FILE_NOT_FOUND;
  if (S_ISDIR(st.st_mode)) {
    QStringList names;
    if (DIR* d = win::OpenHostDir(host)) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && win::IsWindowsName(e->d_name))
          names.append(QFile::decodeName(e->d_name));
      ::closedir(d);
    }
    for (const QString& n : names)
      if (const int r = DeleteTree(host + QLatin1Char('/') + n))
        return r;
    return RemoveDirectoryW(reinterpret_cast<LPCWSTR>(host.utf16())) ? 0 : int(GetLastError());
  }
  return DeleteFileW(reinterpret_cast<LPCWSTR>(host.utf16())) ? 0 : int(GetLastError());
}

}  // namespace

namespace win {

QString RecycleBinFolder(const QString& windowsPath) {
  const QString full = FullPathName(windowsPath);
  if (full.size() < 2 || full.at(1) != QLatin1Char(':'))
    return {};
  const QString root = full.left(2) + QLatin1Char('\\');
  if (GetDriveTypeW(reinterpret_cast<LPCWSTR>(root.utf16())) != DRIVE_FIXED)
    return {};
  const QString sid = AccountSid(ProcessAccountName());
  if (sid.isEmpty())
    return {};
  return root + QStringLiteral("$Recycle.Bin\\") + sid;
}

}  // namespace win

int SHFileOperationW(SHFILEOPSTRUCTW* op) {
  if (!op || op->wFunc != FO_DELETE || !op->pFrom)
    return ERROR_INVALID_PARAMETER;
  op->fAnyOperationsAborted = FALSE;
  const QStringList paths = PathList(op->pFrom);
  if (paths.isEmpty())
    return ERROR_INVALID_PARAMETER;
  for (const QString& p : paths) {
    int r;
    if (op->fFlags & FOF_ALLOWUNDO) {
      r = Recycle(p);
    } else {
      const QString host = win::HostPathOf(p);
      r = host.isEmpty() || p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?')) ? ERROR_INVALID_NAME
                                                                                         : DeleteTree(host);
    }
    if (r) {
      op->fAnyOperationsAborted = TRUE;
      return r;
    }
  }
  return 0;
}

HRESULT SHEmptyRecycleBinW(HWND, LPCWSTR pszRootPath, DWORD) {
  QStringList roots;
  if (pszRootPath) {
    roots.append(QString::fromUtf16(pszRootPath));
  } else {
    for (char c = 'A'; c <= 'Z'; ++c)
      roots.append(QString(QLatin1Char(c)) + QStringLiteral(":\\"));
  }
  bool ok = true;
  for (const QString& root : roots) {
    const QString host = win::HostPathOf(win::RecycleBinFolder(root));
    if (host.isEmpty())
      continue;
    QStringList names;
    if (DIR* d = ::opendir(QFile::encodeName(host).constData())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && strcasecmp(e->d_name, "desktop.ini"))
          names.append(QFile::decodeName(e->d_name));
      ::closedir(d);
    }
    for (const QString& n : names)
      ok = DeleteTree(host + QLatin1Char('/') + n) == 0 && ok;
  }
  return ok ? S_OK : E_FAIL;
}
