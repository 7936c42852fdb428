#include "platform/win/process.h"

#include "platform/win/debugout.h"
#include "platform/win/fileapi.h"
#include "platform/win/kernel.h"
#include "platform/win/paths.h"
#include "platform/win/security.h"
#include "platform/win/sysinfo.h"
#include "platform/win/unique_fd.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QMutex g_builtinMutex;
QMap<QString, win::BuiltinProgram>& Builtins() {
  static QMap<QString, win::BuiltinProgram> map;
  return map;
}
QMutex g_promptMutex;
win::ElevationPrompt g_prompt;

std::atomic<DWORD> g_nextThreadId{0x2000};

class ThreadObject final : public win::KernelObject {};

// What outlives its handle: host processes not yet reaped and built-in programs still running
// (Windows lets a program run on when its handle is closed). Reaped whenever a process is
// started and by win::ShutdownProcesses, which also joins the threads.
struct Orphans {
  std::mutex m;
  std::vector<pid_t> pids;
  std::vector<std::thread> threads;
  // A run that never reached the ordered shut-down (a test, an early exit) still joins them.
  ~Orphans() {
    for (std::thread& t : threads)
      if (t.joinable())
        t.join();
  }
};
Orphans& TheOrphans() {
  static Orphans orphans;
  return orphans;
}

