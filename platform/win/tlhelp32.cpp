#include "platform/win/tlhelp32.h"

#include "platform/win/kernel.h"
#include "platform/win/unique_fd.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<std::uint64_t> g_snapshots{0};
std::atomic<bool> g_ownTreeOnly{false};

struct Entry {
  DWORD pid = 0;
  DWORD parent = 0;
  QString exe;    // file name
  QString path;   // the whole executable path; empty when the link cannot be read
};

QByteArray ReadSmall(int dirFd, const char* name) {
  const win::UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
  if (!fd)
    return {};
  char buf[512];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf);
  return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

QString ExePath(int dirFd) {
  char target[4096];
  const ssize_t n = ::readlinkat(dirFd, "exe", target, sizeof target - 1);
  if (n <= 0)
    return {};
  QByteArray path(target, int(n));
  if (path.endsWith(" (deleted)"))
    path.chop(10);
  return QString::fromLocal8Bit(path);
}

// The executable's file name; the command name when the link cannot be read.
QString ExeName(int dirFd, const QString& path) {
  if (!path.isEmpty())
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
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
    const win::UniqueFd dir(::openat(::dirfd(proc), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
      continue;
    const int fd = dir.get();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == me) {
      const QString path = ExePath(fd);
      out.append(Entry{DWORD(pid), ParentOf(fd), ExeName(fd, path), path});
    }
  }
  ::closedir(proc);
  if (!g_ownTreeOnly.load())
    return out;
  // Only this process and what it started: follow each entry's parents up to this process.
  QHash<DWORD, DWORD> parents;
  for (const Entry& e : out)
    parents.insert(e.pid, e.parent);
  const DWORD self = DWORD(::getpid());
  QList<Entry> own;
  for (const Entry& e : out) {
    DWORD p = e.pid;
    for (int depth = 0; p != 0 && p != self && depth < 64; ++depth)
      p = parents.value(p, 0);
    if (p == self)
      own.append(e);
  }
  return own;
}

// A process's file name against a Windows program name, with or without ".exe", any case.
bool ProgramNameMatches(const QString& processName, const QString& exeName) {
  QString want = exeName;
  if (want.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    want.chop(4);
  return processName.compare(want, Qt::CaseInsensitive) == 0 || processName.compare(exeName, Qt::CaseInsensitive) == 0;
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
  const auto s = win::ObjectAs<SnapshotObject>(hSnapshot);   // held for the call
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->next = 0;
  return Fill(s.get(), lppe) ? TRUE : FALSE;
}

BOOL Process32NextW(HANDLE hSnapshot, PROCESSENTRY32W* lppe) {
  const auto s = win::ObjectAs<SnapshotObject>(hSnapshot);   // held for the call
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Fill(s.get(), lppe) ? TRUE : FALSE;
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
  for (const QString& n : names_)
    if (ProgramNameMatches(n, exeName))
      return true;
  return false;
}

std::uint64_t ProcessSnapshotsTaken() {
  return g_snapshots.load();
}

void SetProcessSnapshotsOwnTreeOnly(bool on) {
  g_ownTreeOnly.store(on);
}

}  // namespace win

// ---- ending a program's processes

