#include "platform/inet/browser.h"

#include "platform/win/debugout.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char** environ;

namespace inet {

QString EnvValue(const QStringList& env, const QString& name) {
  const QString prefix = name + QLatin1Char('=');
  for (const QString& e : env)
    if (e.startsWith(prefix))
      return e.mid(prefix.size());
  return {};
}

namespace {

// The console seat's active user, from the login manager's "KEY=value" record.
QString SeatUser(const QString& seatFile) {
  QFile f(seatFile);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QStringList lines = QString::fromUtf8(f.read(65536)).split(QLatin1Char('\n'));
  return EnvValue(lines, QStringLiteral("ACTIVE_UID"));
}

}  // namespace

bool FindDesktopUser(const StartContext& context, DesktopUser* user) {
  const QString candidates[] = {EnvValue(context.environment, QStringLiteral("PKEXEC_UID")),
                                EnvValue(context.environment, QStringLiteral("SUDO_UID")),
                                SeatUser(context.seatFile)};
  for (const QString& text : candidates) {
    bool ok = false;
    const uint uid = text.trimmed().toUInt(&ok);
    if (!ok || uid == 0)
      continue;
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
      continue;
    user->uid = uid;
    user->gid = pw.pw_gid;
    user->name = QString::fromLocal8Bit(pw.pw_name);
    user->home = QFile::decodeName(pw.pw_dir);
    return !user->name.isEmpty();
  }
  return false;
}

namespace {

// The session environment of the desktop user: the display from ours, the rest the user's own.
QStringList UserEnvironment(const DesktopUser& user, const QStringList& env) {
  const QString runtime = QStringLiteral("/run/user/") + QString::number(user.uid);
  QStringList out{QStringLiteral("HOME=") + user.home, QStringLiteral("USER=") + user.name,
                  QStringLiteral("LOGNAME=") + user.name, QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
                  QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
                  QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + runtime + QStringLiteral("/bus")};
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LANG", "LC_ALL"}) {
    const QString v = EnvValue(env, QLatin1String(name));
    if (!v.isEmpty())
      out.append(QString::fromLatin1(name) + QLatin1Char('=') + v);
  }
  // Root's own authority file is no use to the user (nor should it be handed over).
  const QString xauth = EnvValue(env, QStringLiteral("XAUTHORITY"));
  if (xauth.startsWith(user.home + QLatin1Char('/')) || xauth.startsWith(runtime + QLatin1Char('/')))
    out.append(QStringLiteral("XAUTHORITY=") + xauth);
  return out;
}

std::vector<pid_t> g_started;
std::vector<pid_t> g_watched;   // reaped by their watch, not by ReapBrowserStarts
QMutex g_startedLock;
NotOpenedNotice g_notice;

void Forget(std::vector<pid_t>& list, pid_t pid) {
  list.erase(std::remove(list.begin(), list.end(), pid), list.end());
}

// xdg-open ends at once with a non-zero code when it finds no browser to start; one that still
// runs after the watch has started one (a browser may keep it waiting for as long as it runs).
constexpr int kWatchPolls = 50;
constexpr int kWatchIntervalMs = 100;

void WatchOpener(pid_t pid, const QString& address, int pollsLeft) {
  QTimer::singleShot(kWatchIntervalMs, QCoreApplication::instance(), [pid, address, pollsLeft] {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0 && pollsLeft > 1) {
      WatchOpener(pid, address, pollsLeft - 1);
      return;
    }
    {
      QMutexLocker lock(&g_startedLock);
      Forget(g_watched, pid);
      if (r != 0)
        Forget(g_started, pid);
    }
    if (r == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      TellNotOpened(address, WIFEXITED(status)
                                 ? QStringLiteral("the opener found no browser to start (exit code %1)").arg(WEXITSTATUS(status))
                                 : QStringLiteral("the opener was ended by a signal"));
  });
}

bool SpawnPlan(const BrowserStart& start, pid_t* started) {
  std::vector<QByteArray> args, env;
  for (const QString& a : start.argv)
    args.push_back(a.toLocal8Bit());
  for (const QString& e : start.environment)
    env.push_back(e.toLocal8Bit());
  std::vector<char*> argv, envp;
  for (QByteArray& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (QByteArray& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  ReapBrowserStarts();
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
    return false;
  QMutexLocker lock(&g_startedLock);
  g_started.push_back(pid);
  *started = pid;
  return true;
}

bool PlanAndSpawn(const QString& address, QString* refusal);
BrowserStarter g_starter = PlanAndSpawn;

}  // namespace

StartContext CurrentStartContext() {
  StartContext c;
  c.euid = ::geteuid();
  for (char** e = environ; e && *e; ++e)
    c.environment.append(QString::fromLocal8Bit(*e));
  return c;
}

QString CheckedHttpsAddress(const QString& address) {
  for (const QChar ch : address)
    if (ch.unicode() <= 0x20 || ch.unicode() == 0x7F)
      return {};
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
    return {};
  return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

namespace {

// xdg-open with one argument, for the desktop user.
BrowserStart PlanXdgOpen(const QString& argument, const StartContext& context) {
  BrowserStart plan;
  const QString url = argument;
  if (!QFileInfo(context.xdgOpen).isExecutable()) {
    plan.refusal = context.xdgOpen + QStringLiteral(" is missing");
    return plan;
  }
  if (context.euid != 0) {
    plan.argv = {context.xdgOpen, url};
    plan.environment = context.environment;
    return plan;
  }
  DesktopUser user;
  if (!FindDesktopUser(context, &user)) {
    plan.refusal = QStringLiteral("the program runs as root and no desktop user is known");
    return plan;
  }
  if (!QFileInfo(context.runuser).isExecutable()) {
    plan.refusal = context.runuser + QStringLiteral(" is missing");
    return plan;
  }
  plan.argv = {context.runuser, QStringLiteral("-u"), user.name, QStringLiteral("--"), context.xdgOpen, url};
  plan.environment = UserEnvironment(user, context.environment);
  return plan;
}

}  // namespace

BrowserStart PlanBrowserStart(const QString& address, const StartContext& context) {
  const QString url = CheckedHttpsAddress(address);
  if (url.isEmpty()) {
    BrowserStart plan;
    plan.refusal = QStringLiteral("not an https address");
    return plan;
  }
  return PlanXdgOpen(url, context);
}

BrowserStart PlanFileOpen(const QString& file, const StartContext& context) {
  for (const QChar ch : file)
    if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) {
      BrowserStart plan;
      plan.refusal = QStringLiteral("not a file name");
      return plan;
    }
  if (!file.startsWith(QLatin1Char('/'))) {
    BrowserStart plan;
    plan.refusal = QStringLiteral("not an absolute path");
    return plan;
  }
  return PlanXdgOpen(file, context);
}

namespace {

// An address's opener is watched, so that one ending without a browser is told; a file's
// opener is not (its caller tells its own refusals).
bool Spawn(const BrowserStart& plan, QString* refusal, const QString& watchedAddress) {
  *refusal = plan.refusal;
  if (!refusal->isEmpty())
    return false;
  pid_t pid = 0;
  const bool started = watchedAddress.isEmpty() ? SpawnPlan(plan, &pid) : StartPlan(plan, watchedAddress);
  if (!started)
    *refusal = plan.argv.value(0) + QStringLiteral(" could not be started");
  return started;
}

bool PlanAndSpawn(const QString& address, QString* refusal) {
  return Spawn(PlanBrowserStart(address, CurrentStartContext()), refusal, address);
}

bool PlanAndSpawnFile(const QString& file, QString* refusal) {
  return Spawn(PlanFileOpen(file, CurrentStartContext()), refusal, {});
}

FileOpener g_fileOpener = PlanAndSpawnFile;

}  // namespace

bool StartPlan(const BrowserStart& plan, const QString& address) {
  pid_t pid = 0;
  if (plan.argv.isEmpty() || !SpawnPlan(plan, &pid))
    return false;
  // The watch runs on the event loop of the thread that opens links (the window's).
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    {
      QMutexLocker lock(&g_startedLock);
      g_watched.push_back(pid);
    }
    WatchOpener(pid, address, kWatchPolls);
  }
  return true;
}

void SetNotOpenedNotice(NotOpenedNotice notice) {
  g_notice = std::move(notice);
}

void TellNotOpened(const QString& address, const QString& reason) {
  win::DebugLine(QStringLiteral("** Address not opened: ") + address + QStringLiteral(" (") + reason + QLatin1Char(')'));
  if (g_notice)
    g_notice(address, reason);
}

void SetBrowserStarter(BrowserStarter starter) {
  g_starter = starter ? std::move(starter) : BrowserStarter(PlanAndSpawn);
}

void SetFileOpener(FileOpener opener) {
  g_fileOpener = opener ? std::move(opener) : FileOpener(PlanAndSpawnFile);
}

bool OpenLocalFile(const QString& file, QString* refusal) {
  QString why;
  if (!g_fileOpener(file, &why) && why.isEmpty())
    why = QStringLiteral("not opened");
  if (refusal)
    *refusal = why;
  return why.isEmpty();
}

bool OpenHttpsAddress(const QString& address, QString* refusal) {
  QString why;
  const QString checked = CheckedHttpsAddress(address);
  if (checked.isEmpty())
    why = QStringLiteral("not an https address");
  else if (!g_starter(checked, &why) && why.isEmpty())
    why = QStringLiteral("not opened");
  if (refusal)
    *refusal = why;
  if (!why.isEmpty())
    TellNotOpened(checked.isEmpty() ? address : checked, why);
  return why.isEmpty();
}

void ReapBrowserStarts() {
  QMutexLocker lock(&g_startedLock);
  for (auto it = g_started.begin(); it != g_started.end();) {
    if (std::find(g_watched.begin(), g_watched.end(), *it) != g_watched.end()) {
      ++it;
      continue;
    }
    int status = 0;
    const pid_t r = ::waitpid(*it, &status, WNOHANG);
    it = (r == *it || r < 0) ? g_started.erase(it) : it + 1;
  }
}

}  // namespace inet