void ReapOrphans() {
  Orphans& o = TheOrphans();
  std::lock_guard lock(o.m);
  std::erase_if(o.pids, [](pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

// A started program: a host process or a built-in program on a thread.
class ProcessObject final : public win::KernelObject {
 public:
  ~ProcessObject() override {
    const bool running = pid_ > 0 && !reaped();
    if (!running && !thread_.joinable())
      return;
    Orphans& o = TheOrphans();
    std::lock_guard lock(o.m);
    if (running)
      o.pids.push_back(pid_);
    if (thread_.joinable())
      o.threads.push_back(std::move(thread_));   // it owns what it uses
  }

  void startHost(pid_t pid) {
    pid_ = pid;
    pidfd_.reset(int(::syscall(SYS_pidfd_open, pid, 0)));
  }
  pid_t pid() const { return pid_; }

  void startBuiltin(win::BuiltinProgram program, win::BuiltinCall call) {
    thread_ = std::thread([state = state_, program = std::move(program), call = std::move(call)] {
      const DWORD code = program(call);
      std::lock_guard lock(state->m);
      state->exitCode = code;
      state->done = true;
      state->cv.notify_all();
    });
  }

  DWORD wait(DWORD ms) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (pid_ <= 0) {
      std::unique_lock lock(state_->m);
      if (ms == INFINITE)
        state_->cv.wait(lock, [this] { return state_->done; });
      else if (!state_->cv.wait_until(lock, deadline, [this] { return state_->done; }))
        return WAIT_TIMEOUT;
      return WAIT_OBJECT_0;
    }
    for (;;) {
      if (reaped())
        return WAIT_OBJECT_0;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (ms != INFINITE && left.count() <= 0)
        return WAIT_TIMEOUT;
      const int timeout = ms == INFINITE ? -1 : int(std::min<std::int64_t>(left.count() + 1, 1 << 30));
      if (pidfd_) {
        // The descriptor becomes readable when the process ends: a blocking wait, no polling.
        pollfd pfd{pidfd_.get(), POLLIN, 0};
        ::poll(&pfd, 1, timeout);
      } else {
        int status = 0;
        if (ms == INFINITE && ::waitpid(pid_, &status, 0) == pid_) {
          std::lock_guard lock(state_->m);
          state_->done = true;
          state_->exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 1u;
        } else if (ms != INFINITE) {
          std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
      }
    }
  }

  bool exitCode(DWORD* code) {
    std::lock_guard lock(state_->m);
    if (pid_ > 0)
      pollLocked();
    *code = state_->done ? state_->exitCode : STILL_ACTIVE;
    return true;
  }

  bool terminate(UINT code) {
    std::lock_guard lock(state_->m);
    if (pid_ <= 0 || state_->done)
      return false;  // a built-in program cannot be stopped from outside
    ::kill(pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) {
      state_->done = true;
      state_->exitCode = code;
    }
    return true;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    DWORD exitCode = STILL_ACTIVE;
  };

  bool reaped() {
    std::lock_guard lock(state_->m);
    pollLocked();
    return state_->done;
  }
  void pollLocked() {
    if (state_->done)
      return;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      state_->done = true;
      state_->exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 1u;
    } else if (r < 0 && errno == ECHILD) {
      state_->done = true;
      state_->exitCode = 1;
    }
  }

  pid_t pid_ = 0;
  win::UniqueFd pidfd_;
  std::thread thread_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

bool IsAbsoluteWindowsPath(const QString& p) {
  return p.size() >= 3 && p.at(0).isLetter() && p.at(0).unicode() < 128 && p.at(1) == QLatin1Char(':') &&
         (p.at(2) == QLatin1Char('\\') || p.at(2) == QLatin1Char('/'));
}

// The built-in program a Windows path stands for, if any.
win::BuiltinProgram FindBuiltin(const QString& program) {
  QString rel = program;
  rel.replace(QLatin1Char('/'), QLatin1Char('\\'));
  const QString windows = win::WindowsFolder() + QLatin1Char('\\');
  if (!rel.startsWith(windows, Qt::CaseInsensitive))
    return {};
  rel = rel.mid(windows.size()).toLower();
  if (rel.startsWith(QLatin1String("syswow64\\")))
    rel = QStringLiteral("system32\\") + rel.mid(9);
  QMutexLocker lock(&g_builtinMutex);
  return Builtins().value(rel);
}

LONG ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// Starts `program` (absolute Windows path) with the arguments after argv[0].
HANDLE Start(const QString& program, const QString& commandLine, const QStringList& args, const QString& folder) {
  QString hostFolder;
  if (!folder.isEmpty()) {
    // The program's own folder may lie outside the Windows tree: a host folder is taken as it is.
    hostFolder = win::HostPathOf(folder);
    if (hostFolder.isEmpty() || !QFileInfo(hostFolder).isDir()) {
      SetLastError(ERROR_DIRECTORY);
      return nullptr;
    }
  }
  if (win::BuiltinProgram builtin = FindBuiltin(program)) {
    auto object = std::make_unique<ProcessObject>();
    object->startBuiltin(std::move(builtin), {program, args, commandLine, folder});
    return win::NewHandle(std::move(object));
  }
  const QString host = win::HostPathFromWindows(program);
  if (host.isEmpty() || !QFileInfo(host).isFile()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<QByteArray> bytes;
  bytes.push_back(QFile::encodeName(host));
  for (const QString& a : args)
    bytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& b : bytes)
    argv.push_back(b.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray dir = QFile::encodeName(hostFolder);
  if (!hostFolder.isEmpty())
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
  pid_t pid = 0;
  ReapOrphans();
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(ErrorFromErrno(rc));
    return nullptr;
  }
  auto object = std::make_unique<ProcessObject>();
  object->startHost(pid);
  return win::NewHandle(std::move(object));
}

}  // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, void*, void*, BOOL, DWORD, LPVOID,
                    LPCWSTR lpCurrentDirectory, STARTUPINFOW*, PROCESS_INFORMATION* lpProcessInformation) {
  if (!lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const QString line = lpCommandLine ? QString::fromUtf16(lpCommandLine) : QString();
  QStringList argv = win::SplitCommandLine(line);
  const QString program = lpApplicationName ? QString::fromUtf16(lpApplicationName) : argv.value(0);
  if (!IsAbsoluteWindowsPath(program)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!argv.isEmpty())
    argv.removeFirst();
  const QString folder = lpCurrentDirectory ? QString::fromUtf16(lpCurrentDirectory) : QString();
  const HANDLE process = Start(program, line, argv, folder);
  if (!process)
    return FALSE;
  lpProcessInformation->hProcess = process;
  lpProcessInformation->hThread = win::NewHandle(std::make_unique<ThreadObject>());
  const std::shared_ptr<ProcessObject> object = win::ObjectAs<ProcessObject>(process);
  // A built-in program runs inside this process.
  lpProcessInformation->dwProcessId = object->pid() > 0 ? static_cast<DWORD>(object->pid()) : GetCurrentProcessId();
  lpProcessInformation->dwThreadId = g_nextThreadId += 4;
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  const std::shared_ptr<ProcessObject> p = win::ObjectAs<ProcessObject>(hProcess);
  if (!p || !lpExitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return p->exitCode(lpExitCode) ? TRUE : FALSE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  const std::shared_ptr<ProcessObject> p = win::ObjectAs<ProcessObject>(hProcess);
  if (!p || !p->terminate(uExitCode)) {
    SetLastError(p ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const QString verb = info->lpVerb ? QString::fromUtf16(info->lpVerb) : QString();
  const QString file = QString::fromUtf16(info->lpFile);
  const QString params = info->lpParameters ? QString::fromUtf16(info->lpParameters) : QString();
  const QString folder = info->lpDirectory ? QString::fromUtf16(info->lpDirectory) : QString();
  info->hProcess = nullptr;
  if (!verb.isEmpty() && verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0 &&
      verb.compare(QLatin1String("runas"), Qt::CaseInsensitive) != 0) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return FALSE;
  }
  if (!IsAbsoluteWindowsPath(file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Nothing to start: no prompt either.
  const QString hostFile = win::HostPathFromWindows(file);
  if (!FindBuiltin(file) && (hostFile.isEmpty() || !QFileInfo(hostFile).isFile())) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (verb.compare(QLatin1String("runas"), Qt::CaseInsensitive) == 0) {
    win::ElevationPrompt prompt;
    {
      QMutexLocker lock(&g_promptMutex);
      prompt = g_prompt;
    }
    const bool agreed = prompt ? prompt(file, params) : win::MayWriteSystemHives();
    if (!agreed) {
      SetLastError(ERROR_CANCELLED);
      return FALSE;
    }
  }
  QString program = file;
  QString line = win::JoinCommandLine({file}) + (params.isEmpty() ? QString() : QLatin1Char(' ') + params);
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (suffix == QLatin1String("bat") || suffix == QLatin1String("cmd")) {
    program = win::WindowsFolder() + QStringLiteral("\\system32\\cmd.exe");
    line = QStringLiteral("cmd.exe /c \"") + line + QLatin1Char('"');
  } else if (suffix != QLatin1String("exe") && suffix != QLatin1String("com")) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return FALSE;
  }
  QStringList argv = win::SplitCommandLine(line);
  if (!argv.isEmpty())
    argv.removeFirst();
  const HANDLE process = Start(program, line, argv, folder);
  if (!process)
    return FALSE;
  info->hInstApp = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(33));
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
    info->hProcess = process;
  else
    CloseHandle(process);
  return TRUE;
}

namespace win {

void ShutdownProcesses() {
  std::vector<std::thread> threads;
  {
    Orphans& o = TheOrphans();
    std::lock_guard lock(o.m);
    threads.swap(o.threads);
  }
  for (std::thread& t : threads)
    t.join();
  // Host programs still running go on by themselves (their parent becomes init); ended
  // ones are reaped now.
  ReapOrphans();
}

QStringList SplitCommandLine(const QString& commandLine) {
  QStringList out;
  const QString& s = commandLine;
  qsizetype i = 0;
  const qsizetype n = s.size();
  auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  if (n == 0)
    return out;
  // The program name: up to the next quote when quoted, else to the first blank.
  QString first;
  if (s.at(0) == QLatin1Char('"')) {
    const qsizetype end = s.indexOf(QLatin1Char('"'), 1);
    first = end < 0 ? s.mid(1) : s.mid(1, end - 1);
    i = end < 0 ? n : end + 1;
  } else {
    while (i < n && !isBlank(s.at(i)))
      first += s.at(i++);
  }
  out << first;
  for (;;) {
    while (i < n && isBlank(s.at(i)))
      ++i;
    if (i >= n)
      break;
    QString arg;
    bool quoted = false;
    while (i < n && (quoted || !isBlank(s.at(i)))) {
      if (s.at(i) == QLatin1Char('\\')) {
        qsizetype slashes = 0;
        while (i < n && s.at(i) == QLatin1Char('\\')) {
          ++slashes;
          ++i;
        }
        if (i < n && s.at(i) == QLatin1Char('"')) {
          arg += QString(slashes / 2, QLatin1Char('\\'));
          if (slashes % 2) {
            arg += QLatin1Char('"');
            ++i;
          }
        } else {
          arg += QString(slashes, QLatin1Char('\\'));
        }
        continue;
      }
      if (s.at(i) == QLatin1Char('"')) {
        if (quoted && i + 1 < n && s.at(i + 1) == QLatin1Char('"')) {
          arg += QLatin1Char('"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += s.at(i++);
    }
    out << arg;
  }
  return out;
}

QString JoinCommandLine(const QStringList& args) {
  QStringList parts;
  for (qsizetype k = 0; k < args.size(); ++k) {
    const QString& a = args[k];
    const bool needsQuotes = a.isEmpty() || a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('\t')) ||
                             a.contains(QLatin1Char('"'));
    if (k == 0) {
      parts << (needsQuotes ? QLatin1Char('"') + a + QLatin1Char('"') : a);
      continue;
    }
    if (!needsQuotes) {
      parts << a;
      continue;
    }
    QString q = QStringLiteral("\"");
    qsizetype slashes = 0;
    for (QChar c : a) {
      if (c == QLatin1Char('\\')) {
        ++slashes;
        continue;
      }
      if (c == QLatin1Char('"'))
        q += QString(slashes * 2 + 1, QLatin1Char('\\'));
      else
        q += QString(slashes, QLatin1Char('\\'));
      slashes = 0;
      q += c;
    }
    q += QString(slashes * 2, QLatin1Char('\\'));
    q += QLatin1Char('"');
    parts << q;
  }
  return parts.join(QLatin1Char(' '));
}

void RegisterBuiltinProgram(const QString& pathBelowWindows, BuiltinProgram program) {
  QMutexLocker lock(&g_builtinMutex);
  Builtins().insert(pathBelowWindows.toLower(), std::move(program));
}

void UnregisterBuiltinProgram(const QString& pathBelowWindows) {
  QMutexLocker lock(&g_builtinMutex);
  Builtins().remove(pathBelowWindows.toLower());
}

void SetElevationPrompt(ElevationPrompt prompt) {
  QMutexLocker lock(&g_promptMutex);
  g_prompt = std::move(prompt);
}

}  // namespace win