namespace {

std::mutex g_foldersMutex;
QHash<QString, QStringList> g_folders;   // key: program name without ".exe", lower case

QString ProgramKey(const QString& exeName) {
  QString k = exeName.toLower();
  if (k.endsWith(QLatin1String(".exe")))
    k.chop(4);
  return k;
}

// The usual Linux install folders of the browsers' programs.
QStringList KnownFolders(const QString& key) {
  if (key == QLatin1String("firefox"))
    return {QStringLiteral("/usr/lib/firefox"), QStringLiteral("/usr/lib/firefox-esr"),
            QStringLiteral("/usr/lib64/firefox"), QStringLiteral("/opt/firefox")};
  if (key == QLatin1String("chrome"))
    return {QStringLiteral("/opt/google/chrome")};
  if (key == QLatin1String("msedge"))
    return {QStringLiteral("/opt/microsoft/msedge")};
  if (key == QLatin1String("opera"))
    return {QStringLiteral("/usr/lib/x86_64-linux-gnu/opera"), QStringLiteral("/usr/lib/opera"),
            QStringLiteral("/opt/opera")};
  return {};
}

// "/a/b" and "/a/b/" hold "/a/b/c/x" and "/a/b/x", never "/a/bc/x".
bool InsideFolder(const QString& file, const QString& folder) {
  if (folder.isEmpty())
    return false;
  QString f = folder;
  if (!f.endsWith(QLatin1Char('/')))
    f += QLatin1Char('/');
  return file.startsWith(f);
}

int PidfdOpen(pid_t pid) {
  return int(::syscall(SYS_pidfd_open, pid, 0));
}

bool PidfdSignal(int fd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

// Waits until every open pidfd in `fds` has ended or `ms` passed; ended ones are closed and
// left empty. Returns how many ended.
int WaitEnded(std::vector<win::UniqueFd>& fds, int ms) {
  int ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i]) {
        polls.push_back(pollfd{fds[i].get(), POLLIN, 0});
        at.push_back(i);
      }
    if (polls.empty())
      return ended;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int r = ::poll(polls.data(), polls.size(), int(std::max<long long>(0, left.count())));
    if (r < 0 && errno != EINTR)
      return ended;
    for (std::size_t j = 0; j < polls.size(); ++j)
      if (polls[j].revents & (POLLIN | POLLHUP | POLLERR)) {
        fds[at[j]].reset();
        ++ended;
      }
    if (r == 0 && std::chrono::steady_clock::now() >= deadline)
      return ended;
  }
}

}  // namespace

namespace win {

QStringList ProgramFoldersOf(const QString& exeName) {
  const QString key = ProgramKey(exeName);
  {
    std::lock_guard lock(g_foldersMutex);
    const auto it = g_folders.constFind(key);
    if (it != g_folders.cend())
      return *it;
  }
  QStringList out = KnownFolders(key);
  const QStringList path = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString& dir : path) {
    const QFileInfo program(QDir(dir).filePath(key));
    if (!program.isAbsolute() || !program.isFile() || !program.isExecutable())
      continue;
    const QString real = program.canonicalFilePath();
    if (!real.isEmpty()) {
      const QString folder = QFileInfo(real).path();
      if (!out.contains(folder))
        out.append(folder);
    }
  }
  return out;
}

void SetProgramFolders(const QString& exeName, const QStringList& folders) {
  std::lock_guard lock(g_foldersMutex);
  g_folders.insert(ProgramKey(exeName), folders);
}

void ResetProgramFolders() {
  std::lock_guard lock(g_foldersMutex);
  g_folders.clear();
}

int EndProgramProcesses(const QString& exeName, const QStringList& programFolders, int graceMs) {
  QStringList folders;
  for (const QString& f : programFolders) {
    const QString c = QFileInfo(f).canonicalFilePath();
    if (!c.isEmpty() && c != QLatin1String("/"))
      folders.append(c);
  }
  if (folders.isEmpty())
    return 0;
  const auto ours = [&](const Entry& e) {
    if (e.path.isEmpty() || !ProgramNameMatches(e.exe, exeName))
      return false;
    for (const QString& f : folders)
      if (InsideFolder(e.path, f))
        return true;
    return false;
  };
  const pid_t self = ::getpid();
  std::vector<win::UniqueFd> fds;
  for (const Entry& e : ReadProcesses()) {
    if (pid_t(e.pid) == self || !ours(e))
      continue;
    win::UniqueFd fd(PidfdOpen(pid_t(e.pid)));
    if (!fd)
      continue;
    // The pidfd pins the process; look again so a number reused since the listing is not hit.
    char dir[32];
    std::snprintf(dir, sizeof dir, "/proc/%u", unsigned(e.pid));
    const win::UniqueFd dfd(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    const bool same = dfd && ::fstat(dfd.get(), &st) == 0 && st.st_uid == ::getuid() && ExePath(dfd.get()) == e.path;
    if (!same || !PidfdSignal(fd.get(), SIGTERM))
      continue;
    fds.push_back(std::move(fd));
  }
  int ended = WaitEnded(fds, graceMs);
  bool forced = false;
  for (const win::UniqueFd& fd : fds)
    if (fd && PidfdSignal(fd.get(), SIGKILL))
      forced = true;
  if (forced)
    ended += WaitEnded(fds, 2000);
  return ended;
}

}  // namespace win
