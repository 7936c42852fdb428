#include "platform/win/winuser.h"

#include "platform/win/debugout.h"
#include "platform/win/hostnames.h"
#include "platform/win/kernel.h"
#include "platform/win/unique_fd.h"

#include <utility>

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kRestore[] = "SW_RESTORE\n";
constexpr char kForeground[] = "FOREGROUND\n";

// Names become file names: letters, digits, "_", "-" and "." stay, everything else as hex.
QString FileSafe(const QString& name) {
  QString out;
  for (QChar c : name) {
    if ((c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('_') || c == QLatin1Char('-') ||
        c == QLatin1Char('.'))
      out += c;
    else
      out += QStringLiteral("%%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  }
  return out;
}

bool PrivateFolder(const QByteArray& path) {
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st{};
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
    return false;
  return true;
}

class MutexObject final : public win::KernelObject {
 public:
  explicit MutexObject(win::UniqueFd fd) : fd_(std::move(fd)) {}
  DWORD wait(DWORD) override { return WAIT_OBJECT_0; }

 private:
  win::UniqueFd fd_;   // its close releases the lock
};

struct Window {
  QString className;
  win::WindowCallbacks callbacks;  // empty for a window of another instance
  bool remote = false;
  int server = -1;
  std::unique_ptr<QSocketNotifier> notifier;
};

QMutex g_windowMutex;
QHash<std::uintptr_t, std::shared_ptr<Window>>& Windows() {
  static QHash<std::uintptr_t, std::shared_ptr<Window>> windows;
  return windows;
}
std::uintptr_t g_nextWindow = 0x10000;

QByteArray SocketPath(const QString& className) {
  const QString folder = win::RuntimeFolder();
  if (folder.isEmpty())
    return {};
  return QFile::encodeName(folder + QStringLiteral("/window-") + FileSafe(className) + QStringLiteral(".sock"));
}

bool FillAddress(sockaddr_un* a, const QByteArray& path) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof a->sun_path)
    return false;
  std::memcpy(a->sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  return true;
}

int Connect(const QString& className) {
  sockaddr_un a;
  if (!FillAddress(&a, SocketPath(className)))
    return -1;
  win::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return -1;
  return fd.release();
}

bool Send(const QString& className, const char* request) {
  const win::UniqueFd fd(Connect(className));
  if (!fd)
    return false;
  const std::size_t len = std::strlen(request);
  return ::send(fd.get(), request, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
}

// One request from a connected peer of the same user; anything else is dropped.
void Serve(int accepted, const std::shared_ptr<Window>& w) {
  win::UniqueFd owned(accepted);
  const int client = owned.get();
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
    return;
  char buf[32] = {};
  std::size_t got = 0;
  // A request is a few bytes sent at once; wait briefly for them and no longer.
  while (got < sizeof buf - 1) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0)
      break;
    const ssize_t n = ::recv(client, buf + got, sizeof buf - 1 - got, 0);
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
    if (std::memchr(buf, '\n', got))
      break;
  }
  owned.reset();
  const QByteArray request(buf, static_cast<qsizetype>(got));
  if (request == kRestore) {
    if (w->callbacks.show)
      w->callbacks.show(SW_RESTORE);
  } else if (request == kForeground) {
    if (w->callbacks.foreground)
      w->callbacks.foreground();
  } else if (got > 0) {
    win::DebugLine(QStringLiteral("** window %1: refused a request of %2 bytes").arg(w->className).arg(got));
  }
}

int Listen(const QString& className) {
  const QByteArray path = SocketPath(className);
  sockaddr_un a;
  if (!FillAddress(&a, path))
    return -1;
  win::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd)
    return -1;
  const mode_t old = ::umask(077);
  int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc != 0 && errno == EADDRINUSE) {
    // Left behind by an instance that ended without removing it.
    ::unlink(path.constData());
    rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ::umask(old);
  if (rc != 0 || ::listen(fd.get(), 4) != 0)
    return -1;
  return fd.release();
}

std::shared_ptr<Window> Lookup(HWND h) {
  QMutexLocker lock(&g_windowMutex);
  return Windows().value(reinterpret_cast<std::uintptr_t>(h));
}

HWND Add(std::shared_ptr<Window> w) {
  QMutexLocker lock(&g_windowMutex);
  g_nextWindow += 2;
  Windows().insert(g_nextWindow, std::move(w));
  return reinterpret_cast<HWND>(g_nextWindow);
}

}  // namespace

