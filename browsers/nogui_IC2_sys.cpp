#include "browsers/nogui_IC2_sys.h"

#include "frame/lib/tosk_apptools2.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/shlobj.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace ic_sys {

QList<FindEntry> FindFiles(const QString& folder, const QString& mask) {
  QList<FindEntry> result;
  WIN32_FIND_DATAW data;
  const std::u16string pattern = (folder + mask).toStdU16String();
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE)
    return result;
  do {
    const QString name = QString::fromUtf16(data.cFileName);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
      continue;
    FindEntry e;
    e.name = name;
    e.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.reparsePoint = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    e.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    result.append(e);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return result;
}

namespace {
DWORD Attributes(const QString& path) {
  const std::u16string p = path.toStdU16String();
  return GetFileAttributesW(p.c_str());
}
}  // namespace

bool FileExists(const QString& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const QString& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const QString& path) {
  const std::u16string p = path.toStdU16String();
  return DeleteFileW(p.c_str()) != FALSE;
}

bool IsProcessRunning(const QString& exeName) {
  QString want = exeName;
  if (want.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    want.chop(4);
  const uid_t me = ::getuid();
  QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    const QString dir = it.next();
    bool numeric = false;
    QFileInfo(dir).fileName().toInt(&numeric);
    struct stat st {};
    if (!numeric || ::stat(dir.toLocal8Bit().constData(), &st) != 0 || st.st_uid != me)
      continue;
    const QString exe = QFileInfo(QFile::symLinkTarget(dir + QStringLiteral("/exe"))).fileName();
    QFile comm(dir + QStringLiteral("/comm"));
    QString name;
    if (comm.open(QIODevice::ReadOnly))
      name = QString::fromLocal8Bit(comm.readAll()).trimmed();
    if (exe.compare(want, Qt::CaseInsensitive) == 0 || exe.compare(exeName, Qt::CaseInsensitive) == 0 ||
        name.compare(want, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

QString RoamingAppDataFolder() {
  return GetCsidlFolder(nullptr, CSIDL_APPDATA);
}

QString LocalAppDataFolder() {
  return GetCsidlFolder(nullptr, CSIDL_LOCAL_APPDATA);
}

}  // namespace ic_sys
