#include "platform/win/tlhelp32.h"

#include "platform/win/kernel.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> g_snapshots{0};

struct Entry {
  DWORD pid = 0;
  DWORD parent = 0;
  QString exe;
};

QByteArray ReadSmall(int dirFd, const char* name) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// The executable's file name; the command name when the link cannot be read.
QString ExeName(int dirFd) {
  char target[4096];
  const ssize_t n = ::readlinkat(dirFd, "exe", target, sizeof target - 1);
  if (n > 0) {
    QByteArray path(target, int(n));
    if (path.endsWith(" (deleted)"))
      path.chop(10);
    return QString::fromLocal8Bit(path.mid(path.lastIndexOf('/') + 1));
  }
  return QString::fromLocal8Bit(ReadSmall(dirFd, "comm").trimmed());
}

DWORD ParentOf(int dirFd) {
  // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
  const QByteArray stat = ReadSmall(dirFd, "stat");
  const int close = stat.lastIndexOf(')');
  if (close < 0)
    return 0;
  const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
  return rest.size() > 1 ? DWORD(rest.at(1).toUInt()) : 0;
}

QList<Entry> ReadProcesses() {
  QList<Entry> out;
  DIR* proc = ::opendir("/proc");
  if (!proc)
    return out;
  const uid_t me = ::getuid();
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (!end || *end || end == e->d_name)
      continue;
    const int fd = ::openat(::dirfd(proc), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == me)
      out.append(Entry{DWORD(pid), ParentOf(fd), ExeName(fd)});
    ::close(fd);
  }
  ::closedir(proc);
  return out;
}

class SnapshotObject final : public win::KernelObject {
 public:
  QList<Entry> entries;
  qsizetype next = 0;
};

bool Fill(SnapshotObject* s, PROCESSENTRY32W* lppe) {
  if (!s || !lppe || lppe->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (s->next >= s->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
  const Entry& e = s->entries.at(s->next++);
  *lppe = PROCESSENTRY32W{};
  lppe->th32ProcessID = e.pid;
  lppe->th32ParentProcessID = e.parent;
  lppe->cntThreads = 1;
  win::CopyToBuffer(e.exe.left(MAX_PATH - 1), lppe->szExeFile, MAX_PATH);
  return true;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
  Q_UNUSED(th32ProcessID);   // only used by module snapshots
  if (!(dwFlags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto object = std::make_unique<SnapshotObject>();
  object->entries = ReadProcesses();
  ++g_snapshots;
  return win::NewHandle(std::move(object));
}

BOOL Process32FirstW(HANDLE hSnapshot, PROCESSENTRY32W* lppe) {
  const auto holder = win::ObjectAs<SnapshotObject>(hSnapshot);
  SnapshotObject* s = holder.get();
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->next = 0;
  return Fill(s, lppe) ? TRUE : FALSE;
}

BOOL Process32NextW(HANDLE hSnapshot, PROCESSENTRY32W* lppe) {
  const auto holder = win::ObjectAs<SnapshotObject>(hSnapshot);
  SnapshotObject* s = holder.get();
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Fill(s, lppe) ? TRUE : FALSE;
}

namespace win {

ProcessSnapshot::ProcessSnapshot() {
  const HANDLE h = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (h == INVALID_HANDLE_VALUE)
    return;
  PROCESSENTRY32W e;
  for (BOOL ok = Process32FirstW(h, &e); ok; ok = Process32NextW(h, &e))
    names_.append(QString::fromUtf16(e.szExeFile));
  CloseHandle(h);
}

bool ProcessSnapshot::IsRunning(const QString& exeName) const {
  QString want = exeName;
  if (want.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    want.chop(4);
  for (const QString& n : names_)
    if (n.compare(want, Qt::CaseInsensitive) == 0 || n.compare(exeName, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

std::uint64_t ProcessSnapshotsTaken() {
  return g_snapshots.load();
}

}  // namespace win