HANDLE CreateMutexW(void*, BOOL, LPCWSTR lpName) {
  const QString folder = win::RuntimeFolder();
  if (!lpName || folder.isEmpty()) {
    SetLastError(lpName ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const QByteArray path =
      QFile::encodeName(folder + QStringLiteral("/mutex-") + FileSafe(QString::fromUtf16(lpName)) + QStringLiteral(".lock"));
  win::UniqueFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    fd.reset();
    // Another instance holds it: a handle that owns nothing, as Windows gives one.
    HANDLE h = win::NewHandle(std::make_unique<MutexObject>(win::UniqueFd()));
    SetLastError(ERROR_ALREADY_EXISTS);
    return h;
  }
  HANDLE h = win::NewHandle(std::make_unique<MutexObject>(std::move(fd)));
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE hMutex) {
  if (!win::ObjectAs<MutexObject>(hMutex)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR) {
  if (!lpClassName)
    return nullptr;
  const QString className = QString::fromUtf16(lpClassName);
  {
    QMutexLocker lock(&g_windowMutex);
    for (auto it = Windows().cbegin(); it != Windows().cend(); ++it)
      if (!it.value()->remote && it.value()->className.compare(className, Qt::CaseInsensitive) == 0)
        return reinterpret_cast<HWND>(it.key());
  }
  // A window of another instance answers on its socket.
  if (!win::UniqueFd(Connect(className)))
    return nullptr;
  {
    QMutexLocker lock(&g_windowMutex);
    for (auto it = Windows().cbegin(); it != Windows().cend(); ++it)
      if (it.value()->remote && it.value()->className.compare(className, Qt::CaseInsensitive) == 0)
        return reinterpret_cast<HWND>(it.key());
  }
  auto w = std::make_shared<Window>();
  w->className = className;
  w->remote = true;
  return Add(std::move(w));
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  const std::shared_ptr<Window> w = Lookup(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->remote)
    return nCmdShow == SW_RESTORE && Send(w->className, kRestore);
  if (w->callbacks.show)
    w->callbacks.show(nCmdShow);
  return TRUE;
}

BOOL SetForegroundWindow(HWND hWnd) {
  const std::shared_ptr<Window> w = Lookup(hWnd);
  if (!w)
    return FALSE;
  if (w->remote)
    return Send(w->className, kForeground);
  if (w->callbacks.foreground)
    w->callbacks.foreground();
  return TRUE;
}

BOOL IsIconic(HWND hWnd) {
  const std::shared_ptr<Window> w = Lookup(hWnd);
  return w && !w->remote && w->callbacks.isMinimized && w->callbacks.isMinimized();
}

namespace win {

HWND RegisterTopLevelWindow(const QString& className, WindowCallbacks callbacks) {
  auto w = std::make_shared<Window>();
  w->className = className;
  w->callbacks = std::move(callbacks);
  w->server = Listen(className);
  if (w->server >= 0) {
    w->notifier = std::make_unique<QSocketNotifier>(w->server, QSocketNotifier::Read);
    std::weak_ptr<Window> weak = w;
    QObject::connect(w->notifier.get(), &QSocketNotifier::activated, [weak] {
      const std::shared_ptr<Window> self = weak.lock();
      if (!self)
        return;
      const int client = ::accept4(self->server, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0)
        Serve(client, self);
    });
  } else {
    DebugLine(QStringLiteral("** window %1: other instances cannot reach it").arg(className));
  }
  return Add(std::move(w));
}

void UnregisterTopLevelWindow(HWND hwnd) {
  std::shared_ptr<Window> w;
  {
    QMutexLocker lock(&g_windowMutex);
    w = Windows().take(reinterpret_cast<std::uintptr_t>(hwnd));
  }
  if (!w || w->server < 0)
    return;
  w->notifier.reset();
  ::close(w->server);
  const QByteArray path = SocketPath(w->className);
  ::unlink(path.constData());
}

QStringList RuntimeFolderCandidates() {
  QStringList out;
  const QString name = QString::fromLatin1(win::kHostName);
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty())
    out.append(QFile::decodeName(runtime) + QLatin1Char('/') + name);
  out.append(QStringLiteral("/tmp/") + name + QLatin1Char('-') + QString::number(::getuid()));
  // Another user can pre-create either of those; a folder below the person's home cannot be.
  const QByteArray home = qgetenv("HOME");
  if (!home.isEmpty())
    out.append(QFile::decodeName(home) + QStringLiteral("/.") + name + QLatin1Char('-') + QString::number(::getuid()));
  return out;
}

QString RuntimeFolder() {
  for (const QString& folder : RuntimeFolderCandidates()) {
    if (PrivateFolder(QFile::encodeName(folder)))
      return folder;
    DebugLine(QStringLiteral("*** %1 cannot be made a private folder").arg(folder));
  }
  return {};
}

}  // namespace win
