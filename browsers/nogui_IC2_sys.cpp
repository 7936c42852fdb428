#include "browsers/nogui_IC2_sys.h"

#include "platform/win/machine.h"
#include "platform/win/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace ic_sys {
namespace {

QString Host(const QString& path) {
  return win::HostPathFromWindows(path);
}

bool MaskMatches(const QString& name, const QString& mask) {
  const QString n = UpperAscii(name);
  const QString m = UpperAscii(mask);
  if (m == QLatin1String("*.*") || m == QLatin1String("*"))
    return true;
  if (WildcardMatch(n, m))
    return true;
  // "x.*" also matches "x": an empty extension satisfies ".*".
  return m.endsWith(QLatin1String(".*")) && !n.contains(QLatin1Char('.')) && WildcardMatch(n, m.left(m.size() - 2));
}

}  // namespace

QList<FindEntry> FindFiles(const QString& folder, const QString& mask) {
  QList<FindEntry> result;
  const QString host = Host(folder);
  if (host.isEmpty())
    return result;
  std::error_code ec;
  std::filesystem::directory_iterator it(host.toStdString(), ec);
  if (ec)
    return result;
  for (const auto& e : it) {
    FindEntry f;
    f.name = QString::fromStdString(e.path().filename().string());
    if (!MaskMatches(f.name, mask))
      continue;
    std::error_code sec;
    const auto st = e.symlink_status(sec);
    if (sec)
      continue;
    f.reparsePoint = std::filesystem::is_symlink(st);
    f.directory = std::filesystem::is_directory(st) ||
                  (f.reparsePoint && std::filesystem::is_directory(e.status(sec)));
    if (!f.directory && !f.reparsePoint) {
      const auto size = e.file_size(sec);
      f.size = sec ? 0 : static_cast<std::int64_t>(size);
    }
    result.append(f);
  }
  std::sort(result.begin(), result.end(), [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return result;
}

void ListFolders(const QString& folder, QStringList& list) {
  for (const FindEntry& e : FindFiles(folder, QStringLiteral("*.*")))
    if (e.directory && !e.name.startsWith(QLatin1Char('.')))
      list.append(e.name);
}

std::int64_t GetFileSize64(const QString& path) {
  const QString host = Host(path);
  struct stat st {};
  if (host.isEmpty() || ::stat(host.toLocal8Bit().constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool IsFileLocked(const QString& path) {
  const QString host = Host(path);
  if (host.isEmpty() || !QFileInfo(host).isFile())
    return false;
  const int fd = ::open(host.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return true;
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;
  const bool locked = ::fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

bool FileExists(const QString& path) {
  const QString host = Host(path);
  return !host.isEmpty() && QFileInfo(host).isFile();
}

bool DirectoryExists(const QString& path) {
  const QString host = Host(path);
  return !host.isEmpty() && QFileInfo(host).isDir();
}

bool DeleteFile(const QString& path) {
  const QString host = Host(path);
  if (host.isEmpty() || IsFileLocked(path))
    return false;
  return ::unlink(host.toLocal8Bit().constData()) == 0;
}

bool WildcardMatch(const QString& text, const QString& pattern) {
  qsizetype t = 0, p = 0, starP = -1, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern.at(p) == QLatin1Char('?') || pattern.at(p) == text.at(t))) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
      starP = ++p;
      starT = t;
    } else if (starP >= 0) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern.at(p) == QLatin1Char('*'))
    ++p;
  return p == pattern.size();
}

QString TextAfterLastChar(const QString& text, QChar c) {
  if (text.size() < 2)
    return {};
  for (qsizetype i = text.size() - 2; i >= 0; --i)
    if (text.at(i) == c)
      return text.mid(i + 1, 99999);
  return {};
}

QString UpperAscii(const QString& text) {
  QString r = text;
  for (QChar& ch : r)
    if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
      ch = QChar(ch.unicode() - 32);
  return r;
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

namespace {
QString ProfileFolder() {
  const win::MachineSettings& m = win::Machine();
  const QString account = m.processAccount.isEmpty() ? m.consoleAccount : m.processAccount;
  return account.isEmpty() ? QString() : QStringLiteral("C:\\Users\\") + account;
}
}  // namespace

QString RoamingAppDataFolder() {
  const QString p = ProfileFolder();
  return p.isEmpty() ? p : p + QStringLiteral("\\AppData\\Roaming");
}

QString LocalAppDataFolder() {
  const QString p = ProfileFolder();
  return p.isEmpty() ? p : p + QStringLiteral("\\AppData\\Local");
}

}  // namespace ic_sys
